// Windows integer widths, handles and the few structures every layer shares.
// Widths follow the 32-bit Windows data model by name: LONG and DWORD stay
// 32-bit on x86-64, pointer-sized names follow the pointer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#define WINAPI
#define CALLBACK
#define APIENTRY
#define STDMETHODCALLTYPE
#define STDAPICALLTYPE

// Export from a module with C linkage; every other symbol stays hidden.
#define RAVO_EXPORT extern "C" __attribute__((visibility("default")))
// Only visibility is set here, not linkage, so the macro serves both the extern "C" functions and
// the C++ helpers in namespace win32.
#define RAVO_API __attribute__((visibility("default")))

// A four-byte integer, not bool: any nonzero value means true, so test against FALSE or zero and
// never for equality with TRUE.
typedef int32_t BOOL;
typedef uint8_t BYTE;
typedef uint8_t BOOLEAN;
typedef uint16_t WORD;
typedef uint32_t DWORD;
// Fixed at 32 bits because the native long is 64-bit on x86-64 Linux; using long here would double
// RECT from 16 to 32 bytes.
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int32_t INT;
typedef uint32_t UINT;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef char CHAR;
typedef unsigned char UCHAR;
// Two bytes, unlike the four-byte wchar_t on Linux, so literals need the u"" prefix. Characters
// above U+FFFF take two units, which makes lengths counts of units, not characters.
typedef char16_t WCHAR;
typedef WCHAR OLECHAR;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef uint64_t DWORDLONG;
typedef uint64_t DWORD64;
typedef int32_t INT32;
typedef uint32_t UINT32;
typedef int64_t INT64;
typedef uint64_t UINT64;
typedef float FLOAT;
typedef double DOUBLE;

// These follow the pointer width, 8 bytes on x86-64, so a pointer survives a round trip through
// them; DWORD or LONG would drop its upper half.
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef size_t SIZE_T;
typedef ptrdiff_t SSIZE_T;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;

typedef void VOID;
typedef void* PVOID;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
typedef BYTE* LPBYTE;
typedef BYTE* PBYTE;
typedef DWORD* LPDWORD;
typedef DWORD* PDWORD;
typedef LONG* LPLONG;
typedef LONG* PLONG;
typedef BOOL* LPBOOL;
typedef WORD* LPWORD;
typedef UINT* PUINT;
typedef ULONG* PULONG;

// A plain void pointer, so the compiler accepts any object pointer as a HANDLE. The struct-based
// handles below are distinct pointer types, and mixing an HWND with an HMENU fails to compile.
typedef void* HANDLE;
typedef HANDLE* LPHANDLE;
typedef struct HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
typedef struct HWND__* HWND;
typedef struct HKEY__* HKEY;
typedef HKEY* PHKEY;
typedef struct HDC__* HDC;
typedef struct HMENU__* HMENU;
typedef struct HICON__* HICON;
typedef HICON HCURSOR;
typedef struct HBRUSH__* HBRUSH;
// A type of its own, so a brush, font or bitmap handle needs a cast before it can be passed as
// one.
typedef struct HGDIOBJ__* HGDIOBJ;
typedef struct HBITMAP__* HBITMAP;
typedef struct HFONT__* HFONT;
typedef struct HPEN__* HPEN;
typedef struct HRGN__* HRGN;
typedef struct HMONITOR__* HMONITOR;
typedef LONG_PTR OAHWND;
// Carries no real parameter list; cast it to the function's true signature before calling through
// it.
typedef intptr_t (*FARPROC)();

typedef int32_t HRESULT;
typedef LONG LSTATUS;

#define TRUE 1
#define FALSE 0
#define INFINITE 0xFFFFFFFFu
#define MAX_PATH 260
// All bits set rather than null, so a null check does not catch a failed OpenFile.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))

// For 0x12345678, LOWORD gives 0x5678 and HIWORD 0x1234. The results are unsigned: a packed -1
// comes back as 65535 unless it is cast to SHORT.
#define LOWORD(l) (static_cast<WORD>(static_cast<DWORD_PTR>(l) & 0xffff))
#define HIWORD(l) (static_cast<WORD>((static_cast<DWORD_PTR>(l) >> 16) & 0xffff))
#define LOBYTE(w) (static_cast<BYTE>(static_cast<DWORD_PTR>(w) & 0xff))
#define HIBYTE(w) (static_cast<BYTE>((static_cast<DWORD_PTR>(w) >> 8) & 0xff))
// Casting each part to WORD first strips sign extension, so a negative low part cannot overwrite
// the high one: MAKELONG(-1, 2) is 0x0002FFFF.
#define MAKELONG(a, b) \
    (static_cast<LONG>(static_cast<WORD>(a) | (static_cast<DWORD>(static_cast<WORD>(b)) << 16)))
#define MAKEWORD(a, b) \
    (static_cast<WORD>(static_cast<BYTE>(a) | (static_cast<WORD>(static_cast<BYTE>(b)) << 8)))
// Passing through DWORD stops the sign of the LONG from filling the upper 32 bits: MAKEWPARAM(0,
// 0x8000) is 0x80000000, not 0xFFFFFFFF80000000.
#define MAKEWPARAM(l, h) (static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
#define MAKELPARAM(l, h) (static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(l, h))))

// The low half comes first, which matches little-endian memory, so writing QuadPart fills both
// halves: 4294967298 reads back as HighPart 1 and LowPart 2.
typedef union _LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;

typedef union _ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    ULONGLONG QuadPart;
} ULARGE_INTEGER, *PULARGE_INTEGER;

typedef struct _SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

// Two 32-bit halves with 4-byte alignment; join them by shifting rather than by casting the
// pointer to a 64-bit type.
typedef struct _FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
} FILETIME, *LPFILETIME;

typedef struct _SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    // Sunday is 0. The field sits between month and day, which matters to positional initialisers.
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
} SYSTEMTIME, *LPSYSTEMTIME;

typedef struct tagPOINT {
    LONG x;
    LONG y;
} POINT, *LPPOINT;

typedef struct tagSIZE {
    LONG cx;
    LONG cy;
} SIZE, *LPSIZE;

typedef struct tagRECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECT, *LPRECT;
typedef const RECT* LPCRECT;

// GUID with the Windows byte layout: Data1..Data3 little-endian in memory.
typedef struct _GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} GUID;
// 4 + 2 + 2 + 8 bytes leave no padding. IsEqualGUID compares raw memory, so padding bytes could
// make equal ids differ.
static_assert(sizeof(GUID) == 16);
typedef GUID IID;
typedef GUID CLSID;
typedef GUID* LPGUID;
typedef IID* LPIID;
typedef CLSID* LPCLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;

inline bool IsEqualGUID(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
#define IsEqualIID(a, b) IsEqualGUID(a, b)
#define IsEqualCLSID(a, b) IsEqualGUID(a, b)
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
inline bool operator!=(REFGUID a, REFGUID b) { return !IsEqualGUID(a, b); }

// A GUID constant usable in headers: one definition across the program.
#define RAVO_DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
    inline constexpr GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}

// Tests the sign bit alone, so positive codes count as success too; comparing with zero would be
// stricter.
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)
// Severity 1, facility 7 and code 5 give 0x80070005. The fields are not masked, so a code above
// 0xFFFF spills into the facility bits.
#define MAKE_HRESULT(sev, fac, code)                           \
    (static_cast<HRESULT>((static_cast<uint32_t>(sev) << 31) | \
                          (static_cast<uint32_t>(fac) << 16) | static_cast<uint32_t>(code)))
// Zero and negative values pass unchanged, so an existing HRESULT is not wrapped twice; 5 becomes
// 0x80070005. The argument is evaluated more than once, so pass a stored value.
#define HRESULT_FROM_WIN32(x)                                                                      \
    (static_cast<HRESULT>(x) <= 0 ? static_cast<HRESULT>(x)                                        \
                                  : static_cast<HRESULT>((static_cast<uint32_t>(x) & 0x0000FFFF) | \
                                                         (7u << 16) | 0x80000000u))

// Win32 error codes (GetLastError) that the layers set.
#define ERROR_SUCCESS 0L
// The L suffix makes these constants 64-bit on x86-64 Linux; cast to DWORD before passing one
// through varargs.
#define ERROR_INVALID_FUNCTION 1L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_OUTOFMEMORY 14L
#define ERROR_NO_MORE_FILES 18L
#define ERROR_WRITE_FAULT 29L
#define ERROR_READ_FAULT 30L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_HANDLE_EOF 38L
#define ERROR_NOT_SUPPORTED 50L
#define ERROR_FILE_EXISTS 80L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_DIR_NOT_EMPTY 145L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_ENVVAR_NOT_FOUND 203L
#define ERROR_MORE_DATA 234L
#define ERROR_NO_MORE_ITEMS 259L
#define ERROR_TIMEOUT 1460L
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#define ERROR_CLASS_ALREADY_EXISTS 1410L
#define ERROR_CLASS_DOES_NOT_EXIST 1411L
#define ERROR_NO_UNICODE_TRANSLATION 1113L
#define ERROR_DISK_FULL 112L
#define ERROR_NEGATIVE_SEEK 131L
#define ERROR_BAD_PATHNAME 161L
#define ERROR_DIRECTORY 267L
#define ERROR_NOT_OWNER 288L
#define ERROR_TOO_MANY_POSTS 298L
#define ERROR_BADDB 1009L
#define ERROR_KEY_DELETED 1018L
#define ERROR_CANTWRITE 1013L
