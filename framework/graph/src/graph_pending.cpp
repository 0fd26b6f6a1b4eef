// Members whose behaviour is built with the graph's connect-and-render,
// dump, file, seeking, position and frame-step work. Until then they refuse.
#include "graph.h"

HRESULT CRavoGraph::GetCurrentPos(REFERENCE_TIME*, bool, bool) { return E_NOTIMPL; }
HRESULT CRavoGraph::CancelFrameStep() { return S_OK; }

STDMETHODIMP CRavoGraph::get_Duration(REFTIME*) { return E_NOTIMPL; }
STDMETHODIMP CRavoGraph::put_CurrentPosition(REFTIME) { return E_NOTIMPL; }
STDMETHODIMP CRavoGraph::get_CurrentPosition(REFTIME*) { return E_NOTIMPL; }
STDMETHODIMP CRavoGraph::get_StopTime(REFTIME*) { return E_NOTIMPL; }
STDMETHODIMP CRavoGraph::put_StopTime(REFTIME) { return E_NOTIMPL; }
STDMETHODIMP CRavoGraph::get_PrerollTime(REFTIME*) { return E_NOTIMPL; }
STDMETHODIMP CRavoGraph::put_PrerollTime(REFTIME) { return E_NOTIMPL; }
STDMETHODIMP CRavoGraph::put_Rate(double) { return E_NOTIMPL; }
STDMETHODIMP CRavoGraph::get_Rate(double*) { return E_NOTIMPL; }
STDMETHODIMP CRavoGraph::CanSeekForward(LONG*) { return E_NOTIMPL; }
STDMETHODIMP CRavoGraph::CanSeekBackward(LONG*) { return E_NOTIMPL; }

STDMETHODIMP CRavoGraph::GetCapabilities(DWORD*) { return E_NOTIMPL; }
STDMETHODIMP CRavoGraph::CheckCapabilities(DWORD*) { return E_NOTIMPL; }
STDMETHODIMP CRavoGraph::GetDuration(LONGLONG*) { return E_NOTIMPL; }
STDMETHODIMP CRavoGraph::GetStopPosition(LONGLONG*) { return E_NOTIMPL; }
STDMETHODIMP CRavoGraph::SetPositions(LONGLONG*, DWORD, LONGLONG*, DWORD) { return E_NOTIMPL; }
STDMETHODIMP CRavoGraph::GetPositions(LONGLONG*, LONGLONG*) { return E_NOTIMPL; }
STDMETHODIMP CRavoGraph::GetAvailable(LONGLONG*, LONGLONG*) { return E_NOTIMPL; }
STDMETHODIMP CRavoGraph::SetRate(double) { return E_NOTIMPL; }
STDMETHODIMP CRavoGraph::GetRate(double*) { return E_NOTIMPL; }

STDMETHODIMP CRavoGraph::Connect(IPin*, IPin*) { return E_NOTIMPL; }
STDMETHODIMP CRavoGraph::Render(IPin*) { return E_NOTIMPL; }
STDMETHODIMP CRavoGraph::RenderFile(LPCWSTR, LPCWSTR) { return E_NOTIMPL; }
STDMETHODIMP CRavoGraph::AddSourceFilter(LPCWSTR, LPCWSTR, IBaseFilter**) { return E_NOTIMPL; }
STDMETHODIMP CRavoGraph::RenderFileEx(LPCWSTR, const AM_MEDIA_TYPE*) { return E_NOTIMPL; }
STDMETHODIMP CRavoGraph::AddSourceFilterEx(LPCWSTR, const AM_MEDIA_TYPE*, LPCWSTR, IBaseFilter**) {
    return E_NOTIMPL;
}

STDMETHODIMP CRavoGraph::SaveGraph(LPCWSTR) { return E_NOTIMPL; }

STDMETHODIMP CRavoGraph::Step(DWORD, IUnknown*) { return E_NOTIMPL; }
STDMETHODIMP CRavoGraph::CanStep(LONG, IUnknown*) { return E_NOTIMPL; }
STDMETHODIMP CRavoGraph::CancelStep() { return E_NOTIMPL; }

STDMETHODIMP CRavoGraph::SetRenderer(IUnknown*) { return E_NOTIMPL; }
STDMETHODIMP CRavoGraph::NewSegment() { return E_NOTIMPL; }
STDMETHODIMP CRavoGraph::SetLastSample(REFERENCE_TIME, REFERENCE_TIME) { return E_NOTIMPL; }
