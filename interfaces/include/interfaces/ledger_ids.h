// What component modules and callers of the component manager share beyond
// its interfaces: the default source's identifier and the optional
// DllGetRegisterInfoEx export that adds map records at registration.
#pragma once

#include "win32/types.h"

// Offered last by EnumSourceComponents when it is registered.
RAVO_DEFINE_GUID(CLSID_RavoDefaultSource, 0x522EEBE9, 0xA508, 0x42A4, 0xA1, 0x62, 0xF7, 0xF8, 0xB9,
                 0xDA, 0x3F, 0xFF);

enum RavoRegisterInfoType : DWORD {
    RAVO_REGINFO_FILE_EXTENSION = 1,
    RAVO_REGINFO_PROTOCOL = 2,
    RAVO_REGINFO_MEDIA_TYPE = 3,
};

struct RavoFileExpInfo {
    const char* extension;  // with its dot, lower case
    GUID source;
    DWORD reserved;  // must be 0
    GUID majorType;
    GUID subtype;
};

struct RavoProtocolInfo {
    const char* protocol;
    GUID source;
    DWORD reserved;  // must be 0
    DWORD extensionCount;
    const char* const* extensions;
};

struct RavoMediaTypeInfo {
    GUID guids[3];
    DWORD reserved;  // must be 0
    DWORD stringCount;
    const char* const* strings;
};

// One map entry a module offers; the items stay the module's.
struct RavoRegisterInfoItem {
    DWORD type;    // RavoRegisterInfoType
    DWORD unused;  // not read
    union {
        RavoFileExpInfo fileExp;
        RavoProtocolInfo protocol;
        RavoMediaTypeInfo mediaType;
    };
};

// The array is a Ravo_Malloc block that the manager frees.
typedef HRESULT (*PFN_DllGetRegisterInfoEx)(RavoRegisterInfoItem*** ppItems, DWORD* pCount);
