// Members whose behaviour is built with the graph's connect-and-render,
// dump, file, seeking, position and frame-step work. Until then they refuse.
#include "graph.h"




STDMETHODIMP CRavoGraph::Connect(IPin*, IPin*) { return E_NOTIMPL; }
STDMETHODIMP CRavoGraph::Render(IPin*) { return E_NOTIMPL; }
STDMETHODIMP CRavoGraph::RenderFile(LPCWSTR, LPCWSTR) { return E_NOTIMPL; }
STDMETHODIMP CRavoGraph::AddSourceFilter(LPCWSTR, LPCWSTR, IBaseFilter**) { return E_NOTIMPL; }
STDMETHODIMP CRavoGraph::RenderFileEx(LPCWSTR, const AM_MEDIA_TYPE*) { return E_NOTIMPL; }
STDMETHODIMP CRavoGraph::AddSourceFilterEx(LPCWSTR, const AM_MEDIA_TYPE*, LPCWSTR, IBaseFilter**) {
    return E_NOTIMPL;
}

STDMETHODIMP CRavoGraph::SaveGraph(LPCWSTR) { return E_NOTIMPL; }


