// The graph's filter enumerator.
#pragma once

#include "graph.h"

class CRavoEnumFilters : public CUnknown, public IEnumFilters {
public:
    // A new enumerator (a copy of copy's position when given) with one reference.
    static HRESULT Create(CRavoGraph* graph, CRavoEnumFilters* copy, IEnumFilters** ppEnum);
    CRavoEnumFilters(CRavoGraph* graph, CRavoEnumFilters* copy, HRESULT* phr);
    ~CRavoEnumFilters() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP Next(ULONG cFilters, IBaseFilter** ppFilter, ULONG* pcFetched) override;
    STDMETHODIMP Skip(ULONG cFilters) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumFilters** ppEnum) override;

private:
    RavoSyncHandle* m_lock = nullptr;
    LONG m_position = 0;
    CRavoGraph* m_graph = nullptr;  // one reference
};
