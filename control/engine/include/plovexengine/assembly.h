// The player's graph assembly: the source and splitter by network kind and
// media kind (with fallbacks), then decoders, renderers and their wiring.
#pragma once

#include "plovexengine/player.h"

// Names in the graph.
extern const WCHAR kNameUrlSourceFilter[];
extern const WCHAR kNameOmnidemux[];
extern const WCHAR kNameDemuxer[];

class CPlayerAssembly : public IGraphAssembly {
public:
    HRESULT BuildSourceGraph(DShowPlayer* player, LPCWSTR url, WCHAR* protocolInfo, int networkType,
                             int networkKind, IBaseFilter** lastFilter, GUID* videoClsid,
                             GUID* audioClsid) override;
    HRESULT BuildDecoderGraph(DShowPlayer* player, IBaseFilter* lastFilter, const GUID* videoClsid,
                              const GUID* audioClsid) override;
};

// A temporary file holding what an http: URL answers (a session
// description); its malloc'd path (free()) or null.
WCHAR* DownloadSessionDescription(LPCWSTR url);
HRESULT SetDemuxerLive(IBaseFilter* filter, int live);
HRESULT SetFlvLive(IBaseFilter* filter, int live);

// Wires the splitter's output pins to the decoders; the pins handled go to
// *count.
HRESULT ConnectDecoders(CRavoGraphBuilder* graph, IBaseFilter* splitter, IBaseFilter* video,
                        IBaseFilter* audio, IBaseFilter* subtitle, IBaseFilter* videoRenderer,
                        IBaseFilter* audioRenderer, int* count);
// Removes the filter when none of its pins of that direction is connected.
HRESULT RemoveIfUnused(CRavoGraphBuilder* graph, IBaseFilter* filter, int* removed,
                       PIN_DIRECTION direction);
