// Whole streams through the exported interface against ffmpeg's and mpg123's
// decoding of the same files, and the frame-level results around damage.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "layer1_writer.h"
#include "media_util.h"

namespace soundcore_test {
namespace {

struct Case {
  std::string name, file, ffmpegRef, mpg123Ref;
  int channels;
};

std::vector<Case> LoadCases() {
  std::vector<Case> cases;
  std::ifstream in(MediaPath("cases.txt"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Case c;
    if (fields >> c.name >> c.file >> c.channels >> c.ffmpegRef >> c.mpg123Ref) cases.push_back(c);
  }
  return cases;
}

TEST(SoundcoreStreams, MatchFfmpegAndMpg123WithinTwoLsb) {
  const std::vector<Case> cases = LoadCases();
  ASSERT_GE(cases.size(), 100u) << "media fixture missing";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> data = ReadBytes(MediaPath(c.file));
    ASSERT_FALSE(data.empty());
    const DecodedStream decoded = DecodeAll(data);
    EXPECT_EQ(decoded.damaged, 0);
    EXPECT_EQ(decoded.consumed, data.size());
    const int perFrame = (c.name.rfind("l1_", 0) == 0 ? 384 : 1152) * c.channels;
    EXPECT_EQ(decoded.pcm.size(), size_t(decoded.frames) * perFrame);
    if (c.ffmpegRef != "-") {
      const int diff = MaxDifference(decoded.pcm, ReadPcm(MediaPath(c.ffmpegRef)));
      EXPECT_GE(diff, 0) << "sample count differs from ffmpeg";
      EXPECT_LE(diff, 2) << "against ffmpeg";
    }
    const int diff = MaxDifference(decoded.pcm, ReadPcm(MediaPath(c.mpg123Ref)));
    EXPECT_GE(diff, 0) << "sample count differs from mpg123";
    EXPECT_LE(diff, 2) << "against mpg123";
  }
}

TEST(SoundcoreStreams, FullScaleSquareStaysInOutputRange) {
  const DecodedStream decoded = DecodeAll(ReadBytes(MediaPath("square.mp2")));
  ASSERT_GT(decoded.frames, 10);
  const auto [lo, hi] = std::minmax_element(decoded.pcm.begin(), decoded.pcm.end());
  EXPECT_GE(*lo, -32767);
  EXPECT_LE(*hi, 32766);
  EXPECT_GT(*hi, 30000);  // the wave does reach full scale
  EXPECT_LT(*lo, -30000);
}

// A frame whose CRC fails is reported as damaged and comes out silent; the
// frames around it decode as before.
TEST(SoundcoreStreams, CrcMismatchGivesSilenceAndDamagedResult) {
  struct Damage {
    const char* file;
    int channels;
    int samplesPerChannel;
  };
  for (const Damage& d : {Damage{"tl_48000_s_crc1.mp2", 2, 1152}, Damage{"tl_22050_m_crc1.mp2", 1, 1152},
                          Damage{"l1_44100_s_crc1.mp1", 2, 384}}) {
    SCOPED_TRACE(d.file);
    std::vector<uint8_t> data = ReadBytes(MediaPath(d.file));
    const std::vector<size_t> frames = FrameOffsets(data);
    ASSERT_GE(frames.size(), 5u);
    const DecodedStream clean = DecodeAll(data);
    data[frames[3] + 6] ^= 0x40;  // inside the bit allocation

    Handle h;
    SHORT pcm[SOUNDCORE_MAX_FRAME_SAMPLES];
    size_t at = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
      std::fill(std::begin(pcm), std::end(pcm), SHORT(1234));
      LONG samples = -1, used = -1;
      const LONG rc = DecodeOneFrame(h, data.data() + at, LONG(data.size() - at), pcm, &samples, &used);
      ASSERT_EQ(samples, d.channels * d.samplesPerChannel);
      ASSERT_EQ(size_t(used), (i + 1 < frames.size() ? frames[i + 1] : data.size()) - at);
      if (i == 3) {
        EXPECT_EQ(rc, SOUNDCORE_FRAME_DAMAGED);
        EXPECT_TRUE(std::all_of(pcm, pcm + samples, [](SHORT s) { return s == 0; }));
      } else {
        EXPECT_EQ(rc, SOUNDCORE_DECODED);
        if (i < 3) {
          EXPECT_TRUE(std::equal(pcm, pcm + samples, clean.pcm.begin() + i * samples)) << "frame " << i;
        }
      }
      at += size_t(used);
    }
  }
}

}  // namespace
}  // namespace soundcore_test
