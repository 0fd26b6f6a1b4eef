// The player's own assembly without a clock, for the tests that play real
// media through the build's modules.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "plovexengine/assembly.h"
#include "win32/text.h"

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
        names.clear();
        IEnumFilters* filters = nullptr;
        if (SUCCEEDED(player->Builder()->EnumFilters(&filters))) {
            for (IBaseFilter* f = nullptr; filters->Next(1, &f, nullptr) == S_OK; f->Release()) {
                FILTER_INFO fi{};
                if (SUCCEEDED(f->QueryFilterInfo(&fi))) {
                    names.push_back(win32::Narrow(fi.achName));
                    if (fi.pGraph) fi.pGraph->Release();
                }
            }
            filters->Release();
        }
        std::sort(names.begin(), names.end());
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
