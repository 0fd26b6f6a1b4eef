// Filter setup records: what a module tells its registrar about each filter.
#pragma once

#include "win32/types.h"

// EncodeFilterData stores a null pointer in either field as GUID_NULL, which acts as a wildcard in
// a match that isn't exact.
typedef struct _AMOVIESETUP_MEDIATYPE {
    const CLSID* clsMajorType;
    const CLSID* clsMinorType;
} AMOVIESETUP_MEDIATYPE, REGPINTYPES;

// The four BOOLs become the REG_PINFLAG bits when a version 1 description is encoded; the two
// connection hints aren't stored.
typedef struct _AMOVIESETUP_PIN {
    LPCWSTR strName;
    BOOL bRendered;
    BOOL bOutput;
    BOOL bZero;
    BOOL bMany;
    const CLSID* clsConnectsToFilter;
    LPCWSTR strConnectsToPin;
    UINT nMediaTypes;
    const AMOVIESETUP_MEDIATYPE* lpMediaType;
} AMOVIESETUP_PIN, REGFILTERPINS;

typedef struct _AMOVIESETUP_FILTER {
    const CLSID* clsID;
    LPCWSTR strName;
    DWORD dwMerit;
    UINT nPins;
    const AMOVIESETUP_PIN* lpPin;
} AMOVIESETUP_FILTER;

// Merits.
enum {
    MERIT_PREFERRED = 0x800000,
    MERIT_NORMAL = 0x600000,
    MERIT_UNLIKELY = 0x400000,
    MERIT_DO_NOT_USE = 0x200000,
    MERIT_SW_COMPRESSOR = 0x100000,
    // Both compressor merits rank below MERIT_DO_NOT_USE, with hardware 0x50 above software.
    MERIT_HW_COMPRESSOR = 0x100050
};
