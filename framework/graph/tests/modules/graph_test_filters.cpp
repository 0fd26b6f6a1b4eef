// A component module of test filters for the graph: a decoder and a
// renderer, two identity transforms that would chain forever, and a source
// registered for the ".tvid" extension.
#include "baseclasses/exports.h"
#include "interfaces/ledger_ids.h"
#include "ravobase/ravobase.h"
#include "test_ids.h"
#include "typed_filter.h"

namespace {

// The filter itself is plain COM; this shell only hands it out.
class Shell final : public CUnknown {
public:
    // Takes over the caller's reference to the filter instead of adding one; the destructor gives
    // it back.
    Shell(TypedFilter* filter, HRESULT* phr)
        : CUnknown(NAME("GtShell"), nullptr, phr), m_filter(filter) {}
    ~Shell() override { m_filter->Release(); }
    // Each query, IUnknown included, goes to the filter, so the caller ends up with the filter's
    // own identity and count. The filter then outlives the shell for as long as the caller holds
    // it.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        return m_filter->QueryInterface(riid, ppv);
    }

private:
    TypedFilter* m_filter;
};

// Both helpers build a pin that carries exactly one subtype, which is what decides which test
// filters fit together.
TypedPinSpec In(const GUID& s) { return {PINDIR_INPUT, s, u"In", {}, GUID_NULL}; }
TypedPinSpec Out(const GUID& s) { return {PINDIR_OUTPUT, s, u"Out", {}, GUID_NULL}; }

// The class id is a template argument, so each instance is a plain function with the signature the
// factory table needs. The last else branch serves CLSID_GtLoopSource; a new filter needs a branch
// of its own or it becomes a loop source.
template <const GUID& Clsid>
CUnknown* Make(LPUNKNOWN, HRESULT* phr) {
    TypedFilter* f = nullptr;
    if (Clsid == CLSID_GtDecoder)
        f = TypedFilter::Create(Clsid, {In(kSubCoded), Out(kSubRaw)});
    else if (Clsid == CLSID_GtRenderer)
        f = TypedFilter::Create(Clsid, {In(kSubRaw)});
    else if (Clsid == CLSID_GtIdentityA || Clsid == CLSID_GtIdentityB)
        f = TypedFilter::Create(Clsid, {In(kSubLoop), Out(kSubLoop)});
    else if (Clsid == CLSID_GtSource)
        f = TypedFilter::Create(Clsid, {Out(kSubCoded)}, ".tvid");
    else
        f = TypedFilter::Create(Clsid, {Out(kSubLoop)});
    // The reference from Create passes to the shell.
    return new Shell(f, phr);
}

// The subtypes form two separate worlds: coded goes from the source through the decoder to raw and
// the renderer, while loop has a source and two transforms but no renderer, so a search along it
// finds no end.
const AMOVIESETUP_MEDIATYPE kCoded = {&MEDIATYPE_Video, &kSubCoded};
const AMOVIESETUP_MEDIATYPE kRaw = {&MEDIATYPE_Video, &kSubRaw};
const AMOVIESETUP_MEDIATYPE kLoop = {&MEDIATYPE_Video, &kSubLoop};

// These tables tell the registry what the pins in Make do at run time; keep the subtypes of both
// in step. The second flag marks an output pin, and the first, set just for the renderer, a
// rendered input.
const AMOVIESETUP_PIN kDecoderPins[] = {
    {u"In", FALSE, FALSE, FALSE, FALSE, nullptr, nullptr, 1, &kCoded},
    {u"Out", FALSE, TRUE, FALSE, FALSE, nullptr, nullptr, 1, &kRaw}};
const AMOVIESETUP_PIN kRendererPins[] = {
    {u"In", TRUE, FALSE, FALSE, FALSE, nullptr, nullptr, 1, &kRaw}};
// Shared by both identity filters: input and output have the same type, so either can follow the
// other.
const AMOVIESETUP_PIN kIdentityPins[] = {
    {u"In", FALSE, FALSE, FALSE, FALSE, nullptr, nullptr, 1, &kLoop},
    {u"Out", FALSE, TRUE, FALSE, FALSE, nullptr, nullptr, 1, &kLoop}};
const AMOVIESETUP_PIN kSourcePins[] = {
    {u"Out", FALSE, TRUE, FALSE, FALSE, nullptr, nullptr, 1, &kCoded}};
const AMOVIESETUP_PIN kLoopSourcePins[] = {
    {u"Out", FALSE, TRUE, FALSE, FALSE, nullptr, nullptr, 1, &kLoop}};

const AMOVIESETUP_FILTER kDecoder = {&CLSID_GtDecoder, u"Test Decoder", 0x400000, 2, kDecoderPins};
const AMOVIESETUP_FILTER kRenderer = {&CLSID_GtRenderer, u"Test Renderer", 0x400000, 1,
                                      kRendererPins};
const AMOVIESETUP_FILTER kIdentityA = {&CLSID_GtIdentityA, u"Identity A", 0x400000, 2,
                                       kIdentityPins};
const AMOVIESETUP_FILTER kIdentityB = {&CLSID_GtIdentityB, u"Identity B", 0x400000, 2,
                                       kIdentityPins};
// Both sources register with merit 0x200000, below the 0x400000 of the other four filters.
const AMOVIESETUP_FILTER kSource = {&CLSID_GtSource, u"Test Source", 0x200000, 1, kSourcePins};
const AMOVIESETUP_FILTER kLoopSource = {&CLSID_GtLoopSource, u"Loop Source", 0x200000, 1,
                                        kLoopSourcePins};

const CFactoryTemplate g_Templates[] = {
    {u"Test Decoder", &CLSID_GtDecoder, Make<CLSID_GtDecoder>, nullptr, &kDecoder},
    {u"Test Renderer", &CLSID_GtRenderer, Make<CLSID_GtRenderer>, nullptr, &kRenderer},
    {u"Identity A", &CLSID_GtIdentityA, Make<CLSID_GtIdentityA>, nullptr, &kIdentityA},
    {u"Identity B", &CLSID_GtIdentityB, Make<CLSID_GtIdentityB>, nullptr, &kIdentityB},
    {u"Test Source", &CLSID_GtSource, Make<CLSID_GtSource>, nullptr, &kSource},
    {u"Loop Source", &CLSID_GtLoopSource, Make<CLSID_GtLoopSource>, nullptr, &kLoopSource},
};
// Runs parallel to g_Templates, one category per row. The 6 in g_RavoModule counts both arrays, so
// a new filter means changing all three.
const GUID g_Categories[] = {CATID_RavoComponent, CATID_RavoComponent, CATID_RavoComponent,
                             CATID_RavoComponent, CATID_RavoComponent, CATID_RavoComponent};

RavoRegisterInfoItem g_Extension = {RAVO_REGINFO_FILE_EXTENSION, 0, {}};

}  // namespace

RavoModuleInfo g_RavoModule = {g_Templates, 6, g_Categories, {0, 0, 0, 1}};

RAVO_COMPONENT_EXPORTS()

RAVO_EXPORT HRESULT DllGetRegisterInfoEx(RavoRegisterInfoItem*** items, DWORD* count) {
    // The extension must match the one Make gives the source filter. Repeated calls write the same
    // values again.
    g_Extension.fileExp = {".tvid", CLSID_GtSource, 0, MEDIATYPE_Video, kSubCoded};
    // Only the array of one pointer is allocated; the item it points to is static in this module.
    // The caller must neither free the item nor use it after unloading the module.
    auto** array = static_cast<RavoRegisterInfoItem**>(Ravo_Malloc(sizeof(void*)));
    if (!array) return E_OUTOFMEMORY;
    array[0] = &g_Extension;
    *items = array;
    *count = 1;
    return S_OK;
}
