// The built library as callers load it: by file name, exports by name, the
// codec map file beside it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "media_util.h"
#include "testsupport/media.h"

namespace {

using namespace avtest;

const GUID kMpeg2 = {0xE06D8026, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
const GUID kH264 = {0x34363248, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const GUID kAc3 = {0xE06D802C, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};

// Each test loads the library afresh and looks its functions up by name, so a missing export shows
// as a null pointer at run time and not as a link error.
class ExportsTest : public ::testing::Test {
protected:
    void* module_ = nullptr;
    void SetUp() override {
        // RTLD_NOW resolves the symbols at once, so an unresolved function fails here and not in
        // the middle of a test. RTLD_LOCAL keeps the library's symbols out of later lookups by
        // other modules.
        module_ = dlopen(testsupport::ModulePath("Avcore.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module_, nullptr) << dlerror();
    }
    void TearDown() override {
        // TearDown runs even after the assertion in SetUp has failed, when there is nothing to
        // close.
        if (module_) dlclose(module_);
    }
    // The cast is unchecked: T has to match the real signature of the named function.
    template <typename T>
    T Export(const char* name) {
        return reinterpret_cast<T>(dlsym(module_, name));
    }
};

// The first lookups run before SetMapFile is called, so they depend on the map the library finds
// by itself.
TEST_F(ExportsTest, CodecMapFromTheLibraryFolder) {
    auto check = Export<PFN_CheckMediaType>("CheckMediaType");
    auto setMap = Export<PFN_SetMapFile>("SetMapFile");
    ASSERT_NE(check, nullptr);
    ASSERT_NE(setMap, nullptr);
    EXPECT_NE(Export<void*>("CreateAVDecoder"), nullptr);
    EXPECT_NE(Export<void*>("CreateAVEncoder"), nullptr);
    EXPECT_NE(Export<void*>("CreateVQImage"), nullptr);
    EXPECT_EQ(Export<void*>("_ZN6avcore11TheCodecMapEv"), nullptr);  // internals stay hidden

    EXPECT_EQ(check(MEDIASUBTYPE_MP42Video), 1);
    EXPECT_EQ(check(kMpeg2), AV_CODEC_ID_MPEG2VIDEO);
    EXPECT_EQ(check(kH264), AV_CODEC_ID_H264);
    EXPECT_EQ(check(kAc3), AV_CODEC_ID_AC3);
    EXPECT_EQ(check(GUID{}), 0);
    // Neither an absent path nor one of 1000 characters may cost the map already in use, which the
    // lookup after them confirms.
    setMap("/nowhere/tesselcodec");
    setMap(std::string(1000, 'x').c_str());
    EXPECT_EQ(check(kMpeg2), AV_CODEC_ID_MPEG2VIDEO);
}

TEST_F(ExportsTest, DecoderChosenThroughTheMap) {
    auto create = Export<PFN_CreateAVDecoder>("CreateAVDecoder");
    ASSERT_NE(create, nullptr);
    IVQDecoder* decoder = nullptr;
    ASSERT_EQ(create(&decoder), 0);
    // The whole file goes in as a single input below, so the parser has to cut it into frames.
    decoder->SetParameter(VQ_PARAM_USE_PARSER, nullptr, 0);
    VQDecoderFormat format{};
    // No codec number is set here, unlike in OpenDecoder, so the subtype alone has to lead to the
    // MPEG-2 decoder.
    format.subtype = kMpeg2;
    format.sink = CollectFrame;
    ASSERT_EQ(decoder->SetFormat(&format), 0);
    Collected out{};
    out.deliver = 1;
    const std::vector<uint8_t> bytes = ReadBytes(MediaPath("mpeg2.m2v"));
    Decode(decoder, bytes.data(), bytes.size(), 0, &out);
    decoder->Flush(&out);
    decoder->Release();
    EXPECT_EQ(out.hashes, FrameMd5(MediaPath("mpeg2.m2v.framemd5")));
}

}  // namespace
