// Cut and bit-flipped subtitle files through the splitter: every file ends
// with end-of-stream (or a refused Load) in bounded time, nothing else.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

#include "com/runtime.h"
#include "splitter_graph.h"
#include "testsupport/media.h"

namespace {

using namespace subtitletest;

std::string ReadAllBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Loads the file and plays it into a sink connected pin to pin; false when
// the end of the stream did not come in time.
bool PlayDirect(IBaseFilter* splitter, const std::string& path) {
    IFileSourceFilter* src = nullptr;
    splitter->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&src));
    const HRESULT hr = src->Load(Wide(path).c_str(), nullptr);
    src->Release();
    if (FAILED(hr)) return true;
    testsupport::RecordingSink* sink = testsupport::RecordingSink::Create();
    IPin* out = nullptr;
    bool ended = true;
    if (SUCCEEDED(splitter->FindPin(u"Subtitle", &out)) &&
        SUCCEEDED(out->Connect(sink->Input(), nullptr))) {
        sink->Pause();
        splitter->Pause();
        ended = sink->WaitForEndOfStream(1, 10000);
        sink->Stop();
        splitter->Stop();
        out->Disconnect();
        sink->Input()->Disconnect();
    }
    if (out) out->Release();
    sink->Release();
    return ended;
}

TEST_F(SplitterGraph, CutAndFlippedFilesEndTheStream) {
    const std::string media = testsupport::MediaPath("subtitle", "");
    const char* files[] = {"en/UTF-8/a.srt", "en/UTF-16LE/a.ass", "zh_CN/GB2312/a.smi",
                           "zh_TW/BIG5/a.ssa", "en/UTF-8/a.lrc"};
    std::mt19937 rng(29);
    int n = 0;
    for (const char* f : files) {
        const std::string bytes = ReadAllBytes(media + "/" + f);
        ASSERT_FALSE(bytes.empty()) << f;
        const std::string ext = std::string(f).substr(std::string(f).rfind('.'));
        for (int variant = 0; variant < 8; ++variant) {
            std::string v = bytes;
            if (variant < 4) {
                v.resize(bytes.size() * size_t(variant + 1) / 5);
            } else {
                for (int k = 0; k < 12; ++k) v[rng() % v.size()] ^= char(1u << (rng() % 8));
            }
            const std::string path = WriteFile(dir, "c" + std::to_string(n++) + ext, v);
            IBaseFilter* s = NewSplitter();
            ASSERT_NE(s, nullptr);
            EXPECT_TRUE(PlayDirect(s, path)) << f << " variant " << variant;
            EXPECT_EQ(0u, s->Release());
        }
    }
}

}  // namespace
