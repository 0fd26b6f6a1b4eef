// An HLS stream played through the chain the control builds for it: the URL
// source, "Velquin Demuxer", the outside decoders and the stand-in
// renderers. Every picture equals ffmpeg's decode of the top variant.
#include <gtest/gtest.h>

#include <filesystem>

#include "net_env.h"
#include "outside_splitters/splitter_interfaces.h"
#include "testsupport/process.h"
#include "testsupport/render_file_test.h"
#include "webfetch/webfetch.h"

namespace {

// A new filter of the class, added to the graph under its name; referenced.
IBaseFilter* AddByClsid(IRavoledger* manager, IGraphBuilder* graph, REFCLSID clsid,
                        const char16_t* name) {
    IBaseFilter* filter = nullptr;
    if (FAILED(manager->CreateInstance(clsid, nullptr, nullptr, 1, IID_IBaseFilter,
                                       reinterpret_cast<void**>(&filter))))
        return nullptr;
    if (FAILED(graph->AddFilter(filter, name))) {
        filter->Release();
        return nullptr;
    }
    return filter;
}

// The filter's pins of one direction; referenced.
std::vector<IPin*> PinsOf(IBaseFilter* filter, PIN_DIRECTION direction) {
    std::vector<IPin*> pins;
    IEnumPins* e = nullptr;
    if (FAILED(filter->EnumPins(&e))) return pins;
    IPin* pin = nullptr;
    while (e->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION d;
        if (SUCCEEDED(pin->QueryDirection(&d)) && d == direction)
            pins.push_back(pin);
        else
            pin->Release();
    }
    e->Release();
    return pins;
}

void ReleaseAll(std::vector<IPin*>& pins) {
    for (IPin* p : pins) p->Release();
    pins.clear();
}

class HlsPlayback : public testsupport::RenderFileTest {
protected:
    void SetUp() override {
        RenderFileTest::SetUp();
        hlsRoot = wftest::Env().root + "/media/hls";
        if (!std::filesystem::exists(hlsRoot + "/master.m3u8")) GTEST_SKIP() << "no HLS media";
        ASSERT_NO_FATAL_FAILURE(
            SetUpHost({"Webfetch.so"},
                      {"host_dshow_filters.so", "outside_splitters.so", "outside_decoders.so"}));
    }

    // Source -> demuxer -> whatever the graph renders each demuxer output with.
    HRESULT Build(IGraphBuilder* graph, const std::string& path) {
        IBaseFilter* source =
            AddByClsid(host_.Manager(), graph, CLSID_VqUrlSrcFilter, u"Velquin Source Filter");
        IBaseFilter* demuxer =
            AddByClsid(host_.Manager(), graph, CLSID_VelquinDemuxer, u"Velquin Demuxer");
        HRESULT hr = source && demuxer ? S_OK : E_FAIL;
        IFileSourceFilter* load = nullptr;
        if (SUCCEEDED(hr))
            hr = source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&load));
        if (SUCCEEDED(hr)) hr = load->Load(wftest::Url(path).c_str(), nullptr);
        std::vector<IPin*> outs, ins;
        if (SUCCEEDED(hr)) {
            outs = PinsOf(source, PINDIR_OUTPUT);
            ins = PinsOf(demuxer, PINDIR_INPUT);
            hr = outs.empty() || ins.empty() ? E_FAIL
                                             : graph->ConnectDirect(outs[0], ins[0], nullptr);
        }
        ReleaseAll(outs);
        ReleaseAll(ins);
        if (SUCCEEDED(hr)) {
            outs = PinsOf(demuxer, PINDIR_OUTPUT);
            for (IPin* pin : outs)
                if (SUCCEEDED(hr)) hr = graph->Render(pin);
            ReleaseAll(outs);
        }
        if (load) load->Release();
        if (demuxer) demuxer->Release();
        if (source) source->Release();
        return hr;
    }

    std::string hlsRoot;
};

TEST_F(HlsPlayback, PicturesEqualFfmpegsDecodeOfTheTopVariant) {
    int status = 0;
    const auto frames = testsupport::FrameChecksums(testsupport::RunCommand(
        "ffmpeg -v error -i '" + hlsRoot +
            "/v0/index.m3u8' -map 0:v:0 -pix_fmt yuv420p -fps_mode passthrough -f framemd5 -",
        &status));
    ASSERT_EQ(0, status);
    ASSERT_FALSE(frames.empty());
    const auto played = PlayGraph(
        [&](IGraphBuilder* graph) { return Build(graph, "/files/media/hls/master.m3u8"); });
    EXPECT_EQ(S_OK, played.render);
    EXPECT_EQ(EC_COMPLETE, played.end);
    EXPECT_EQ(frames, testsupport::FrameChecksums(played.frameLog));
}

}  // namespace
