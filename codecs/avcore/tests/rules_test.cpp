// The pure rules: frame times, aspect ratios, encoder settings, image sizes.
#include <gtest/gtest.h>

#include "frame_time.h"
#include "ratio.h"
#include "vq_encoder.h"
#include "vq_image.h"

namespace {

using namespace avcore;

// Builds the plain case with both trailing flags off. pts counts in units of num/den, while packet
// is the fallback time in 100-ns units.
FrameTimes Times(int64_t pts, int64_t packet, int num, int den) {
    return FrameTimes{pts, packet, num, den, false, false};
}

// Frame n at 1/25 lies n * 400000 units after the first input time. Noting each result sets the
// floor for the next call.
TEST(FrameTime, RebasesOnTheFirstInputTime) {
    TimeState s;
    s.firstInput = 5000000;
    for (int n = 0; n < 4; ++n) {
        int64_t t = UpdatePTS(Times(n, kUnsetTime, 1, 25), s);
        EXPECT_EQ(t, 5000000 + n * 400000) << n;
        NoteOutputTime(t, s);
    }
    EXPECT_EQ(s.firstFrame, 0);
}

// With these time bases the frame's own number, 7, is ignored and the packet's time is used.
TEST(FrameTime, FallbackWhenTheTimeBaseIsNoFraction) {
    struct Case {
        int num, den;
    };
    for (Case c : {Case{1, 1}, Case{0, 25}, Case{3, 4}}) {
        TimeState s;
        s.frameDuration = 400000;
        s.firstInput = 0;
        EXPECT_EQ(UpdatePTS(Times(7, 1000000, c.num, c.den), s), 1000000);
        // The last output stays at 2000000 through the next calls, since UpdatePTS alone doesn't
        // record its result. An earlier time becomes 2000000 + 400000, and a missing one gives -1.
        s.lastOutput = 2000000;
        EXPECT_EQ(UpdatePTS(Times(7, 1000000, c.num, c.den), s),
                  2400000);  // below the last: moved on
        EXPECT_EQ(UpdatePTS(Times(7, 2000000, c.num, c.den), s), 2000000);  // equal: kept
        EXPECT_EQ(UpdatePTS(Times(7, kUnsetTime, c.num, c.den), s), -1);
    }
}

// Unlike the fallback, the main rule also moves on a time equal to the last one.
TEST(FrameTime, MainRuleKeepsTimesIncreasing) {
    TimeState s;
    s.firstInput = 0;
    s.lastOutput = 800000;
    EXPECT_EQ(UpdatePTS(Times(2, kUnsetTime, 1, 25), s), 800000);  // equal, duration 0: stays
    s.frameDuration = 400000;
    // With the first frame at 0, frame 2 lands on 800000, exactly the last output, and is pushed
    // one duration further.
    s.firstFrame = 0;
    EXPECT_EQ(UpdatePTS(Times(2, kUnsetTime, 1, 25), s), 1200000);
    // The packet's time, 300, is below the last output, so the fallback gives 800000 + 400000 as
    // well.
    EXPECT_EQ(UpdatePTS(Times(kUnsetTime, 300, 1, 25), s), 1200000);  // no time: fallback
}

// The time is cut down to a whole number of frame durations: 3 * 333333 = 999999 holds two of
// 333667, so the result is 1000 + 667334 = 668334. Without B-frames the packet's time, 42, is
// returned unchanged.
TEST(FrameTime, H263UsesTheFrameDuration) {
    TimeState s;
    s.firstInput = 1000;
    s.frameDuration = 333667;
    FrameTimes f{3, 42, 1, 30, true, true};
    s.firstFrame = 0;
    EXPECT_EQ(UpdatePTS(f, s), 1000 + 3 * 333333 / 333667 * 333667);
    f.hasBFrames = false;
    EXPECT_EQ(UpdatePTS(f, s), 42);
}

// Rescaling, rebasing and adding the duration would each leave the 64-bit range with these values,
// so the result has to stop at INT64_MAX.
TEST(FrameTime, HostileTimesDoNotOverflow) {
    TimeState s;
    s.firstInput = INT64_MAX - 5;
    s.firstFrame = INT64_MIN + 1;
    EXPECT_EQ(UpdatePTS(Times(INT64_MAX, 0, 1, 25), s), INT64_MAX);
    s.lastOutput = INT64_MAX;
    s.frameDuration = INT64_MAX;
    EXPECT_EQ(UpdatePTS(Times(INT64_MAX, 0, 1, 25), s), INT64_MAX);
}

// The first argument wins over the others. Without it, rebasing needs the second argument and a
// picture type other than 4.
TEST(FrameTime, SourceOfTheTime) {
    EXPECT_EQ(ChooseTimeSource(true, true, 1), TimeSource::FramePts);
    EXPECT_EQ(ChooseTimeSource(false, true, 3), TimeSource::Rebased);
    EXPECT_EQ(ChooseTimeSource(false, true, 4), TimeSource::Queue);  // S picture
    EXPECT_EQ(ChooseTimeSource(false, false, 1), TimeSource::Queue);
}

// A time of -1 means none was found, so the last output advances by the frame duration instead:
// 100 + 10 = 110.
TEST(FrameTime, OutputTimeWithoutFrameTime) {
    TimeState s;
    NoteOutputTime(-1, s);
    EXPECT_EQ(s.lastOutput, kUnsetTime);  // no duration: still unset
    s.frameDuration = 10;
    NoteOutputTime(100, s);
    NoteOutputTime(-1, s);
    EXPECT_EQ(s.lastOutput, 110);
}

// A zero side is left alone, so 0:5 stays 0:5. The last pair has no common factor and sits at the
// top of the 32-bit range.
TEST(Ratio, Reduces) {
    struct Case {
        int64_t a, b, x, y;
    };
    for (Case c : {Case{11520, 8640, 4, 3}, Case{1920, 1080, 16, 9}, Case{7, 5, 7, 5},
                   Case{0, 5, 0, 5}, Case{2147483646, 2147483647, 2147483646, 2147483647}}) {
        // Works in place, on the loop's own copy of the case.
        ReduceRatio(c.a, c.b);
        EXPECT_EQ(c.a, c.x);
        EXPECT_EQ(c.b, c.y);
    }
}

// The other fields stay zero, so tests that depend on profile, frame rate or bit rate set them
// afterwards.
VQEncoderFormat Format(int codec, int w, int h, int ax, int ay) {
    VQEncoderFormat f{};
    f.codecId = codec, f.width = w, f.height = h, f.aspectX = ax, f.aspectY = ay;
    return f;
}

// The picture's aspect is divided by its size ratio: 4 * 576 over 3 * 720 is 2304/2160, or 16/15.
// A zero aspectY counts as 1, so 4 * 480 over 640 gives 3/1.
TEST(EncoderRules, SampleAspect) {
    struct Case {
        int w, h, ax, ay, num, den;
    };
    for (Case c : {Case{720, 576, 4, 3, 16, 15}, Case{720, 576, 16, 9, 64, 45},
                   Case{640, 480, 4, 0, 3, 1}}) {
        AVRational r = SampleAspect(Format(AV_CODEC_ID_MPEG4, c.w, c.h, c.ax, c.ay));
        EXPECT_EQ(r.num, c.num);
        EXPECT_EQ(r.den, c.den);
    }
}

// The number is time * rate / 10000000, rounded down, so one unit short of a frame still belongs
// to the frame before. A rate of 0 gives frame 0.
TEST(EncoderRules, FrameNumber) {
    EXPECT_EQ(FrameNumber(400000, 25), 1);
    EXPECT_EQ(FrameNumber(399999, 25), 0);
    EXPECT_EQ(FrameNumber(4000000, 25), 10);
    EXPECT_EQ(FrameNumber(400000, 0), 0);
}

// Flags and the named option are chosen together by the profile. An unlisted profile such as 9
// sets neither, and MPEG-4 gets nothing even with a profile that H263P honours.
TEST(EncoderRules, OptionsByProfile) {
    struct Case {
        int codec, profile, flags;
        const char* option;
    };
    const int pred = AV_CODEC_FLAG_AC_PRED | AV_CODEC_FLAG_LOOP_FILTER;
    const Case cases[] = {
        {AV_CODEC_ID_H263P, 1, pred, nullptr},
        {AV_CODEC_ID_H263P, 2, AV_CODEC_FLAG_4MV, "umv"},
        {AV_CODEC_ID_H263P, 3, pred, "structured_slices"},
        {AV_CODEC_ID_FLV1, 4, pred, "structured_slices"},
        {AV_CODEC_ID_H263, 5, pred | AV_CODEC_FLAG_4MV, "umv"},
        {AV_CODEC_ID_H263, 9, 0, nullptr},
        {AV_CODEC_ID_MPEG4, 1, 0, nullptr},  // not of the family
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        VQEncoderFormat f = Format(c.codec, 352, 288, 4, 3);
        f.profile = c.profile;
        EncoderOptions o = OptionsFor(f);
        EXPECT_EQ(o.flags, c.flags);
        ASSERT_EQ(o.count, c.option ? 1 : 0);
        if (c.option) {
            EXPECT_STREQ(o.names[0], c.option);
        }
    }
}

// Profile 2 counts twice here: it brings in umv as it does for H.263, and it's also passed on as
// the ProRes profile. Profile 7 leads to neither, which leaves one option.
TEST(EncoderRules, ProresTakesTheFamilyOptionsToo) {
    VQEncoderFormat f = Format(AV_CODEC_ID_PRORES, 1920, 1080, 16, 9);
    f.frameRate = 25, f.bitRate = 100000000, f.profile = 2;
    EncoderOptions o = OptionsFor(f);
    ASSERT_EQ(o.count, 3);
    EXPECT_STREQ(o.names[0], "umv");
    EXPECT_STREQ(o.names[1], "profile");
    EXPECT_EQ(o.values[1], "2");
    f.profile = 7;  // no profile option
    EXPECT_EQ(OptionsFor(f).count, 1);
}

// Bits per frame are shared among whole macroblocks: 1920x1080 has 120 * 67 = 8040, and 100000000
// / 25 / 8040 gives 497. Results are held between 128 and 8192, and a zero frame rate or a picture
// without a whole macroblock gives 128.
TEST(EncoderRules, ProresBitsPerMacroblock) {
    struct Case {
        int w, h, rate, bitrate;
        const char* expected;
    };
    const Case cases[] = {
        {1920, 1080, 25, 100000000, "497"}, {1920, 1080, 0, 100000000, "128"},
        {1920, 1080, 25, 1000000, "128"},   {16, 16, 1, 2000000000, "8192"},
        {8, 8, 25, 1000000, "128"},  // below one macroblock
    };
    for (const Case& c : cases) {
        VQEncoderFormat f = Format(AV_CODEC_ID_PRORES, c.w, c.h, 16, 9);
        f.frameRate = c.rate, f.bitRate = c.bitrate, f.profile = 0;
        EncoderOptions o = OptionsFor(f);
        ASSERT_EQ(o.count, 2);
        EXPECT_STREQ(o.names[0], "profile");
        EXPECT_EQ(o.values[0], "0");
        EXPECT_EQ(o.values[1], c.expected);
    }
}

// A derived height is made even by rounding down: a square picture at width 101 would be 101 high
// and becomes 100. When both sizes are given they're used even if they change the shape, as
// 320x200 does here.
TEST(ImageRules, ChosenSize) {
    struct Case {
        int pw, ph, ww, wh, w, h;
    };
    for (Case c : {Case{1920, 1080, 320, -1, 320, 180}, Case{100, 100, 101, -1, 101, 100},
                   Case{1920, 1080, 0, 50, 1920, 1080}, Case{1920, 1080, 320, 0, 1920, 1080},
                   Case{1920, 1080, 320, 200, 320, 200}}) {
        int w = 0, h = 0;
        ChooseImageSize(c.pw, c.ph, c.ww, c.wh, &w, &h);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
    }
}

}  // namespace
