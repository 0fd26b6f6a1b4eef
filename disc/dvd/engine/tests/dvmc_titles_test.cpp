// The engine's title list against lsdvd, the recommended title, and the
// failures of opening and loading a disc.
#include <filesystem>
#include <string>
#include <vector>

#include "dvd_disc.h"
#include "dvdengine/dvmc.h"
#include "lsdvd_output.h"
#include "testsupport/media.h"
#include "testsupport/process.h"
#include "win32/text.h"

namespace fs = std::filesystem;

namespace {

// Loads a disc through the engine's C calls and compares the context with an independent reading
// of the same disc. Open ties DVMC_Init to DVMC_Free through a unique_ptr, so a failed assertion
// still releases the context. The order is init, load, then the title list and the recommendation,
// which is a zero-based index or -1. Collect gathers log lines in g_log, from which the first test
// counts file opens.
struct ContextFree {
    void operator()(DvmcContext* c) const { DVMC_Free(c); }
};
using Context = std::unique_ptr<DvmcContext, ContextFree>;

Context Open(const std::string& root) {
    return Context(DVMC_Init(win32::Utf8ToUtf16(root).c_str()));
}

std::vector<std::string> g_log;
void Collect(const char* text) { g_log.push_back(text); }

}  // namespace

TEST(DvmcTitles, TitleListMatchesLsdvd) {
    std::string root = TestDiscPath();
    int status = -1;
    PyValue disc =
        ParseLsdvd(testsupport::RunCommand("lsdvd -x -Oy '" + root + "' 2>/dev/null", &status));
    ASSERT_EQ(status, 0);

    g_log.clear();
    // The sink goes in before Open, so lines logged by init count as well as those logged by load.
    SetDvdLogSink(Collect);
    Context context = Open(root);
    ASSERT_NE(context, nullptr);
    ASSERT_NE(DVMC_Load(context.get()), 0);
    SetDvdLogSink(nullptr);
    size_t vtsOpens = 0;
    for (const std::string& line : g_log)
        if (line.find("VTS_01_0.IFO") != std::string::npos) ++vtsOpens;
    EXPECT_EQ(vtsOpens, 1u) << "two titles of one title set load its information once";

    const std::vector<PyValue>& tracks = disc["track"].list;
    // A mismatch must stop the test here, since the loop uses one index for both lists.
    ASSERT_EQ(context->titles.size(), tracks.size());
    for (size_t i = 0; i < tracks.size(); ++i) {
        SCOPED_TRACE("title " + std::to_string(i + 1));
        const DvmcTitle& title = context->titles[i];
        const PyValue& track = tracks[i];
        EXPECT_EQ(title.titleSet, track["vts"].Int());
        EXPECT_EQ(title.titleNumber, track["ttn"].Int());
        // lsdvd gives seconds and the engine milliseconds: 12.5 becomes 12500, with 1 ms left for
        // rounding.
        EXPECT_NEAR(+title.durationMs, track["length"].Number() * 1000, 1.0);
        EXPECT_EQ(title.angleCount, track["angles"].Int());
        EXPECT_EQ(title.audioCount, track["audio"].list.size());
        EXPECT_EQ(title.subpictureCount, track["subp"].list.size());
        EXPECT_EQ(+title.timeSearchAllowed, 1u);
        // Bits 4 and 5 of the first byte tell the standard: 0x40 gives 0 and NTSC, 0x50 gives 1
        // and PAL.
        EXPECT_EQ((title.videoAttributes[0] >> 4) & 3 ? "PAL" : "NTSC", track["format"].scalar);
        uint64_t size = 0;
        // Sector ranges include both ends, so a cell from 0 to 9 is 10 sectors, or 20480 bytes.
        for (const PyValue& cell : track["cell"].list)
            size += (uint64_t(cell["last_sector"].Int()) - cell["first_sector"].Int() + 1) * 2048;
        EXPECT_EQ(+title.sizeBytes, size);
        // The two-letter code sits at offset 2 without a terminator, hence the explicit length.
        for (size_t a = 0; a < title.audioCount; ++a)
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(title.audioAttributes[a] + 2), 2),
                      track["audio"].list[a]["langcode"].scalar);
    }
    // Title set 1 has the larger title video; its longest title is the second.
    EXPECT_EQ(DVMC_GetRecommendedTitle(context.get()), 1);
}

TEST(DvmcTitles, InitAndLoadFailures) {
    EXPECT_EQ(Open(testsupport::FreshFolder("empty_disc")), nullptr);

    // Information files only: titles load, but without title video there is
    // no title set to recommend from.
    std::string root = testsupport::FreshFolder("info_only");
    fs::create_directories(fs::path(root) / "VIDEO_TS");
    for (const char* file : {"VIDEO_TS.IFO", "VTS_01_0.IFO", "VTS_02_0.IFO"})
        fs::copy_file(fs::path(TestDiscPath()) / "VIDEO_TS" / file,
                      fs::path(root) / "VIDEO_TS" / file);
    Context context = Open(root);
    ASSERT_NE(context, nullptr);
    ASSERT_NE(DVMC_Load(context.get()), 0);
    EXPECT_EQ(context->titles.size(), 3u);
    EXPECT_EQ(DVMC_GetRecommendedTitle(context.get()), -1);

    // A title set that cannot be loaded fails the whole load.
    fs::remove(fs::path(root) / "VIDEO_TS" / "VTS_02_0.IFO");
    // Init still succeeds because VIDEO_TS.IFO is there. The lost set shows up in load, which then
    // keeps no titles, not even those of the intact set 1.
    Context broken = Open(root);
    ASSERT_NE(broken, nullptr);
    EXPECT_EQ(DVMC_Load(broken.get()), 0);
    EXPECT_TRUE(broken->titles.empty());
    EXPECT_EQ(DVMC_GetRecommendedTitle(broken.get()), -1);
}
