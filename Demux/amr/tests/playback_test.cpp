// The control's chain by hand: File Source (Async.) and Speechdemux added by
// CLSID through the manager, the "Audio" pin rendered through the outside
// audio decoder to the Audio Renderer, whose WAV equals what ffmpeg
// decodes. Then corrupted AMR files through the filter, bounded.
#include <gtest/gtest.h>

#include "speech_graph.h"
#include "testsupport/media_compare.h"
#include "testsupport/process.h"
#include "testsupport/render_file_test.h"

namespace {

using namespace speechtest;

class SpeechPlayback : public testsupport::RenderFileTest {
protected:
    void SetUp() override {
        RenderFileTest::SetUp();
        SetUpHost({}, {"host_dshow_filters.so", "Speechdemux.so", "outside_decoders.so"});
    }
    // The control names the splitter by media kind; LPCM gets its layout
    // before the connection.
    std::vector<uint8_t> Play(const std::string& file, const AmrPcmFormat* lpcm) {
        const LONGLONG total = static_cast<LONGLONG>(testsupport::ReadWholeFile(file).size());
        testsupport::ChainSplitter splitter{
            CLSID_VelAmrPcmSplitter,
            lpcm ? u"Velquin PCM Splitter" : u"Velquin AMR Splitter",
            {u"Audio"},
            {}};
        if (lpcm)
            splitter.configure = [lpcm, total](IBaseFilter* f) {
                auto* params = testsupport::QueryAs<IAmrPcmSplitter>(f, IID_IAmrPcmSplitter);
                if (!params) return E_NOINTERFACE;
                HRESULT hr = params->SetMode(kAmrPcmModeLpcm, lpcm, total);
                params->Release();
                return hr;
            };
        const testsupport::PlayedFile played = PlayChain(file, splitter);
        EXPECT_EQ(played.render, S_OK);
        EXPECT_EQ(played.end, EC_COMPLETE);
        return played.pcm;
    }
};

TEST_F(SpeechPlayback, AmrSoundsAsFfmpegDecodesIt) {
    const std::string file = MediaPath("mode7.amr");
    const std::vector<uint8_t> sound = Play(file, nullptr);
    const std::string ref = testsupport::RunCommand("ffmpeg -nostdin -v error -i '" + file +
                                                    "' -f s16le -ar 8000 -ac 1 -");
    EXPECT_EQ(sound.size(), ref.size());
    EXPECT_TRUE(sound == std::vector<uint8_t>(ref.begin(), ref.end()));
}

TEST_F(SpeechPlayback, LpcmSoundsAsTheSwappedInput) {
    const std::string file = MediaPath("s16be_2ch.pcm");
    const AmrPcmFormat stereo{2, 16, 48000};
    const std::vector<uint8_t> sound = Play(file, &stereo);
    std::vector<uint8_t> want = testsupport::ReadWholeFile(file);
    for (size_t i = 0; i + 1 < want.size(); i += 2) std::swap(want[i], want[i + 1]);
    EXPECT_EQ(sound.size(), want.size());
    EXPECT_TRUE(sound == want);
}

class SpeechCorruption : public SpeechGraphTest {};

TEST_F(SpeechCorruption, TruncatedAndFlippedAmrNeverCrashesOrHangs) {
    PlayCorrupted(testsupport::ReadWholeFile(MediaPath("long7.amr")));
}

}  // namespace
