// Pin-level graph wiring over the control's graph builder: find, connect,
// reconnect, disconnect and remove.
#pragma once

#include "plovexengine/graph_builder.h"

// One connected input pin and its upstream peer, both referenced.
struct InputConnection {
    IPin* pin;
    IPin* peer;
};

HRESULT FindPin(IBaseFilter* filter, int connected, PIN_DIRECTION direction, IPin** out);
HRESULT ConnectPinToFilter(CRavoGraphBuilder* graph, IPin* output, IBaseFilter* downstream);
HRESULT ConnectPinDirectToFilter(CRavoGraphBuilder* graph, IPin* output, IBaseFilter* downstream);
HRESULT ConnectFilterToFilter(CRavoGraphBuilder* graph, IBaseFilter* upstream,
                              IBaseFilter* downstream);
HRESULT ConnectFilters(CRavoGraphBuilder* graph, IBaseFilter* upstream, IBaseFilter* downstream);
HRESULT RenderOutputPins(CRavoGraphBuilder* graph, IBaseFilter* filter, int* rendered);
// The array is new[]'d; FreeInputConnections releases and frees it.
HRESULT ListInputConnections(IBaseFilter* filter, InputConnection** out, int* count);
void FreeInputConnections(InputConnection* list, int count);
HRESULT ReconnectFilter(CRavoGraphBuilder* graph, IBaseFilter* filter);
int ReconnectPins(CRavoGraphBuilder* graph, IPin** pins, int count);
HRESULT DisconnectDownstream(CRavoGraphBuilder* graph, IBaseFilter* filter);
HRESULT IsolateFilter(CRavoGraphBuilder* graph, IBaseFilter* filter);
HRESULT DisconnectAndRemoveFilter(CRavoGraphBuilder* graph, IBaseFilter* filter);
