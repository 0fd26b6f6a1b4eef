// The control's graph builder: every call goes to the graph manager it
// created, after the pointer checks of its own.
#include "plovexengine/graph_builder.h"

#include <new>

#include "interfaces/ravoengine.h"
#include "win32/sync.h"

namespace {
// Puts a wrapper in front of a filter graph. CreateGraphBuilder makes the wrapper, lets it create
// the inner graph through the component manager, and hands it out only if that succeeded. The
// graph calls then check their required pointers and return the inner graph's answer unchanged.
// The wrapper holds a reference on the inner graph until its own last Release. Filters can also be
// created by class id and added in one step.
constexpr DWORD kInProcess = 1;
}

// Returns from the method that uses it, so it must be the last statement there. The do-while makes
// the two lines a single statement.
#define FORWARD(call)                   \
    do {                                \
        if (!m_inner) return E_NOTIMPL; \
        return m_inner->call;           \
    } while (0)

// A missing inner graph outranks a bad pointer: the answer is then E_NOTIMPL, the same as FORWARD
// would give. When the check passes, control falls through to the next line.
#define REQUIRE(p) \
    if (!(p)) return m_inner ? E_POINTER : E_NOTIMPL

CRavoGraphBuilder::CRavoGraphBuilder(IGraphBuilder* inner) : m_inner(inner) {
    // The caller keeps its own reference; this one is balanced in the destructor. Null is
    // accepted, and CreateInnerGraph can fill the gap later.
    if (m_inner) m_inner->AddRef();
}

CRavoGraphBuilder::~CRavoGraphBuilder() {
    if (m_inner) m_inner->Release();
}

// The graph interfaces are answered with the wrapper itself, so later calls keep passing through
// its checks. Other interfaces come straight from the inner graph, and calls on them do not pass
// through here.
STDMETHODIMP CRavoGraphBuilder::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IGraphBuilder || riid == IID_IFilterGraph || riid == IID_IUnknown) {
        *ppv = static_cast<IGraphBuilder*>(this);
        AddRef();
        return S_OK;
    }
    if (!m_inner) {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    return m_inner->QueryInterface(riid, ppv);
}

STDMETHODIMP_(ULONG) CRavoGraphBuilder::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&m_ref));
}

STDMETHODIMP_(ULONG) CRavoGraphBuilder::Release() {
    // The count is kept in a local because the object and its m_ref are gone after delete.
    LONG n = InterlockedDecrement(&m_ref);
    if (n == 0) delete this;
    return static_cast<ULONG>(n);
}

STDMETHODIMP CRavoGraphBuilder::AddFilter(IBaseFilter* f, LPCWSTR name) {
    REQUIRE(f);
    FORWARD(AddFilter(f, name));
}
STDMETHODIMP CRavoGraphBuilder::RemoveFilter(IBaseFilter* f) {
    REQUIRE(f);
    FORWARD(RemoveFilter(f));
}
STDMETHODIMP CRavoGraphBuilder::EnumFilters(IEnumFilters** e) {
    REQUIRE(e);
    FORWARD(EnumFilters(e));
}
STDMETHODIMP CRavoGraphBuilder::FindFilterByName(LPCWSTR name, IBaseFilter** f) {
    REQUIRE(name && f);
    FORWARD(FindFilterByName(name, f));
}
STDMETHODIMP CRavoGraphBuilder::ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* pmt) {
    // The media type is optional in ConnectDirect, so a null pmt is passed on unchecked.
    REQUIRE(out && in);
    FORWARD(ConnectDirect(out, in, pmt));
}
STDMETHODIMP CRavoGraphBuilder::Reconnect(IPin* pin) {
    REQUIRE(pin);
    FORWARD(Reconnect(pin));
}
STDMETHODIMP CRavoGraphBuilder::Disconnect(IPin* pin) {
    REQUIRE(pin);
    FORWARD(Disconnect(pin));
}
STDMETHODIMP CRavoGraphBuilder::SetDefaultSyncSource() { FORWARD(SetDefaultSyncSource()); }
STDMETHODIMP CRavoGraphBuilder::Connect(IPin* out, IPin* in) {
    // Only the output pin is checked here; the input pin goes to the inner graph as given.
    REQUIRE(out);
    FORWARD(Connect(out, in));
}
STDMETHODIMP CRavoGraphBuilder::Render(IPin* out) {
    REQUIRE(out);
    FORWARD(Render(out));
}
STDMETHODIMP CRavoGraphBuilder::RenderFile(LPCWSTR file, LPCWSTR playList) {
    REQUIRE(file);
    FORWARD(RenderFile(file, playList));
}
STDMETHODIMP CRavoGraphBuilder::AddSourceFilter(LPCWSTR file, LPCWSTR name, IBaseFilter** f) {
    REQUIRE(file);
    FORWARD(AddSourceFilter(file, name, f));
}
STDMETHODIMP CRavoGraphBuilder::SetLogFile(DWORD_PTR file) { FORWARD(SetLogFile(file)); }
STDMETHODIMP CRavoGraphBuilder::Abort() { FORWARD(Abort()); }
STDMETHODIMP CRavoGraphBuilder::ShouldOperationContinue() { FORWARD(ShouldOperationContinue()); }

// The new reference is written straight into m_inner and released by the destructor. Call this
// only while m_inner is null, since an earlier pointer would be overwritten without a Release.
HRESULT CRavoGraphBuilder::CreateInnerGraph() {
    IRavoledger* manager = ComponentManager();
    if (!manager) return E_NOTIMPL;
    return manager->CreateInstance(CLSID_RavoFilterGraph, nullptr, nullptr, kInProcess,
                                   IID_IGraphBuilder, reinterpret_cast<void**>(&m_inner));
}

HRESULT CRavoGraphBuilder::AddFilterByClsid(CLSID clsid, LPCWSTR name, IBaseFilter** out, int add) {
    if (!m_inner) return E_FAIL;
    if (out) *out = nullptr;
    IRavoledger* manager = ComponentManager();
    if (!manager) return E_NOTIMPL;
    IBaseFilter* filter = nullptr;
    HRESULT hr = manager->CreateInstance(clsid, nullptr, nullptr, kInProcess, IID_IBaseFilter,
                                         reinterpret_cast<void**>(&filter));
    if (FAILED(hr)) return hr;
    // With add other than 1 the filter is only created, and hr keeps the success of
    // CreateInstance.
    if (add == 1) hr = m_inner->AddFilter(filter, name);
    // The creation reference passes to the caller. A positive answer from AddFilter, such as one
    // for a changed duplicate name, is reported as plain S_OK.
    if (SUCCEEDED(hr) && out) {
        *out = filter;
        return S_OK;
    }
    // Reached when adding failed or the caller wants no pointer. After a successful add the graph
    // holds its own reference, so the filter lives on.
    filter->Release();
    return hr;
}

HRESULT CreateGraphBuilder(CRavoGraphBuilder** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    auto* builder = new (std::nothrow) CRavoGraphBuilder();
    if (!builder) return E_OUTOFMEMORY;
    HRESULT hr = builder->CreateInnerGraph();
    if (FAILED(hr)) {
        builder->Release();
        return hr;
    }
    *out = builder;
    return hr;
}

HRESULT AddFilterByClsid(CRavoGraphBuilder* builder, const GUID* clsid, IBaseFilter** out,
                         LPCWSTR name) {
    if (!builder || !clsid) return E_POINTER;
    // This form always adds the filter to the graph; a null out is allowed and leaves it to the
    // graph alone.
    return builder->AddFilterByClsid(*clsid, name, out, 1);
}
