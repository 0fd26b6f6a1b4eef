// RenderFile through the real graph manager, bridge and stand-ins: the
// audio renderer's WAV holds what ffmpeg decodes; the video renderer's
// frame log holds ffmpeg's pictures.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dshow/control.h"
#include "test_media.h"
#include "testsupport/host_root_test.h"
#include "testsupport/registered_host.h"

namespace {

using outside_test::MediaPath;
using outside_test::ReadBytes;

// The data chunk of a RIFF/WAVE file; empty when there is none.
std::vector<uint8_t> WaveData(const std::vector<uint8_t>& file) {
    size_t at = 12;
    while (file.size() >= 12 && at + 8 <= file.size()) {
        const uint32_t size = file[at + 4] | (file[at + 5] << 8) | (file[at + 6] << 16) |
                              (static_cast<uint32_t>(file[at + 7]) << 24);
        if (std::memcmp(&file[at], "data", 4) == 0) {
            const size_t n = std::min<size_t>(size, file.size() - at - 8);
            return std::vector<uint8_t>(file.begin() + static_cast<ptrdiff_t>(at + 8),
                                        file.begin() + static_cast<ptrdiff_t>(at + 8 + n));
        }
        at += 8 + static_cast<size_t>(size) + (size & 1);
    }
    return {};
}

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The first completion or abort event within the limit; 0 when none came.
LONG WaitForEnd(IMediaEvent* events, int limitMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (std::chrono::steady_clock::now() < until) {
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        if (events->GetEvent(&code, &p1, &p2, 50) != S_OK) continue;
        events->FreeEventParams(code, p1, p2);
        if (code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT) return code;
    }
    return 0;
}

class RenderFile : public testsupport::HostRootTest {
protected:
    void SetUp() override {
        HostRootTest::SetUp();
        wav_ = root + "/out.wav";
        frames_ = root + "/frames.txt";
        setenv("RAVO_AUDIO_WAV", wav_.c_str(), 1);
        setenv("RAVO_VMR_FRAMELOG", frames_.c_str(), 1);
        setenv("RAVO_AUDIO_CLOCKLESS", "1", 1);
        ASSERT_EQ(S_OK, host_.Setup({}, {"host_dshow_filters.so", "outside_splitters.so",
                                         "outside_decoders.so"}));
        ASSERT_EQ(S_OK, host_.CreateGraph(&graph_));
    }
    void TearDown() override {
        if (graph_) graph_->Release();
        unsetenv("RAVO_AUDIO_WAV");
        unsetenv("RAVO_AUDIO_CLOCKLESS");
        unsetenv("RAVO_VMR_FRAMELOG");
    }

    // Renders and plays the file to its end; the renderer's sound.
    std::vector<uint8_t> PlayToEnd(const std::string& file) {
        const std::u16string path = Wide(MediaPath(file));
        EXPECT_EQ(S_OK, graph_->RenderFile(path.c_str(), nullptr));
        IMediaControl* control = nullptr;
        IMediaEvent* events = nullptr;
        graph_->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
        graph_->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
        EXPECT_TRUE(control && events);
        if (!control || !events) return {};
        IMediaFilter* filter = nullptr;
        graph_->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&filter));
        if (filter) {
            filter->SetSyncSource(nullptr);  // every picture at once, none late
            filter->Release();
        }
        EXPECT_TRUE(SUCCEEDED(control->Run()));
        EXPECT_EQ(EC_COMPLETE, WaitForEnd(events, 20000));
        control->Stop();
        events->Release();
        control->Release();
        graph_->Release();  // the renderer closes its WAV
        graph_ = nullptr;
        return WaveData(ReadBytes(wav_));
    }

    testsupport::RegisteredHost host_;
    IGraphBuilder* graph_ = nullptr;
    std::string wav_;
    std::string frames_;
};

TEST_F(RenderFile, AudioClipsSoundAsFfmpegDecodesThem) {
    for (const char* file : {"tone.mp3", "tone.wav"}) {
        SCOPED_TRACE(file);
        if (!graph_) {
            ASSERT_EQ(S_OK, host_.CreateGraph(&graph_));
        }
        const auto expected = ReadBytes(MediaPath(std::string(file) + ".s16"));
        const auto sound = PlayToEnd(file);
        EXPECT_EQ(expected.size(), sound.size());
        EXPECT_TRUE(expected == sound);
    }
}

#ifdef OUTSIDE_TEST_VIDEO_RENDERER
TEST_F(RenderFile, VideoClipsShowFfmpegsPicturesAndSound) {
    for (const char* file : {"h264_aac.mp4", "mpeg4_vorbis.mkv"}) {
        SCOPED_TRACE(file);
        if (!graph_) {
            ASSERT_EQ(S_OK, host_.CreateGraph(&graph_));
        }
        std::remove(frames_.c_str());
        const auto expected = ReadBytes(MediaPath(std::string(file) + ".s16"));
        const auto sound = PlayToEnd(file);
        EXPECT_TRUE(expected == sound);
        using outside_test::LastFields;
        using outside_test::ReadText;
        EXPECT_EQ(LastFields(ReadText(MediaPath(std::string(file) + ".framemd5"))),
                  LastFields(ReadText(frames_)));
    }
}
#endif

}  // namespace
