// The graph dump compared with golden files, object addresses normalised.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "graph_fixture.h"
#include "typed_filter.h"
#include "testsupport/bytes.h"

namespace {

RAVO_DEFINE_GUID(kCoded, 0x7E570001, 0, 0x10, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71);
RAVO_DEFINE_GUID(kRaw, 0x7E570002, 0, 0x10, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71);
RAVO_DEFINE_GUID(CLSID_DumpFilter, 0x7E57D001, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11);

// Builds a format block from fixed numbers, so the dump text is the same on each run. The extra
// bytes after the header hold 0xAB, which makes them easy to tell from the zeroed header fields.
std::vector<BYTE> VideoInfoBlock(size_t extra) {
    VIDEOINFOHEADER v = {};
    v.rcSource = {0, 0, 320, 240};
    v.rcTarget = {0, 0, 320, 240};
    v.dwBitRate = 1000000;
    // Counted in units of 100 ns: 400000 is 40 ms a frame, or 25 frames a second.
    v.AvgTimePerFrame = 400000;
    v.bmiHeader.biSize = 40;
    v.bmiHeader.biWidth = 320;
    v.bmiHeader.biHeight = 240;
    v.bmiHeader.biPlanes = 1;
    v.bmiHeader.biBitCount = 24;
    v.bmiHeader.biCompression = 0x34363248;
    std::vector<BYTE> block(sizeof(v) + extra, 0xAB);
    std::memcpy(block.data(), &v, sizeof(v));
    return block;
}

std::vector<BYTE> WaveBlock() {
    // The derived fields agree with the others: 2 channels of 16 bits make a block of 4 bytes, and
    // 44100 blocks of 4 bytes make 176400 bytes a second.
    WAVEFORMATEX w = {1, 2, 44100, 176400, 4, 16, 0};
    std::vector<BYTE> block(sizeof(w));
    std::memcpy(block.data(), &w, sizeof(w));
    return block;
}

std::string ReadAll(const std::string& path) { return testsupport::ReadText(path); }

// Replaces each object address with a fixed word, since addresses differ from run to run. For
// example, "0x7f0012345678>" has 12 digits and a closing '>', so it becomes "0xADDR>", while
// "0x7e570001<" has only 8 digits and stays as it is.
std::string Normalise(const std::string& text) {
    // Addresses (0x and 9 or more hex digits) end a tag or a name field; GUID
    // parts are followed by '<'.
    auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        if (text.compare(i, 2, "0x") == 0) {
            size_t end = i + 2;
            while (end < text.size() && isHex(text[end])) ++end;
            if (end - i - 2 >= 9 && end < text.size() &&
                (text[end] == '>' || text[end] == ']' || text[end] == ':')) {
                out += "0xADDR";
                // Moves to the closing character, not past it, so the next turn copies it and the
                // layout of the text is kept.
                i = end;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

class GraphDumpTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both modules must be loaded, but only the engine is added to the ledger, as the filters
        // here are made directly by TypedFilter.
        ASSERT_TRUE(EngineModule().Loaded() && PartsModule().Loaded());
        ledger.AddModule(&EngineModule());
        ASSERT_EQ(S_OK, ledger.CreateInstance(CLSID_RavoFilterGraph, nullptr, nullptr, 1,
                                              IID_IGraphBuilder, reinterpret_cast<void**>(&graph)));
        ASSERT_EQ(S_OK, graph->QueryInterface(IID_IRavoSaveGraph, reinterpret_cast<void**>(&save)));
        // mkdtemp writes the chosen name into its argument, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/ravo-dump-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        dir = pattern;
    }
    // The graph goes last because its Release must return 0: save, obtained from it, has to be
    // given back before that. The file is removed before the directory, which can only be removed
    // when empty.
    void TearDown() override {
        save->Release();
        for (TypedFilter* f : own) f->Release();
        EXPECT_EQ(0u, graph->Release());
        std::remove((dir + "/graph.txt").c_str());
        std::remove(dir.c_str());
    }
    TypedFilter* Add(std::vector<TypedPinSpec> pins, const char16_t* name) {
        TypedFilter* f = TypedFilter::Create(CLSID_DumpFilter, std::move(pins));
        // The reference from Create stays in own until TearDown, so a test can use the returned
        // pointer for as long as it runs.
        own.push_back(f);
        EXPECT_EQ(S_OK, graph->AddFilter(f, name));
        return f;
    }
    std::string Dump() {
        std::string path = dir + "/graph.txt";
        // Widening char by char is enough because the path is plain ASCII.
        std::u16string wide(path.begin(), path.end());
        EXPECT_EQ(S_OK, save->SaveGraph(wide.c_str()));
        return Normalise(ReadAll(path));
    }
    void ExpectGolden(const char* name) {
        std::string got = Dump();
        std::string path = GRAPH_GOLDEN_DIR;
        path += '/';
        path += name;
        // RAVO_UPDATE_GOLDEN=1 rewrites the file from the current output.
        if (const char* update = std::getenv("RAVO_UPDATE_GOLDEN"); update && *update == '1')
            testsupport::WriteBytes(path, got);
        // Read after the optional rewrite, so an update run compares the new file with the text
        // just written to it.
        std::string golden = ReadAll(path);
        EXPECT_EQ(golden, got) << "update " << name << " only after checking the text";
    }

    FakeLedger ledger;
    IGraphBuilder* graph = nullptr;
    IRavoSaveGraph* save = nullptr;
    std::vector<TypedFilter*> own;
    std::string dir;
};

TEST_F(GraphDumpTest, EmptyGraph) { ExpectGolden("dump_empty.txt"); }

// Two links with different types, kCoded then kRaw, put a video block and a wave block into one
// dump. The spare output is never connected, so the dump also meets an open pin.
TEST_F(GraphDumpTest, ChainWithVideoAndWaveFormats) {
    TypedFilter* src =
        Add({{PINDIR_OUTPUT, kCoded, u"Video", VideoInfoBlock(2), FORMAT_VideoInfo}}, u"Source");
    TypedFilter* dec = Add({{PINDIR_INPUT, kCoded, u"In", {}, GUID_NULL},
                            {PINDIR_OUTPUT, kRaw, u"Out", WaveBlock(), FORMAT_WaveFormatEx},
                            {PINDIR_OUTPUT, kRaw, u"Spare", {}, GUID_NULL}},
                           u"Decoder");
    TypedFilter* ren = Add({{PINDIR_INPUT, kRaw, u"In", {}, GUID_NULL}}, u"Renderer");
    ASSERT_EQ(S_OK, graph->ConnectDirect(src->Pin(0), dec->Pin(0), nullptr));
    ASSERT_EQ(S_OK, graph->ConnectDirect(dec->Pin(1), ren->Pin(0), nullptr));
    ExpectGolden("dump_chain.txt");
}

TEST_F(GraphDumpTest, ShortFormatBlockIsWrittenAsDataOnly) {
    // Three bytes cannot hold a VIDEOINFOHEADER although the format type announces one, so the
    // header fields cannot be read from this block.
    std::vector<BYTE> tiny = {1, 2, 3};
    TypedFilter* src = Add({{PINDIR_OUTPUT, kCoded, u"Out", tiny, FORMAT_VideoInfo}}, u"A");
    TypedFilter* ren = Add({{PINDIR_INPUT, kCoded, u"In", {}, GUID_NULL}}, u"B");
    ASSERT_EQ(S_OK, graph->ConnectDirect(src->Pin(0), ren->Pin(0), nullptr));
    ExpectGolden("dump_short_format.txt");
}

TEST_F(GraphDumpTest, BadPathsAreFailures) {
    EXPECT_EQ(E_POINTER, save->SaveGraph(nullptr));
    // The directory "missing" is never made, so the save has to fail, and the last check shows
    // that no file came of it.
    std::string path = dir + "/missing/graph.txt";
    std::u16string wide(path.begin(), path.end());
    EXPECT_EQ(static_cast<HRESULT>(0x8007007B), save->SaveGraph(wide.c_str()));
    EXPECT_FALSE(std::ifstream(path).good());
}

}  // namespace
