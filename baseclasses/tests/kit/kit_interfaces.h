// What the tests know of the test-kit modules: class identifiers, the sink's
// statistics interface and the kit's own exports.
#pragma once

#include "baseclasses/exports.h"
#include "dshow/dshow.h"

RAVO_DEFINE_GUID(CLSID_KitSource, 0x6B1E2A10, 0x3C4D, 0x4E5F, 0x8A, 0x01, 0x11, 0x22, 0x33, 0x44,
                 0x55, 0x01);
RAVO_DEFINE_GUID(CLSID_KitTransform, 0x6B1E2A10, 0x3C4D, 0x4E5F, 0x8A, 0x01, 0x11, 0x22, 0x33, 0x44,
                 0x55, 0x03);
RAVO_DEFINE_GUID(CLSID_KitSink, 0x6B1E2A10, 0x3C4D, 0x4E5F, 0x8A, 0x01, 0x11, 0x22, 0x33, 0x44,
                 0x55, 0x02);

// Samples the kit source makes: this many, each this long, 1024 bytes whose
// first four hold the sample's index.
constexpr LONG kKitSampleCount = 1000;
constexpr REFERENCE_TIME kKitSampleDuration = 100000;  // 10 ms
constexpr LONG kKitSampleBytes = 1024;

struct KitSinkStats {
    LONG samples;       // received since the last NewSegment
    LONG totalSamples;  // received in all
    LONG timeErrors;    // samples whose times did not follow the previous one
    LONG dataErrors;    // samples whose index did not match their time
    LONG flushes;       // BeginFlush calls
    LONG endOfStreams;  // EndOfStream calls
    REFERENCE_TIME segmentStart;
    REFERENCE_TIME firstStart;  // of the first sample after the last NewSegment
    REFERENCE_TIME lastStop;
};

interface IKitSinkStats : public IUnknown {
    STDMETHOD(GetStats)(KitSinkStats* pStats) PURE;
    // TRUE: the input pin offers no allocator of its own.
    STDMETHOD(SetOfferAllocator)(BOOL offer) PURE;
};
RAVO_DECLARE_IID(IKitSinkStats, 0x6B1E2A10, 0x3C4D, 0x4E5F, 0x8A, 0x01, 0x11, 0x22, 0x33, 0x44,
                 0x55, 0x10);

// Exports of the kit component modules (not of the plain COM server).
typedef void (*PFN_Kit_SetTemplates)(const CFactoryTemplate* templates, int count,
                                     const GUID* categories);
typedef void (*PFN_Kit_SetVersion)(DWORD major, DWORD minor, DWORD release, DWORD build);
typedef IRavoledger* (*PFN_Kit_GetComManager)();
typedef HRESULT (*PFN_Kit_CreateComponent)(REFCLSID clsid, REFIID riid, void** ppv);
// Templates of the kit's two filters, as the module holds them.
typedef const CFactoryTemplate* (*PFN_Kit_DefaultTemplates)(int* count);

#include "fake_log.h"
