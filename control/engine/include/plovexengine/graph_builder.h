// The process's binding to the component manager and the control's own
// graph-builder object that forwards to the graph manager it creates.
#pragma once

#include "dshow/dshow.h"
#include "interfaces/ravoledger.h"

// Loads "Ravoledger.dll" from the module folder (with its trailing
// separator), puts that folder at the front of the process's Path and opens
// the folder's "ravoregistry-tmp.reg". Runs once; later calls answer S_OK.
HRESULT LoadComponentManager(LPCWSTR moduleFolder);
int UnloadComponentManager();
// The loaded manager, not referenced; null before a successful load.
IRavoledger* ComponentManager();
// Puts another manager (not referenced) in the loaded one's place and
// answers the one it replaces; tests journal the filters made this way.
IRavoledger* UseComponentManager(IRavoledger* manager);

class CRavoGraphBuilder final : public IGraphBuilder {
public:
    // Wraps a graph the caller made (tests); takes a reference of its own.
    explicit CRavoGraphBuilder(IGraphBuilder* inner = nullptr);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP AddFilter(IBaseFilter* pFilter, LPCWSTR pName) override;
    STDMETHODIMP RemoveFilter(IBaseFilter* pFilter) override;
    STDMETHODIMP EnumFilters(IEnumFilters** ppEnum) override;
    STDMETHODIMP FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) override;
    STDMETHODIMP ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP Reconnect(IPin* ppin) override;
    STDMETHODIMP Disconnect(IPin* ppin) override;
    STDMETHODIMP SetDefaultSyncSource() override;

    STDMETHODIMP Connect(IPin* ppinOut, IPin* ppinIn) override;
    STDMETHODIMP Render(IPin* ppinOut) override;
    STDMETHODIMP RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) override;
    STDMETHODIMP AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName,
                                 IBaseFilter** ppFilter) override;
    STDMETHODIMP SetLogFile(DWORD_PTR hFile) override;
    STDMETHODIMP Abort() override;
    STDMETHODIMP ShouldOperationContinue() override;

    // add = 1 puts the new filter into the graph under the name.
    HRESULT AddFilterByClsid(CLSID clsid, LPCWSTR name, IBaseFilter** out, int add);
    // Creates the inner graph through the manager.
    HRESULT CreateInnerGraph();

private:
    ~CRavoGraphBuilder();

    LONG m_ref = 1;
    IGraphBuilder* m_inner = nullptr;
};

HRESULT CreateGraphBuilder(CRavoGraphBuilder** out);
HRESULT AddFilterByClsid(CRavoGraphBuilder* builder, const GUID* clsid, IBaseFilter** out,
                         LPCWSTR name);
