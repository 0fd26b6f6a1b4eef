// A file-backed registry under $RAVO_HOST_ROOT/registry/: one file per hive
// (machine.reg, user.reg, users.reg); HKEY_CLASSES_ROOT is
// HKEY_LOCAL_MACHINE\Software\Classes. Every call sees what another process
// wrote before it. Subkeys enumerate in name order (ignoring case), values in
// the order they were first set.
#pragma once

#include "win32/types.h"

// Fixed numbers in place of opened handles. The cast through uintptr_t zero-extends, so a 64-bit
// handle is 0x0000000080000000.
#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u)))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000003u)))

typedef DWORD REGSAM;
#define KEY_QUERY_VALUE 0x0001u
#define KEY_SET_VALUE 0x0002u
#define KEY_CREATE_SUB_KEY 0x0004u
#define KEY_ENUMERATE_SUB_KEYS 0x0008u
// Includes the query and enumerate bits (0x1 and 0x8), while KEY_WRITE includes set value and
// create subkey (0x2 and 0x4). Neither covers the other, so combine them to read and write.
#define KEY_READ 0x20019u
#define KEY_WRITE 0x20006u
#define KEY_ALL_ACCESS 0xF003Fu

#define REG_NONE 0u
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_BINARY 3u
#define REG_DWORD 4u
#define REG_MULTI_SZ 7u
#define REG_QWORD 11u

#define REG_OPTION_NON_VOLATILE 0u
#define REG_CREATED_NEW_KEY 1u
#define REG_OPENED_EXISTING_KEY 2u

extern "C" {
// Registry calls return their error code directly, with 0 for success, so test the result and not
// GetLastError.
RAVO_API LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM sam, PHKEY out);
RAVO_API LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM sam, PHKEY out);
RAVO_API LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR cls,
                                 DWORD options, REGSAM sam, LPSECURITY_ATTRIBUTES sa, PHKEY out,
                                 LPDWORD disposition);
RAVO_API LSTATUS RegCloseKey(HKEY key);
// The size is in bytes, going in as the buffer's capacity and coming back as the data's length.
// The two-letter string "ab" with its terminator takes 6 bytes here.
RAVO_API LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type,
                                  LPBYTE data, LPDWORD size);
RAVO_API LSTATUS RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type,
                                  LPBYTE data, LPDWORD size);
RAVO_API LSTATUS RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type,
                                const BYTE* data, DWORD size);
RAVO_API LSTATUS RegDeleteValueW(HKEY key, LPCWSTR name);
// Deletes a key that has no subkeys.
RAVO_API LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey);
// Deletes a key with all its subkeys and values.
RAVO_API LSTATUS RegDeleteTreeW(HKEY key, LPCWSTR subKey);
// The name size counts characters and is overwritten with the length found, so set it again before
// each call. Deleting a subkey shifts those after it, so delete from the highest index down.
RAVO_API LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize,
                               LPDWORD reserved, LPWSTR cls, LPDWORD clsSize, LPFILETIME time);
// Mixes units: the name size is in characters, the data size in bytes.
RAVO_API LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize,
                               LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size);
// The longest name lengths leave out the terminator, so add one when sizing a buffer.
RAVO_API LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR cls, LPDWORD clsSize, LPDWORD reserved,
                                  LPDWORD subKeys, LPDWORD maxSubKeyLen, LPDWORD maxClassLen,
                                  LPDWORD values, LPDWORD maxValueNameLen, LPDWORD maxValueLen,
                                  LPDWORD securityDescriptor, LPFILETIME lastWrite);
}
