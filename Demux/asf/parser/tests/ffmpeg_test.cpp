// Real files made by ffmpeg: what the parser reads must equal what ffprobe and
// ffmpeg -c copy -f framemd5 report.
//
// Deliberate differences from ffmpeg's framing:
// | detail                 | ffmpeg                              | this parser |
// |------------------------|-------------------------------------|----------------------------------------------|
// | time unit              | 1/1000 s, preroll subtracted        | 100 ns, preroll and segment
// start subtracted | | broadcast files        | presentation times as stored        | relative to
// the first video object; audio    | |                        | | before it is dropped | | audio
// key flag         | every audio packet is a key frame   | always 0 (only video carries the flag) |
// | streams handed out     | all                                 | one video and one audio stream |
#include "asf_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using asftest::LoadReference;
using asftest::MediaPath;
using asftest::RefPacket;
using asftool::Feed;
using asftool::FileDriver;
using asftool::Object;

namespace {

struct MediaCase {
    const char* file;
    bool broadcast;
};

const MediaCase kFiles[] = {
    {"wmv2_wmav2.asf", false},  {"broadcast.asf", true},   {"msmpeg4v2_small.asf", false},
    {"wmav1_audio.asf", false}, {"hd_longgop.asf", false}, {"wmv1_sar.asf", false},
};

std::string Fourcc(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

struct Expected {
    std::vector<RefPacket> video, audio;
};

// The reference reduced to what the parser hands out, in its time base.
Expected Expect(const asftest::Reference& ref, bool broadcast) {
    Expected e;
    int64_t base = 0;
    size_t firstVideo = ref.packets.size();
    for (size_t i = 0; i < ref.packets.size(); ++i)
        if (ref.packets[i].type == 1) {
            firstVideo = i;
            base = ref.packets[i].ptsMs;
            break;
        }
    if (!broadcast) base = 0;
    for (size_t i = 0; i < ref.packets.size(); ++i) {
        RefPacket p = ref.packets[i];
        if (broadcast && p.type == 2 && (i < firstVideo || p.ptsMs < base)) continue;
        p.ptsMs -= base;
        (p.type == 1 ? e.video : e.audio).push_back(p);
    }
    return e;
}

void CompareStream(const std::vector<RefPacket>& ref, const std::vector<const Object*>& got,
                   const char* what) {
    ASSERT_EQ(ref.size(), got.size()) << what << " object count";
    for (size_t i = 0; i < ref.size(); ++i) {
        SCOPED_TRACE(std::string(what) + " object " + std::to_string(i));
        EXPECT_EQ(ref[i].size, got[i]->data.size());
        EXPECT_EQ(ref[i].md5, asftool::Md5Hex(got[i]->data.data(), got[i]->data.size()));
        EXPECT_EQ(ref[i].ptsMs * 10000, got[i]->time);
        EXPECT_EQ(1, got[i]->hasTime);
        if (ref[i].key != (got[i]->key != 0) && got[i]->type == 1) ADD_FAILURE() << "key flag";
    }
}

class AsfFfmpegFiles : public ::testing::TestWithParam<MediaCase> {};

TEST_P(AsfFfmpegFiles, StreamRecordsMatchFfprobe) {
    const std::string path = MediaPath(GetParam().file);
    auto ref = LoadReference(path);
    ASSERT_FALSE(ref.streams.empty());
    FileDriver d;
    ASSERT_TRUE(d.Open(path, Feed::Pull));
    ASSERT_EQ(0, d.ParseHeader());
    AsfParserOps* ops = d.Ops();
    for (const auto& s : ref.streams) {
        if (s.type == 1) {
            AsfVideoInfo* v = nullptr;
            ASSERT_EQ(0, ops->GetVideoInfo(ops, &v));
            EXPECT_EQ(Fourcc(s.tag), Fourcc(v->biCompression));
            EXPECT_EQ(s.width, v->biWidth);
            EXPECT_EQ(s.height, v->biHeight);
            EXPECT_EQ(static_cast<uint32_t>(s.width), v->encodedWidth);
            if (s.sarNum && s.sarDen) {
                EXPECT_EQ(s.sarNum, v->aspectRatioX);
                EXPECT_EQ(s.sarDen, v->aspectRatioY);
            }
            EXPECT_EQ(s.extradataMd5.empty() ? std::string() : s.extradataMd5,
                      v->codecDataLength ? asftool::Md5Hex(v->codecData, v->codecDataLength)
                                         : std::string());
            ops->FreeVideoInfo(ops, &v);
            EXPECT_EQ(nullptr, v);
        } else if (s.type == 2) {
            AsfAudioInfo* a = nullptr;
            ASSERT_EQ(0, ops->GetAudioInfo(ops, &a));
            EXPECT_EQ(s.tag, a->formatTag);
            EXPECT_EQ(static_cast<uint32_t>(s.sampleRate), a->samplesPerSec);
            EXPECT_EQ(s.channels, a->channels);
            EXPECT_EQ(s.extradataMd5, a->codecDataLength
                                          ? asftool::Md5Hex(a->codecData, a->codecDataLength)
                                          : std::string());
            ops->FreeAudioInfo(ops, &a);
        }
    }
    bool hasVideo =
        std::any_of(ref.streams.begin(), ref.streams.end(), [](auto& s) { return s.type == 1; });
    EXPECT_EQ(hasVideo ? 1 : 0, ops->IsNotAudioOnly(ops));
    EXPECT_EQ(GetParam().broadcast ? 1 : 0, ops->IsNotSeekable(ops));
}

TEST_P(AsfFfmpegFiles, DeliveredObjectsMatchFfmpegInEveryFeed) {
    const std::string path = MediaPath(GetParam().file);
    const Expected want = Expect(LoadReference(path), GetParam().broadcast);
    for (Feed feed : {Feed::Pull, Feed::Mapped, Feed::Push}) {
        SCOPED_TRACE("feed " + std::to_string(static_cast<int>(feed)));
        FileDriver d;
        ASSERT_TRUE(d.Open(path, feed));
        ASSERT_EQ(0, d.ParseHeader());
        d.Ops()->SetStopTime(d.Ops(), 0xFFFFFFFFu, 0x7FFFFFFF);
        auto objects = asftest::RunAll(d);
        std::vector<const Object*> video, audio;
        for (const auto& o : objects) (o.type == 1 ? video : audio).push_back(&o);
        CompareStream(want.video, video, "video");
        CompareStream(want.audio, audio, "audio");
    }
}

INSTANTIATE_TEST_SUITE_P(Files, AsfFfmpegFiles, ::testing::ValuesIn(kFiles), [](const auto& info) {
    std::string n = info.param.file;
    return n.substr(0, n.find('.'));
});

// ---- seeking ----

struct SeekCase {
    const char* file;
    std::vector<int64_t> targetsMs;
};

class AsfSeekFiles : public ::testing::TestWithParam<SeekCase> {};

// Opens the file, seeks to t and returns the objects delivered from there.
std::vector<Object> SeekAndRun(FileDriver& d, int64_t* t, uint32_t maxCalls = 0) {
    d.Ops()->SetStopTime(d.Ops(), 0xFFFFFFFFu, 0x7FFFFFFF);
    int atEnd = -1;
    EXPECT_EQ(0, d.Seek(t, &atEnd));
    EXPECT_EQ(0, atEnd);
    return asftest::RunAll(d, maxCalls);
}

TEST_P(AsfSeekFiles, VideoSeeksLandOnFfprobeKeyFrames) {
    const std::string path = MediaPath(GetParam().file);
    const Expected want = Expect(LoadReference(path), false);
    ASSERT_FALSE(want.video.empty());
    for (int64_t ms : GetParam().targetsMs) {
        SCOPED_TRACE("target " + std::to_string(ms) + " ms");
        FileDriver d;
        ASSERT_TRUE(d.Open(path, Feed::Pull));
        ASSERT_EQ(0, d.ParseHeader());
        int64_t start = ms * 10000;
        auto objects = SeekAndRun(d, &start);
        // The key frame at or before the target, as ffprobe flags them.
        size_t key = 0;
        for (size_t i = 0; i < want.video.size(); ++i)
            if (want.video[i].key && want.video[i].ptsMs <= ms) key = i;
        auto first = std::find_if(objects.begin(), objects.end(),
                                  [](const Object& o) { return o.type == 1; });
        ASSERT_NE(first, objects.end());
        EXPECT_EQ(1, first->key);
        EXPECT_EQ(want.video[key].ptsMs * 10000, first->time + start);
        // From there on the video objects are ffmpeg's, in order.
        size_t i = key;
        for (auto it = first; it != objects.end() && i < want.video.size(); ++it) {
            if (it->type != 1) continue;
            ASSERT_EQ(want.video[i].md5, asftool::Md5Hex(it->data.data(), it->data.size()))
                << "object " << i;
            ++i;
        }
        EXPECT_EQ(want.video.size(), i);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, AsfSeekFiles,
                         ::testing::Values(SeekCase{"wmv2_wmav2.asf",
                                                    {0, 1300, 2500, 3999, 4000, 7500}},
                                           SeekCase{"hd_longgop.asf", {0, 2000, 3900, 4100, 5900}},
                                           SeekCase{"msmpeg4v2_small.asf", {0, 1000, 2100, 3960}}),
                         [](const auto& info) {
                             std::string n = info.param.file;
                             return n.substr(0, n.find('.'));
                         });

TEST(AsfSeek, AudioOnlySeekResumesAtTheTarget) {
    const std::string path = MediaPath("wmav1_audio.asf");
    const Expected want = Expect(LoadReference(path), false);
    for (int64_t ms : {0, 1000, 2345, 5000}) {
        SCOPED_TRACE("target " + std::to_string(ms));
        FileDriver d;
        ASSERT_TRUE(d.Open(path, Feed::Pull));
        ASSERT_EQ(0, d.ParseHeader());
        int64_t start = ms * 10000;
        auto objects = SeekAndRun(d, &start);
        EXPECT_EQ(ms * 10000, start);  // the segment starts at the target itself
        ASSERT_FALSE(objects.empty());
        // Objects before the target come out with negative times and are
        // dropped: delivery resumes at the first object at or after it.
        auto at = std::find_if(want.audio.begin(), want.audio.end(),
                               [&](const RefPacket& p) { return p.ptsMs >= ms; });
        ASSERT_NE(at, want.audio.end());
        EXPECT_EQ(at->ptsMs * 10000, objects[0].time + start);
        EXPECT_EQ(at->md5, asftool::Md5Hex(objects[0].data.data(), objects[0].data.size()));
        EXPECT_EQ(static_cast<size_t>(want.audio.end() - at), objects.size());
    }
}

TEST(AsfSeek, ExactSeekKeepsTheTargetAsSegmentStart) {
    FileDriver d;
    ASSERT_TRUE(d.Open(MediaPath("wmv2_wmav2.asf"), Feed::Pull));
    ASSERT_EQ(0, d.ParseHeader());
    ASSERT_EQ(0, d.Ops()->SetExactSeek(d.Ops(), 1));
    int64_t t = 2500 * 10000;
    auto objects = SeekAndRun(d, &t, 4);
    EXPECT_EQ(2500 * 10000, t);
    ASSERT_FALSE(objects.empty());
}

TEST(AsfSeek, SeekAtOrPastTheDurationReportsTheEnd) {
    FileDriver d;
    ASSERT_TRUE(d.Open(MediaPath("wmv2_wmav2.asf"), Feed::Pull));
    ASSERT_EQ(0, d.ParseHeader());
    int64_t t = 3600LL * 10000000;
    int atEnd = 0;
    ASSERT_EQ(0, d.Seek(&t, &atEnd));
    EXPECT_EQ(1, atEnd);
    EXPECT_EQ(3600LL * 10000000, t);
    std::vector<Object> objects;
    EXPECT_EQ(3, d.Run([&](const Object& o) { objects.push_back(o); }));
    EXPECT_TRUE(objects.empty());
}

TEST(AsfSeek, BroadcastFileRefusesToSeek) {
    FileDriver d;
    ASSERT_TRUE(d.Open(MediaPath("broadcast.asf"), Feed::Pull));
    ASSERT_EQ(0, d.ParseHeader());
    EXPECT_EQ(1, d.Ops()->IsNotSeekable(d.Ops()));
    int64_t t = 10000000;
    int atEnd = 0;
    EXPECT_EQ(-10, d.Seek(&t, &atEnd));
}

TEST(AsfProbe, StreamingVariantIsRefused) {
    FileDriver d;
    ASSERT_TRUE(d.Open(MediaPath("asf_stream.asf"), Feed::Pull));
    EXPECT_EQ(-10, d.ParseHeader());
    uint32_t consumed = 0;
    uint8_t buf[64] = {};
    EXPECT_EQ(-10, d.Ops()->Process(d.Ops(), buf, sizeof buf, &consumed));
}

}  // namespace

namespace {

struct RateCase {
    double rate;
    int mode;
};

class AsfRateModes : public ::testing::TestWithParam<RateCase> {};

// Mode 2 hands out all video and no audio; mode 3 only key frames, on a clock
// divided by the rate.
TEST_P(AsfRateModes, DeliverWhatTheModeAllows) {
    const std::string path = MediaPath("wmv2_wmav2.asf");
    const Expected want = Expect(LoadReference(path), false);
    FileDriver d;
    ASSERT_TRUE(d.Open(path, Feed::Pull));
    ASSERT_EQ(0, d.ParseHeader());
    AsfParserOps* ops = d.Ops();
    ops->SetStopTime(ops, 0xFFFFFFFFu, 0x7FFFFFFF);
    ASSERT_EQ(0, ops->SetRate(ops, GetParam().rate, GetParam().mode, 0));
    auto objects = asftest::RunAll(d);
    std::vector<RefPacket> expected;
    for (const auto& p : want.video)
        if (GetParam().mode != 3 || p.key) expected.push_back(p);
    ASSERT_EQ(expected.size(), objects.size());
    for (size_t i = 0; i < objects.size(); ++i) {
        EXPECT_EQ(1, objects[i].type);
        EXPECT_EQ(expected[i].md5, asftool::Md5Hex(objects[i].data.data(), objects[i].data.size()));
        int64_t t = expected[i].ptsMs * 10000;
        EXPECT_EQ(GetParam().mode == 3
                      ? static_cast<int64_t>(static_cast<double>(t) / GetParam().rate)
                      : t,
                  objects[i].time);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, AsfRateModes,
                         ::testing::Values(RateCase{2.0, 2}, RateCase{2.0, 3}, RateCase{4.0, 3}));

}  // namespace

namespace {

struct ReverseCase {
    const char* file;
    int64_t fromMs;
};

class AsfReverse : public ::testing::TestWithParam<ReverseCase> {};

TEST_P(AsfReverse, KeyFramesComeBackwardsFromTheSeekPoint) {
    const std::string path = MediaPath(GetParam().file);
    const int64_t fromMs = GetParam().fromMs;
    const Expected want = Expect(LoadReference(path), false);
    FileDriver d;
    ASSERT_TRUE(d.Open(path, Feed::Pull));
    ASSERT_EQ(0, d.ParseHeader());
    AsfParserOps* ops = d.Ops();
    ops->SetStopTime(ops, 0xFFFFFFFFu, 0x7FFFFFFF);
    ASSERT_EQ(0, ops->SetRate(ops, -1.0, 3, 0));
    int64_t start = fromMs * 10000;
    int atEnd = 0;
    ASSERT_EQ(0, d.Seek(&start, &atEnd));
    auto objects = asftest::RunAll(d, 100000);
    std::vector<RefPacket> keys;
    for (const auto& p : want.video)
        if (p.key && p.ptsMs <= fromMs) keys.insert(keys.begin(), p);
    ASSERT_EQ(keys.size(), objects.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE("key " + std::to_string(i));
        EXPECT_EQ(1, objects[i].type);
        EXPECT_EQ(1, objects[i].key);
        EXPECT_EQ(keys[i].md5, asftool::Md5Hex(objects[i].data.data(), objects[i].data.size()));
        EXPECT_EQ(-(keys[i].ptsMs * 10000 - start), objects[i].time);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, AsfReverse,
                         ::testing::Values(ReverseCase{"wmv2_wmav2.asf", 7500},
                                           ReverseCase{"hd_longgop.asf", 5900},
                                           ReverseCase{"msmpeg4v2_small.asf", 3900}),
                         [](const auto& info) {
                             std::string n = info.param.file;
                             return n.substr(0, n.find('.'));
                         });

}  // namespace
