// Filters whose pins carry media types, and a component manager that offers
// them as candidates by input type and as sources by file extension: the
// material for connecting, rendering and opening files through the graph.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "dshow/dshow.h"
#include "fake_ledger.h"

// Describes one pin. For an output it is the type offered to others; for an input, subtype is the
// one that gets accepted.
struct TypedPinSpec {
    PIN_DIRECTION dir;
    GUID subtype;  // major type is always MEDIATYPE_Video
    std::u16string name;
    // Copied into a new block for each type built. Empty means the type has no format block.
    std::vector<BYTE> format;  // format block of the type an output offers
    GUID formattype = GUID_NULL;
};

class TypedFilter;

// Owned by a TypedFilter, which deletes it directly. AddRef and Release go to that filter, so a
// pin must never be deleted because a caller released it.
class TypedPin final : public IPin {
public:
    TypedPin(TypedFilter* filter, const TypedPinSpec& spec) : m_filter(filter), m_spec(spec) {}
    ~TypedPin();
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP Disconnect() override;
    STDMETHODIMP ConnectedTo(IPin** pPin) override;
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP QueryPinInfo(PIN_INFO* pInfo) override;
    STDMETHODIMP QueryDirection(PIN_DIRECTION* pPinDir) override;
    // Ids are not supported, matching the filter's FindPin.
    STDMETHODIMP QueryId(LPWSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
    STDMETHODIMP QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
    // Streaming calls succeed without effect, since no data flows through these pins.
    STDMETHODIMP EndOfStream() override { return S_OK; }
    STDMETHODIMP BeginFlush() override { return S_OK; }
    STDMETHODIMP EndFlush() override { return S_OK; }
    STDMETHODIMP NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

    // The type an output offers (the caller frees it with DeleteMediaType).
    AM_MEDIA_TYPE* OfferedType() const;
    // Refers to the pin's own copy, so it is valid only as long as the filter lives.
    const TypedPinSpec& Spec() const { return m_spec; }
    // Set to true to make EnumMediaTypes return E_NOTIMPL without touching its output; connecting
    // is not affected.
    bool enumFails = false;

private:
    // Not counted: the filter owns the pin, and a counted pointer back would keep the filter alive
    // forever.
    TypedFilter* m_filter;
    TypedPinSpec m_spec;
    // Counted while connected. Null means unconnected, and that test decides whether Connect,
    // ReceiveConnection and Disconnect may go ahead.
    IPin* m_peer = nullptr;
    // Owns its format block. Zeroed whenever m_peer is null.
    AM_MEDIA_TYPE m_type = {};
};

// Reference-counted owner of its pins. Whether it acts as a source depends on the extension given
// to Create: without one, QueryInterface refuses IFileSourceFilter.
class TypedFilter final : public IBaseFilter, public IFileSourceFilter {
public:
    // Made with one reference. extension: the file extension a source loads.
    static TypedFilter* Create(REFCLSID clsid, std::vector<TypedPinSpec> pins,
                               const char* extension = nullptr);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_ref; }
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP GetClassID(CLSID* pClassID) override;
    // State changes are accepted but not recorded; GetState reports State_Stopped even after Run.
    STDMETHODIMP Stop() override { return S_OK; }
    STDMETHODIMP Pause() override { return S_OK; }
    STDMETHODIMP Run(REFERENCE_TIME) override { return S_OK; }
    STDMETHODIMP GetState(DWORD, FILTER_STATE* s) override {
        *s = State_Stopped;
        return S_OK;
    }
    STDMETHODIMP SetSyncSource(IReferenceClock*) override { return S_OK; }
    // Reports no clock, whatever SetSyncSource was given.
    STDMETHODIMP GetSyncSource(IReferenceClock** c) override {
        *c = nullptr;
        return S_OK;
    }
    STDMETHODIMP EnumPins(IEnumPins** ppEnum) override;
    STDMETHODIMP FindPin(LPCWSTR, IPin**) override { return E_NOTIMPL; }
    STDMETHODIMP QueryFilterInfo(FILTER_INFO* pInfo) override;
    STDMETHODIMP JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override;
    STDMETHODIMP QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }
    // IFileSourceFilter, answered only by sources.
    STDMETHODIMP Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP GetCurFile(LPOLESTR*, AM_MEDIA_TYPE*) override { return E_NOTIMPL; }

    // Borrowed pointer with no added reference. The index must lie between 0 and PinCount() - 1,
    // in the order of the specs passed to Create.
    TypedPin* Pin(int i) { return m_pins[static_cast<size_t>(i)]; }
    int PinCount() const { return static_cast<int>(m_pins.size()); }
    // Follows the last JoinFilterGraph call: true after a graph is given, false after null.
    bool InGraph() const { return m_graph != nullptr; }
    std::u16string GraphName() const { return m_name; }
    // Full name from the last Load that succeeded; empty until then.
    std::u16string loaded;

    // Raised in the constructor and lowered in the destructor, so a value that does not return to
    // its starting point shows a leaked reference.
    static std::atomic<int> liveObjects;

private:
    TypedFilter(REFCLSID clsid, const char* extension);
    // Private, so a filter cannot sit on the stack or be deleted from outside; Release is the way
    // to end it.
    ~TypedFilter();
    // Starts at 1, the reference that Create hands to its caller.
    std::atomic<ULONG> m_ref{1};
    CLSID m_clsid;
    std::string m_extension;
    // Raw owning pointers, deleted in the destructor regardless of any count.
    std::vector<TypedPin*> m_pins;
    // Uncounted; set and cleared through JoinFilterGraph.
    IFilterGraph* m_graph = nullptr;
    std::u16string m_name;
};

// Offers registered kinds by the subtype of their first input (candidates)
// or by extension (sources); everything else goes to the fake ledger.
class TableLedger final : public IRavoledger {
public:
    // One table row. Its fields decide which enumeration lists it, and make builds the filter when
    // its CLSID is requested.
    struct Kind {
        CLSID clsid;
        std::u16string description;
        // Sort key for the results, highest first, and the value tested against the caller's
        // minimum.
        DWORD merit;
        GUID inputSubtype;  // GUID_NULL: a source
        bool hasOutputs;
        // Must return a filter carrying one reference, as TypedFilter::Create does, because
        // CreateInstance releases one after its query.
        std::function<TypedFilter*()> make;
        // Compared as a plain suffix, so include the dot. Null keeps the kind out of source
        // searches. The text is not copied and must outlive the row.
        const char* extension = nullptr;
    };

    // The fallback is not owned and must outlive this object.
    explicit TableLedger(FakeLedger* fallback) : m_fallback(fallback) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    // The fixed results never reach zero, so no caller can take its Release as the last one.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }  // lives on the test's stack
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP SetRegisterFile(LPCWSTR) override { return E_NOTIMPL; }
    STDMETHODIMP GetRegisterFile(LPWSTR, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP CreateInstance(CLSID clsid, LPCWSTR displayName, IUnknown* outer, DWORD context,
                                REFIID riid, void** ppv) override;
    STDMETHODIMP GetComponentName(CLSID, LPCWSTR, LPWSTR, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP GetComponentPath(CLSID, LPCWSTR, LPWSTR, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP EnumMatchingComponents(DWORD flags, BOOL exactMatch, DWORD minMerit,
                                        BOOL inputNeeded, DWORD inputTypeCount,
                                        const GUID* inputTypes, BOOL outputNeeded,
                                        DWORD outputTypeCount, const GUID* outputTypes,
                                        IRavoEnumComponent** ppEnum) override;
    STDMETHODIMP EnumSourceComponents(LPCWSTR url, IRavoEnumComponent** ppEnum, GUID* majorType,
                                      GUID* subtype, DWORD* flags) override;
    STDMETHODIMP EnumCategoryComponents(GUID, DWORD, IRavoEnumComponent**) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP Save() override { return E_NOTIMPL; }

    // Row order matters: it settles ties in merit, and the first row with a matching CLSID is the
    // one created.
    std::vector<Kind> kinds;
    // Counts creations through the table only; those passed to the fallback are not included.
    int created = 0;
    // The minimum merit asked for in the latest EnumMatchingComponents call.
    DWORD lastMinMerit = 0;

private:
    // Takes pointers into kinds, which need to stay valid only until it returns. The new
    // enumerator goes to the caller.
    HRESULT Publish(std::vector<const Kind*> chosen, IRavoEnumComponent** ppEnum);
    FakeLedger* m_fallback;
};
