// Picture-in-picture and secondary streams over an out-of-mux sub path, and
// the audio of a browsable slideshow that runs on its own.
#include <gtest/gtest.h>

#include "bdengine/bdnav_test_view.h"
#include "playback_support.h"

using namespace bdtest;

namespace {

enum : uint32_t { kShowVideo = 1u << 31, kShowAudio = 1u << 30 };

EnginePtr Opened(int playlist) {
    EnginePtr e = OpenEngine(MediaDir() + "/bdmv");
    EXPECT_EQ(BDNAV_OpenPlayList(e.get(), static_cast<uint16_t>(playlist)), 0);
    return e;
}

}  // namespace

TEST(Secondary, PictureInPictureOverAnOutOfMuxSubPath) {
    // Playlist 13: secondary video and audio in a 1 s type-5 sub path under a 2 s play item.
    const struct {
        uint32_t shown;
        uint32_t registerAfter;  // bit 30 follows whether the video was bound
        uint8_t audioShown;
        bool pipEnded;
    } cases[] = {
        {kShowVideo | kShowAudio, kShowVideo | kShowAudio | 0x101, 1, true},
        {kShowAudio, 0x101, 0, false},
        {0, 0x101, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        EnginePtr e = Opened(13);
        uint32_t* reg = BDNAV_TestRegisters(e.get());
        reg[14] = (reg[14] & ~0xC00000FFu) | c.shown | 1;
        int64_t t = 0;
        ASSERT_EQ(BDNAV_TimeSearch(e.get(), &t), 0u);
        EXPECT_EQ(reg[14] & 0xC000FFFF, c.registerAfter);
        const Played p = Play(e.get());
        ASSERT_EQ(p.end, kBlockDataOver);
        const BDNAV_Event& first = p.fetches.front().event;
        EXPECT_EQ(first.mask & (kMaskSecondaryVideo | kMaskSecondaryAudio),
                  kMaskSecondaryVideo | kMaskSecondaryAudio);
        EXPECT_EQ(first.secondaryVideo, 1);
        EXPECT_EQ(first.secondaryAudio, 1);
        EXPECT_EQ(first.secondaryAudioDisplay, c.audioShown);
        int started = 0, ended = 0;
        for (const Fetched& f : p.fetches) {
            if (f.event.mask & kMaskPipStarted) {
                ++started;
                EXPECT_EQ(f.event.pipAsync, 0);
            }
            if (!(f.event.mask & kMaskPipEnded)) continue;
            ++ended;
            EXPECT_EQ(f.event.pipEndSecondaryVideo, 1);
            // The sub path ended without a seamless connection: reset everything.
            EXPECT_EQ(f.event.mask & kMaskReset, kMaskReset);
            for (uint8_t flag : f.event.reset) EXPECT_EQ(flag, 1);
        }
        EXPECT_EQ(started, 1);
        EXPECT_EQ(ended, c.pipEnded ? 1 : 0);
    }
}

TEST(Slideshow, AudioStartsAtTheSearchAndRunsOnAcrossPlayItems) {
    // Playlist 14: two 2 s slides over one 3 s audio clip of a type-2 sub path.
    EnginePtr e = Opened(14);
    EXPECT_EQ(BDNAV_TestApplicationType(e.get()), 4u);
    int64_t t = 45000;
    ASSERT_EQ(BDNAV_TimeSearch(e.get(), &t), 0u);
    const Played p = Play(e.get());
    ASSERT_EQ(p.end, kBlockDataOver);
    int64_t last = -1;
    int discontinuities = 0, afterSecondSlide = 0;
    bool second = false;
    for (const Fetched& f : p.fetches) {
        second = second || ((f.event.mask & kMaskPlayItem) && f.event.playItem == 1);
        if (!f.size || f.info.kind != kKindPrimaryAudio || f.info.playlistTime == kBdnavNoTime)
            continue;
        // The audio begins at its own start where the search landed.
        if (last < 0) {
            EXPECT_EQ(f.info.playlistTime, 2 * t);
        }
        EXPECT_GT(f.info.playlistTime, last);
        last = f.info.playlistTime;
        discontinuities += f.info.discontinuity;
        afterSecondSlide += second;
    }
    // The second slide keeps the running audio: no rebind, no discontinuity.
    EXPECT_TRUE(second);
    EXPECT_GT(afterSecondSlide, 0);
    EXPECT_EQ(discontinuities, 1);
}

TEST(Slideshow, MarkPlayTakesTheAudioPosition) {
    EnginePtr e = Opened(14);
    // Entry mark 2 starts the second slide; the time handed in is the audio's position.
    const int64_t position = 54000;
    int64_t t = position;
    ASSERT_EQ(BDNAV_PlayMK(e.get(), kMarkEntry, 2, &t), 0u);
    EXPECT_EQ(t, position);
    const Played p = Play(e.get());
    ASSERT_EQ(p.end, kBlockDataOver);
    for (const Fetched& f : p.fetches) {
        if (!f.size || f.info.kind != kKindPrimaryAudio || f.info.playlistTime == kBdnavNoTime)
            continue;
        EXPECT_EQ(f.info.playlistTime, position);
        return;
    }
    ADD_FAILURE() << "no audio";
}
