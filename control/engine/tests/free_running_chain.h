// The player's own assembly without a clock, for the tests that play real
// media through the build's modules.
#pragma once

#include <string>
#include <vector>

#include "engine_env.h"
#include "plovexengine/assembly.h"

namespace enginetest {

// The player's own chain: source and splitter by the location and by what
// its first bytes show, then decoders and renderers. Without a clock, so
// every picture shows and none is late.
class FreeRunningChain final : public IGraphAssembly {
public:
    HRESULT BuildSourceGraph(DShowPlayer* player, LPCWSTR url, WCHAR* info, int networkType,
                             int networkKind, IBaseFilter** last, GUID* video,
                             GUID* audio) override {
        return m_inner.BuildSourceGraph(player, url, info, networkType, networkKind, last, video,
                                        audio);
    }
    HRESULT BuildDecoderGraph(DShowPlayer* player, IBaseFilter* last, const GUID* video,
                              const GUID* audio) override {
        HRESULT hr = m_inner.BuildDecoderGraph(player, last, video, audio);
        names = FilterNames(player->Builder());
        IMediaFilter* filter = nullptr;
        if (SUCCEEDED(player->Builder()->QueryInterface(IID_IMediaFilter,
                                                        reinterpret_cast<void**>(&filter)))) {
            filter->SetSyncSource(nullptr);
            filter->Release();
        }
        return hr;
    }

    std::vector<std::string> names;  // the graph's filters, sorted

private:
    CPlayerAssembly m_inner;
};

}  // namespace enginetest
