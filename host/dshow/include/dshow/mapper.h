// Filter registration: the filter mapper, the system device enumerator, the
// DMO wrapper filter and the categories they file filters under.
#pragma once

#include "com/moniker.h"
#include "dshow/setup.h"

// The record holds a 16-byte GUID and two 4-byte words, 24 bytes in all, which is also the size
// that a medium takes in the stored filter data block.
typedef struct _REGPINMEDIUM {
    CLSID clsMedium;
    DWORD dw1;
    DWORD dw2;
} REGPINMEDIUM;

// Each value is a separate bit, so one pin can carry several: an output pin that allows many
// instances has 0x4 | 0x8 = 0xC. A pin without REG_PINFLAG_B_OUTPUT is an input pin; there is no
// bit for input.
enum {
    REG_PINFLAG_B_ZERO = 0x1,
    REG_PINFLAG_B_RENDERER = 0x2,
    REG_PINFLAG_B_MANY = 0x4,
    REG_PINFLAG_B_OUTPUT = 0x8
};

// Both arrays are borrowed from the caller and counted by the field just before the pointer. The
// encoder treats a null array as empty whatever its count says, and stores a null clsPinCategory
// as GUID_NULL.
typedef struct _REGFILTERPINS2 {
    DWORD dwFlags;
    UINT cInstances;
    UINT nMediaTypes;
    const REGPINTYPES* lpMediaType;
    UINT nMediums;
    const REGPINMEDIUM* lpMedium;
    const CLSID* clsPinCategory;
} REGFILTERPINS2;

// Version 1 describes its pins with REGFILTERPINS, version 2 with REGFILTERPINS2.
typedef struct _REGFILTER2 {
    // This selects the arm of the union below, so it must be set to match the array supplied.
    // EncodeFilterData refuses values other than 1 and 2 before it touches the union.
    DWORD dwVersion;
    DWORD dwMerit;
    // Both arms start with a ULONG count followed by a pointer, so they overlay each other
    // exactly. The pin records differ in layout, however, and reading an array through the wrong
    // arm would misread every field.
    union {
        struct {
            ULONG cPins;
            const REGFILTERPINS* rgPins;
        };
        struct {
            ULONG cPins2;
            const REGFILTERPINS2* rgPins2;
        };
    };
} REGFILTER2;

// RegisterFilter returns this when one of its registry writes fails. The cast is needed because
// the unsigned literal lies above the largest positive HRESULT.
#define VFW_E_BAD_KEY static_cast<HRESULT>(0x800403F2u)

// The declaration order fixes the vtable slots that binary callers use, so methods must not be
// moved or inserted. In EnumMatchingFilters the two type counts are counts of (major, subtype)
// pairs: cInputTypes = 2 means that pInputTypes points to four GUIDs. A null ppMoniker tells
// RegisterFilter that the caller wants no moniker back.
interface IFilterMapper2 : public IUnknown {
    STDMETHOD(CreateCategory)
    (REFCLSID clsidCategory, DWORD dwCategoryMerit, LPCWSTR Description) PURE;
    STDMETHOD(UnregisterFilter)
    (const CLSID* pclsidCategory, LPCOLESTR szInstance, REFCLSID Filter) PURE;
    STDMETHOD(RegisterFilter)
    (REFCLSID clsidFilter, LPCWSTR Name, IMoniker** ppMoniker, const CLSID* pclsidCategory,
     LPCOLESTR szInstance, const REGFILTER2* prf2) PURE;
    STDMETHOD(EnumMatchingFilters)
    (IEnumMoniker** ppEnum, DWORD dwFlags, BOOL bExactMatch, DWORD dwMerit, BOOL bInputNeeded,
     DWORD cInputTypes, const GUID* pInputTypes, const REGPINMEDIUM* pMedIn,
     const CLSID* pPinCategoryIn, BOOL bRender, BOOL bOutputNeeded, DWORD cOutputTypes,
     const GUID* pOutputTypes, const REGPINMEDIUM* pMedOut, const CLSID* pPinCategoryOut) PURE;
};
RAVO_DECLARE_IID(IFilterMapper2, 0xB79BB0B0, 0x33C1, 0x11D1, 0xAB, 0xE1, 0x00, 0xA0, 0xC9, 0x05,
                 0xF3, 0x75);

// These are separate bits meant to be combined in the dwFlags argument of CreateClassEnumerator.
#define CDEF_DEVMON_CMGR_DEVICE 0x0010u
#define CDEF_DEVMON_DMO 0x0020u
#define CDEF_DEVMON_FILTER 0x0080u

// S_FALSE passes a SUCCEEDED test, so a caller must compare the result with S_OK, or check the
// pointer, before using the enumerator.
interface ICreateDevEnum : public IUnknown {
    // S_FALSE with a null enumerator when the category holds nothing.
    STDMETHOD(CreateClassEnumerator)
    (REFCLSID clsidDeviceClass, IEnumMoniker** ppEnumMoniker, DWORD dwFlags) PURE;
};
RAVO_DECLARE_IID(ICreateDevEnum, 0x29840822, 0x5B84, 0x11D0, 0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11,
                 0xCE, 0x86);

// The wrapper is created without a DMO inside it. Init names the DMO's class and its category, and
// has to succeed before the filter is put to use in a graph.
interface IDMOWrapperFilter : public IUnknown {
    STDMETHOD(Init)(REFCLSID clsidDMO, REFCLSID catDMO) PURE;
};
RAVO_DECLARE_IID(IDMOWrapperFilter, 0x52D6F586, 0x9F0F, 0x4824, 0x8F, 0xC8, 0xE3, 0x2C, 0xA0, 0x49,
                 0x30, 0xC2);

// This is the class to create; IDMOWrapperFilter above is the interface to query it for. The two
// GUIDs are unrelated and can't stand in for each other.
RAVO_DEFINE_GUID(CLSID_DMOWrapperFilter, 0x94297043, 0xBD82, 0x4DFD, 0xB0, 0xDE, 0x81, 0x77, 0x73,
                 0x9C, 0x6D, 0x20);
RAVO_DEFINE_GUID(CLSID_WMAsfReader, 0x187463A0, 0x5BB7, 0x11D3, 0xAC, 0xBE, 0x00, 0x80, 0xC7, 0x5E,
                 0x24, 0x6E);

// Device categories: capture, compression and kernel-streaming devices.
RAVO_DEFINE_GUID(CLSID_AudioInputDeviceCategory, 0x33D9A762, 0x90C8, 0x11D0, 0xBD, 0x43, 0x00, 0xA0,
                 0xC9, 0x11, 0xCE, 0x86);
// The audio input, audio compressor and video compressor categories differ only in the last digit
// of the first field (762, 761 and 760), so a copying slip silently names another category.
RAVO_DEFINE_GUID(CLSID_AudioCompressorCategory, 0x33D9A761, 0x90C8, 0x11D0, 0xBD, 0x43, 0x00, 0xA0,
                 0xC9, 0x11, 0xCE, 0x86);
// The CC7BFB4x categories also share all but their first field: 41 is transmit, 42 and 43 are the
// two video effects categories, and 46 is device control.
RAVO_DEFINE_GUID(CLSID_DeviceControlCategory, 0xCC7BFB46, 0xF175, 0x11D1, 0xA3, 0x92, 0x00, 0xE0,
                 0x29, 0x1F, 0x39, 0x59);
RAVO_DEFINE_GUID(CLSID_TransmitCategory, 0xCC7BFB41, 0xF175, 0x11D1, 0xA3, 0x92, 0x00, 0xE0, 0x29,
                 0x1F, 0x39, 0x59);
RAVO_DEFINE_GUID(CLSID_VideoInputDeviceCategory, 0x860BB310, 0x5D01, 0x11D0, 0xBD, 0x3B, 0x00, 0xA0,
                 0xC9, 0x11, 0xCE, 0x86);
RAVO_DEFINE_GUID(CLSID_VideoCompressorCategory, 0x33D9A760, 0x90C8, 0x11D0, 0xBD, 0x43, 0x00, 0xA0,
                 0xC9, 0x11, 0xCE, 0x86);
RAVO_DEFINE_GUID(CLSID_VideoEffects1Category, 0xCC7BFB42, 0xF175, 0x11D1, 0xA3, 0x92, 0x00, 0xE0,
                 0x29, 0x1F, 0x39, 0x59);
RAVO_DEFINE_GUID(CLSID_VideoEffects2Category, 0xCC7BFB43, 0xF175, 0x11D1, 0xA3, 0x92, 0x00, 0xE0,
                 0x29, 0x1F, 0x39, 0x59);
// Capture ends its first field in 3D and render in 3E; the remaining fields are identical.
RAVO_DEFINE_GUID(AM_KSCATEGORY_CAPTURE, 0x65E8773D, 0x8F56, 0x11D0, 0xA3, 0xB9, 0x00, 0xA0, 0xC9,
                 0x22, 0x31, 0x96);
RAVO_DEFINE_GUID(AM_KSCATEGORY_CROSSBAR, 0xA799A801, 0xA46D, 0x11D0, 0xA1, 0x8C, 0x00, 0xA0, 0x24,
                 0x01, 0xDC, 0xD4);
RAVO_DEFINE_GUID(AM_KSCATEGORY_RENDER, 0x65E8773E, 0x8F56, 0x11D0, 0xA3, 0xB9, 0x00, 0xA0, 0xC9,
                 0x22, 0x31, 0x96);
RAVO_DEFINE_GUID(AM_KSCATEGORY_SPLITTER, 0x0A4252A0, 0x7E70, 0x11D0, 0xA5, 0xD6, 0x28, 0xDB, 0x04,
                 0xC1, 0x00, 0x00);
RAVO_DEFINE_GUID(AM_KSCATEGORY_TVAUDIO, 0xA799A802, 0xA46D, 0x11D0, 0xA1, 0x8C, 0x00, 0xA0, 0x24,
                 0x01, 0xDC, 0xD4);
// Tuner, crossbar and TV audio run in sequence, A799A800, A799A801 and A799A802, with the same
// remaining fields.
RAVO_DEFINE_GUID(AM_KSCATEGORY_TVTUNER, 0xA799A800, 0xA46D, 0x11D0, 0xA1, 0x8C, 0x00, 0xA0, 0x24,
                 0x01, 0xDC, 0xD4);
RAVO_DEFINE_GUID(AM_KSCATEGORY_VBICODEC, 0x07DAD660, 0x22F1, 0x11D1, 0xA9, 0xF4, 0x00, 0xC0, 0x4F,
                 0xBB, 0xDE, 0x8F);
RAVO_DEFINE_GUID(AM_KSCATEGORY_COMMUNICATIONSTRANSFORM, 0xCF1DDA2C, 0x9743, 0x11D0, 0xA3, 0xEE,
                 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96);
RAVO_DEFINE_GUID(AM_KSCATEGORY_DATATRANSFORM, 0x2EB07EA0, 0x7E70, 0x11D0, 0xA5, 0xD6, 0x28, 0xDB,
                 0x04, 0xC1, 0x00, 0x00);
RAVO_DEFINE_GUID(AM_KSCATEGORY_INTERFACETRANSFORM, 0xCF1DDA2D, 0x9743, 0x11D0, 0xA3, 0xEE, 0x00,
                 0xA0, 0xC9, 0x22, 0x31, 0x96);
RAVO_DEFINE_GUID(AM_KSCATEGORY_MIXER, 0xAD809C00, 0x7B88, 0x11D0, 0xA5, 0xD6, 0x28, 0xDB, 0x04,
                 0xC1, 0x00, 0x00);
RAVO_DEFINE_GUID(KSCATEGORY_AUDIO_DEVICE, 0xFBF6F530, 0x07B9, 0x11D2, 0xA7, 0x1E, 0x00, 0x00, 0xF8,
                 0x00, 0x47, 0x88);
RAVO_DEFINE_GUID(KSCATEGORY_BDA_IP_SINK, 0x71985F4A, 0x1CA1, 0x11D3, 0x9C, 0xC8, 0x00, 0xC0, 0x4F,
                 0x79, 0x71, 0xE0);
RAVO_DEFINE_GUID(KSCATEGORY_BDA_NETWORK_TUNER, 0x71985F48, 0x1CA1, 0x11D3, 0x9C, 0xC8, 0x00, 0xC0,
                 0x4F, 0x79, 0x71, 0xE0);

// The device categories that a query for usable filters (minimum merit
// above MERIT_DO_NOT_USE) leaves out.
inline const GUID* const kRavoDeviceCategories[] = {&CLSID_AudioInputDeviceCategory,
                                                    &CLSID_AudioCompressorCategory,
                                                    &CLSID_DeviceControlCategory,
                                                    &CLSID_TransmitCategory,
                                                    &CLSID_VideoInputDeviceCategory,
                                                    &CLSID_VideoCompressorCategory,
                                                    &CLSID_VideoEffects1Category,
                                                    &CLSID_VideoEffects2Category,
                                                    &AM_KSCATEGORY_CAPTURE,
                                                    &AM_KSCATEGORY_CROSSBAR,
                                                    &AM_KSCATEGORY_RENDER,
                                                    &AM_KSCATEGORY_SPLITTER,
                                                    &AM_KSCATEGORY_TVAUDIO,
                                                    &AM_KSCATEGORY_TVTUNER,
                                                    &AM_KSCATEGORY_VBICODEC,
                                                    &AM_KSCATEGORY_COMMUNICATIONSTRANSFORM,
                                                    &AM_KSCATEGORY_DATATRANSFORM,
                                                    &AM_KSCATEGORY_INTERFACETRANSFORM,
                                                    &AM_KSCATEGORY_MIXER,
                                                    &KSCATEGORY_AUDIO_DEVICE,
                                                    &KSCATEGORY_BDA_IP_SINK,
                                                    &KSCATEGORY_BDA_NETWORK_TUNER};

// A linear scan over the table above. A category added there is recognised here without further
// change, as the loop takes its bounds from the array.
inline bool RavoIsDeviceCategory(REFGUID category) {
    // The table holds addresses, but the comparison is by GUID value, so a category parsed from
    // text matches as well as the constant itself.
    for (const GUID* g : kRavoDeviceCategories)
        if (IsEqualGUID(*g, category)) return true;
    // Categories that aren't in the table, GUID_NULL among them, end here.
    return false;
}
