// Wmdemux in real graphs on the ASF media: pins, types, buffers, and every
// media object as the parser and ffmpeg see it.
#include <gtest/gtest.h>

#include <map>

#include "asf_graph.h"
#include "testsupport/bytes.h"

namespace {

using asfgraph::AsfGraphTest;
using asfgraph::JoinObjects;

// One row of the media table. The two flags give the pins to expect; videoSubtype is compared only
// on a video pin, so an audio-only clip can leave it GUID_NULL.
struct Clip {
    const char* file;
    bool video, audio;
    GUID videoSubtype;
};

class WmdemuxGraph : public AsfGraphTest, public ::testing::WithParamInterface<Clip> {};

// Data1 is the FOURCC in little-endian order: bytes 57 4D 56 32 spell WMV2, and the rest is the
// usual tail of FOURCC subtypes. kMP42 does not follow that pattern, so it has to be spelled out
// in full.
const GUID kWMV2 = {0x32564D57, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const GUID kMP42 = {0xCAA83035, 0x3629, 0x4632, {0xB1, 0xC9, 0xAB, 0x10, 0xCC, 0xF1, 0x9B, 0x26}};

TEST_P(WmdemuxGraph, PinsTypesAndObjectsEqualTheParserAndFfmpeg) {
    const Clip& clip = GetParam();
    const std::string file = asftest::MediaPath(clip.file);
    testsupport::SinkOptions options;
    // Without the kept bytes the sink's objects could not be compared with the parser's data or
    // hashed for the MD5 check.
    options.keepBytes = true;
    Open(file, options);
    std::vector<testsupport::SplitterPinInfo> pins = OutputPins();
    // The flags add up as 0 or 1: a clip with video and audio needs two pins, a clip with one of
    // them exactly one.
    ASSERT_EQ(pins.size(), static_cast<size_t>(clip.video) + clip.audio);
    for (const auto& pin : pins) {
        if (pin.name == u"Video") {
            EXPECT_EQ(pin.type.majortype, MEDIATYPE_Video);
            EXPECT_EQ(pin.type.subtype, clip.videoSubtype);
            EXPECT_EQ(pin.type.formattype, FORMAT_VideoInfo2);
            // Both video types are offered, VIDEOINFOHEADER2 first.
            IEnumMediaTypes* e = nullptr;
            ASSERT_EQ(S_OK, SplitterPin(u"Video")->EnumMediaTypes(&e));
            AM_MEDIA_TYPE* mts[3] = {};
            ULONG n = 0;
            // Asks for three types so that n == 2 proves there is no third. The returned types
            // belong to the caller and are freed below.
            e->Next(3, mts, &n);
            e->Release();
            ASSERT_EQ(n, 2u);
            EXPECT_EQ(mts[1]->formattype, FORMAT_VideoInfo);
            // VIDEOINFOHEADER2 takes 112 bytes and VIDEOINFOHEADER 88; the same codec data follows
            // both, which leaves the difference of 24.
            EXPECT_EQ(mts[0]->cbFormat, mts[1]->cbFormat + 24);
            for (ULONG i = 0; i < n; ++i) DeleteMediaType(mts[i]);
        } else {
            EXPECT_EQ(pin.name, u"Audio");
            EXPECT_EQ(pin.type.majortype, MEDIATYPE_Audio);
            EXPECT_EQ(pin.type.formattype, FORMAT_WaveFormatEx);
        }
    }
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_TRUE(WaitAllEnded(60000));

    const asftest::Reference ref = asftest::LoadReference(file);
    for (const auto& [name, sink] : sinks) {
        const int type = name == u"Video" ? 1 : 2;
        const testsupport::SinkRecord record = sink->Record();
        EXPECT_EQ(record.endOfStreams, 1);
        const std::vector<asfgraph::SinkObject> got = JoinObjects(record);
        const std::vector<asftool::Object> want = asfgraph::ParserObjects(file, type);
        // Has to be an ASSERT, because the loop below uses got's index on want.
        ASSERT_EQ(got.size(), want.size()) << clip.file << " type " << type;
        // ParserObjects returns an empty list on failure, so two empty lists would otherwise pass
        // as equal.
        ASSERT_FALSE(got.empty());
        EXPECT_TRUE(got.front().discontinuity);
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(::testing::Message() << clip.file << " type " << type << " #" << i);
            EXPECT_EQ(got[i].start, want[i].time);
            // Expected of each object, not just of key frames.
            EXPECT_TRUE(got[i].sync);
            EXPECT_EQ(got[i].bytes, want[i].data);
            // Stop = next object's start; the last one 40 ms after its start.
            const REFERENCE_TIME stop =
                i + 1 < want.size() ? want[i + 1].time : want[i].time + 400000;
            EXPECT_EQ(got[i].stop, stop);
        }
        // ffmpeg's packets of the stream: count, sizes and MD5s.
        std::vector<const asftest::RefPacket*> packets;
        // Collects pointers into ref.packets, so ref must stay alive and unchanged until the loop
        // below is done.
        for (const asftest::RefPacket& p : ref.packets)
            if (p.type == type) packets.push_back(&p);
        ASSERT_EQ(packets.size(), got.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(packets[i]->size, got[i].bytes.size()) << i;
            // Hashing the joined bytes also catches samples joined in the wrong order, which the
            // size check would miss.
            EXPECT_EQ(packets[i]->md5, asftool::Md5Hex(got[i].bytes.data(), got[i].bytes.size()))
                << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Media, WmdemuxGraph,
                         ::testing::Values(Clip{"wmv2_wmav2.asf", true, true, kWMV2},
                                           Clip{"msmpeg4v2_small.asf", true, false, kMP42},
                                           Clip{"wmav1_audio.asf", false, true, GUID_NULL},
                                           Clip{"hd_longgop.asf", true, true, kWMV2}),
                         [](const auto& info) {
                             // gtest allows only letters, digits and underscores in these names,
                             // so the extension is cut at the dot: wmv2_wmav2.asf becomes
                             // wmv2_wmav2.
                             std::string n = info.param.file;
                             return n.substr(0, n.find('.'));
                         });

}  // namespace
