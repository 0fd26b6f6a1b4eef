// The SPS reader against what ffprobe says of libx264's streams, and its
// limits on hand-made sets.
#include <gtest/gtest.h>

#include "rtpengine/sps_reader.h"
#include "testsupport/bytes.h"
#include "testsupport/media.h"
#include "testsupport/process.h"

namespace {

using rtp::ParseSps;
using rtp::SpsInfo;

// The first SPS of an Annex B stream, from its NAL header on.
std::vector<BYTE> FirstSps(const std::vector<uint8_t>& es) {
    for (size_t i = 0; i + 4 < es.size(); ++i) {
        // A four-byte start code is found too, by its last three bytes. The low five bits of the
        // NAL header hold the type, and 7 is an SPS.
        if (es[i] || es[i + 1] || es[i + 2] != 1 || (es[i + 3] & 0x1F) != 7) continue;
        size_t end = i + 3;
        // The set ends at 00 00 01 or 00 00 00. The second pattern keeps the leading zero of a
        // four-byte start code out of the set.
        while (end + 3 < es.size() && !(es[end] == 0 && es[end + 1] == 0 && es[end + 2] <= 1))
            ++end;
        return std::vector<BYTE>(es.begin() + static_cast<long>(i + 3),
                                 es.begin() + static_cast<long>(end));
    }
    return {};
}

// ffprobe's width, height and display aspect ratio, one a line.
std::vector<std::string> Probe(const std::string& file) {
    const std::string text = testsupport::RunCommand(
        "ffprobe -v error -select_streams v:0 -show_entries "
        "stream=width,height,display_aspect_ratio "
        "-of default=nw=1:nk=1 '" +
        file + "'");
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // A last line without a newline still counts.
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

TEST(SpsReader, MatchesFfprobeOnLibx264Streams) {
    // Durations are in units of 100 ns: 10000000 / 25 = 400000, and 10000000 * 1001 / 60000 =
    // 166833 after cutting the fraction. The hd case needs cropping, since 1080 lines are coded as
    // 1088. The sar case has a display ratio of 720 * 16 : 576 * 15, which reduces to 4:3.
    struct Case {
        const char* name;
        const char* filter;
        const char* rate;
        LONGLONG frameDuration;
    } cases[] = {
        {"hd", "scale=1920:1080", "25", 400000},
        {"sar", "scale=720:576,setsar=16/15", "25", 400000},
        {"ntsc60", "scale=640:360", "60000/1001", 166833},
    };
    for (const Case& c : cases) {
        const std::string file = testsupport::TempPath(std::string("sps_") + c.name + ".h264");
        // The start value of -1 makes the check below fail if the command never sets a status.
        int status = -1;
        testsupport::RunCommand(
            "ffmpeg -v error -y -f lavfi -i testsrc=rate=" + std::string(c.rate) +
                " -frames:v 1 -vf " + c.filter +
                " -pix_fmt yuv420p -c:v libx264 -preset ultrafast -f h264 '" + file + "'",
            &status);
        ASSERT_EQ(0, status) << c.name;
        const std::vector<BYTE> sps = FirstSps(testsupport::ReadBytes(file));
        ASSERT_FALSE(sps.empty()) << c.name;
        SpsInfo info;
        ASSERT_EQ(S_OK, ParseSps(sps.data(), static_cast<DWORD>(sps.size()), &info)) << c.name;
        const std::vector<std::string> probed = Probe(file);
        ASSERT_EQ(3u, probed.size()) << c.name;
        EXPECT_EQ(std::stol(probed[0]), info.width) << c.name;
        EXPECT_EQ(std::stol(probed[1]), info.height) << c.name;
        EXPECT_EQ(c.frameDuration, info.frameDuration) << c.name;
        const std::string& dar = probed[2];
        // ffprobe prints N/A when it knows no aspect ratio, and there is nothing to compare then.
        if (dar != "N/A") {
            EXPECT_EQ(dar, std::to_string(info.aspectX) + ":" + std::to_string(info.aspectY))
                << c.name;
        }
    }
}

TEST(SpsReader, RefusesWhatItCannotRead) {
    // profile 66, constraint c0, level 30, then one byte of fields.
    const BYTE good[] = {0x67, 66, 0xC0, 30, 0xF4, 0x05, 0x01, 0xE8, 0x80};
    SpsInfo info;
    // Only a refusal is ruled out here; the set may still count as too short.
    EXPECT_NE(E_FAIL, ParseSps(good, sizeof good, &info));
    // 0xC8 differs from the good set only in bit 0x08, the constraint_set4 flag.
    const BYTE set4[] = {0x67, 66, 0xC8, 30, 0xF4, 0x05, 0x01};
    EXPECT_EQ(E_FAIL, ParseSps(set4, sizeof set4, &info));
    // Profile 67 in place of 66 is the only change that matters.
    const BYTE profile[] = {0x67, 67, 0xC0, 30, 0xF4, 0x05, 0x01};
    EXPECT_EQ(E_FAIL, ParseSps(profile, sizeof profile, &info));
    // NAL type 8 is a PPS.
    const BYTE notSps[] = {0x68, 66, 0xC0, 30, 0xF4};
    EXPECT_EQ(E_FAIL, ParseSps(notSps, sizeof notSps, &info));
    // The type is 7, but the reference bits are zero, which an SPS may not have.
    const BYTE noRef[] = {0x07, 66, 0xC0, 30, 0xF4};
    EXPECT_EQ(E_FAIL, ParseSps(noRef, sizeof noRef, &info));
    // A set cut short answers 234 and not E_FAIL, so callers can tell missing bytes from bad ones.
    EXPECT_EQ(234, ParseSps(good, 3, &info));
    EXPECT_EQ(234, ParseSps(good, 5, &info));  // runs out of bits
    EXPECT_EQ(E_POINTER, ParseSps(nullptr, 8, &info));
}

}  // namespace
