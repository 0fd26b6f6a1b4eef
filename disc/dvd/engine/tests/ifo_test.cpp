// The information files of the authored disc against lsdvd's and
// dvdunauthor's reading of the same disc.
#include <cmath>
#include <cstdio>
#include <map>
#include <pugixml.hpp>

#include "dvd_disc.h"
#include "dvdengine/ifo.h"
#include "lsdvd_output.h"
#include "testsupport/media.h"
#include "testsupport/process.h"

namespace {

// Fixture that opens the authored test disc once per test. The video manager is loaded in SetUp, a
// title set's information when Vts first asks for it.
class DiscInfo : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = TestDiscPath();
        table_ = std::make_unique<FileTable>(root_);
        // A fatal failure here keeps the test body from running, so the tests may use vmg_ without
        // testing it for null.
        ASSERT_TRUE(table_->probed);
        vmg_ = LoadVmgInfo(&table_->ops);
        ASSERT_NE(vmg_, nullptr);
    }
    // Loads a title set on first use and keeps it in vts_, so the returned reference stays valid
    // for the whole test. The function returns a value and so cannot use ASSERT. A failed load is
    // recorded with EXPECT and an empty VtsInfo is stored in its place, which leaves callers
    // something to refer to.
    const VtsInfo& Vts(int titleSet) {
        std::unique_ptr<VtsInfo>& info = vts_[titleSet];
        if (!info) info = LoadVtsInfo(&table_->ops, titleSet);
        EXPECT_NE(info, nullptr) << "title set " << titleSet;
        if (!info) info = std::make_unique<VtsInfo>();
        return *info;
    }
    std::string root_;
    std::unique_ptr<FileTable> table_;
    std::unique_ptr<VmgInfo> vmg_;
    std::map<int, std::unique_ptr<VtsInfo>> vts_;
};

double Seconds(const DvdBcdTime& time) { return DvdBcdMilliseconds(time) / 1000.0; }

// The program number is kept as stored (big-endian).
int StoredProgram(const DvdPtt& ptt) {
    // Reads byte by byte so the result does not depend on the machine: stored bytes 00 05 give 5,
    // where a plain 16-bit read on a little-endian machine would give 1280.
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&ptt.pgn);
    return b[0] << 8 | b[1];
}

// Two lower-case digits per byte with leading zeros, the form lsdvd prints colours in: the bytes
// 16, 128 and 10 become "10800a".
std::string Hex(const uint8_t* bytes, int count) {
    std::string text;
    char two[3];
    for (int i = 0; i < count; ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        text += two;
    }
    return text;
}

}  // namespace

TEST_F(DiscInfo, TitlesCellsAndChaptersMatchLsdvd) {
    // Starts as a failure, so a run that never sets the status does not pass the check below.
    int status = -1;
    PyValue disc =
        ParseLsdvd(testsupport::RunCommand("lsdvd -x -Oy '" + root_ + "' 2>/dev/null", &status));
    ASSERT_EQ(status, 0);
    const std::vector<PyValue>& tracks = disc["track"].list;
    // The test disc has three titles. Checking both counts first also makes the lookup by title
    // number below stay in range.
    ASSERT_EQ(tracks.size(), 3u);
    ASSERT_EQ(vmg_->ttSrpt.titles.size(), tracks.size());
    for (const PyValue& track : tracks) {
        int ix = track["ix"].Int();
        SCOPED_TRACE("title " + std::to_string(ix));
        // lsdvd numbers titles from 1, the parsed table is indexed from 0.
        const DvdTitleEntry& entry = vmg_->ttSrpt.titles[ix - 1];
        EXPECT_EQ(entry.titleSet, track["vts"].Int());
        EXPECT_EQ(entry.vtsTitle, track["ttn"].Int());
        EXPECT_EQ(entry.angles, track["angles"].Int());
        const VtsInfo& vts = Vts(entry.titleSet);
        // Bits 4 and 5 of the first attribute byte hold the television system: 0x4F gives 0 and
        // means NTSC, 0x5F gives 1 and means PAL.
        EXPECT_EQ((vts.VideoAttributes()[0] >> 4) & 3 ? "PAL" : "NTSC", track["format"].scalar);

        const DvdPgc* pgc = DvdFirstPartPgc(Vts(entry.titleSet), entry.vtsTitle);
        ASSERT_NE(pgc, nullptr);
        // The tolerance lets the last millisecond digit differ by one between the two readings.
        EXPECT_NEAR(Seconds(pgc->playbackTime), track["length"].Number(), 0.0015);

        const std::vector<PyValue>& cells = track["cell"].list;
        ASSERT_EQ(pgc->cells.size(), cells.size());
        for (size_t i = 0; i < cells.size(); ++i) {
            EXPECT_EQ(pgc->cells[i].firstSector, uint32_t(cells[i]["first_sector"].Int()))
                << "cell " << i + 1;
            EXPECT_EQ(pgc->cells[i].lastVobuEnd, uint32_t(cells[i]["last_sector"].Int()))
                << "cell " << i + 1;
            EXPECT_NEAR(Seconds(pgc->cells[i].playbackTime), cells[i]["length"].Number(), 0.0015);
        }

        const std::vector<PyValue>& chapters = track["chapter"].list;
        // Indexed by the title's number within its title set, which can differ from its number on
        // the disc.
        const DvdList<DvdPtt>& ptts = vts.pttSrpt.titles[entry.vtsTitle - 1];
        ASSERT_EQ(ptts.size(), chapters.size());
        EXPECT_EQ(entry.pttCount, chapters.size());
        for (size_t i = 0; i < chapters.size(); ++i) {
            // A chapter names a program, and the program map gives that program's first cell. If
            // chapter 2 names program 2 and programMap[1] is 3, the chapter starts in cell 3. The
            // program number is checked against the map before it is used as an index.
            int program = StoredProgram(ptts[i]);
            ASSERT_GE(program, 1);
            ASSERT_LE(size_t(program), pgc->programMap.size());
            EXPECT_EQ(pgc->programMap[program - 1], chapters[i]["startcell"].Int())
                << "chapter " << i + 1;
        }

        const std::vector<PyValue>& audio = track["audio"].list;
        // The chain has eight audio control entries and the top bit of an entry's first byte marks
        // it as present. The numbers of the present ones are gathered, since the matching
        // attributes are found by that number and not by the position in lsdvd's list.
        std::vector<int> streams;
        for (int s = 0; s < 8; ++s)
            if (pgc->AudioControl(s)[0] & 0x80) streams.push_back(s);
        ASSERT_EQ(streams.size(), audio.size());
        for (size_t i = 0; i < audio.size(); ++i) {
            const uint8_t* attr = vts.AudioAttributes(streams[i]);
            // The low three bits are the stream's number on the disc, and AC-3 streams count from
            // 0x80: a control byte of 0x81 means stream 0x81.
            EXPECT_EQ(0x80 + (pgc->AudioControl(streams[i])[0] & 7), audio[i]["streamid"].Int());
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(attr + 2), 2),
                      audio[i]["langcode"].scalar);
            EXPECT_EQ(attr[0] >> 5, 0) << "AC-3";
            // Stored as the channel count less one, so 5 stands for six channels.
            EXPECT_EQ((attr[1] & 7) + 1, audio[i]["channels"].Int());
        }

        const std::vector<PyValue>& palette = track["palette"].list;
        ASSERT_EQ(palette.size(), 16u);
        // A palette entry takes four bytes and the first is not part of the colour: entry 2 starts
        // at byte 8 and its colour is bytes 9 to 11.
        for (size_t i = 0; i < 16; ++i)
            EXPECT_EQ(Hex(pgc->Palette() + 4 * i + 1, 3), palette[i].scalar);
    }
}

TEST_F(DiscInfo, MenusAndCommandsMatchDvdunauthor) {
    // dvdunauthor writes its results into the working directory, hence the change to a fresh
    // folder before it runs.
    std::string folder = testsupport::FreshFolder("unauthor");
    int status = -1;
    testsupport::RunCommand("cd '" + folder + "' && dvdunauthor '" + root_ + "' >/dev/null 2>&1",
                            &status);
    ASSERT_EQ(status, 0);
    pugi::xml_document xml;
    ASSERT_TRUE(xml.load_file((folder + "/dvdauthor.xml").c_str()));
    pugi::xml_node top = xml.child("dvdauthor");

    // Chains in document order against the parsed chains.
    auto checkPgcs = [](pugi::xml_node parent, const DvdList<DvdPgc>& pgcs,
                        const std::string& where) {
        std::vector<pugi::xml_node> nodes;
        for (pugi::xml_node n : parent.children("pgc")) nodes.push_back(n);
        // Guards the indexing below. A fatal failure inside the lambda leaves just the lambda; the
        // test goes on with its next check.
        ASSERT_EQ(nodes.size(), pgcs.size()) << where;
        for (size_t i = 0; i < nodes.size(); ++i) {
            // Counts cell elements at any depth below the chain, as they need not be its direct
            // children.
            size_t cells = nodes[i].select_nodes(".//cell").size();
            EXPECT_EQ(pgcs[i].cells.size(), cells) << where << " pgc " << i + 1;
            EXPECT_EQ(pgcs[i].preCount > 0, bool(nodes[i].child("pre")))
                << where << " pgc " << i + 1;
            EXPECT_EQ(pgcs[i].postCount > 0, bool(nodes[i].child("post")))
                << where << " pgc " << i + 1;
            // The command table holds the pre, post and cell commands together, so the three
            // counts must add up to its size.
            EXPECT_EQ(pgcs[i].commands.size(),
                      size_t(pgcs[i].preCount) + pgcs[i].postCount + pgcs[i].cellCommandCount);
        }
    };
    auto menuLanguage = [](const DvdMenuUnit& unit) {
        // The language code sits in the upper two bytes, first letter highest: 0x656E0000 gives
        // "en".
        char code[3] = {char(unit.languageAndFlags >> 24), char(unit.languageAndFlags >> 16), 0};
        return std::string(code);
    };

    pugi::xml_node vmgm = top.child("vmgm");
    EXPECT_EQ(vmg_->hasFirstPlay, bool(vmgm.child("fpc")));
    size_t titlemaps = 0;
    for (pugi::xml_node map : vmgm.children("titlemap")) {
        ASSERT_LT(titlemaps, vmg_->ttSrpt.titles.size());
        EXPECT_EQ(vmg_->ttSrpt.titles[titlemaps].titleSet, map.attribute("titleset").as_int());
        EXPECT_EQ(vmg_->ttSrpt.titles[titlemaps].vtsTitle, map.attribute("title").as_int());
        ++titlemaps;
    }
    // The loop stops a surplus of titlemap elements; this catches too few.
    EXPECT_EQ(titlemaps, vmg_->ttSrpt.titles.size());
    ASSERT_EQ(vmg_->menuPgciUt.units.size(), 1u);
    EXPECT_EQ(menuLanguage(vmg_->menuPgciUt.units[0]),
              vmgm.child("menus").attribute("lang").value());
    checkPgcs(vmgm.child("menus"), vmg_->menuPgciUt.units[0].pgcit.pgcs, "video manager menus");

    int titleSet = 0;
    for (pugi::xml_node set : top.children("titleset")) {
        // Title sets carry no number in the XML, so their order in the document gives it, from 1.
        ++titleSet;
        std::string where = "title set " + std::to_string(titleSet);
        const VtsInfo& vts = Vts(titleSet);
        ASSERT_EQ(vts.menuPgciUt.units.size(), 1u) << where;
        EXPECT_EQ(menuLanguage(vts.menuPgciUt.units[0]),
                  set.child("menus").attribute("lang").value());
        checkPgcs(set.child("menus"), vts.menuPgciUt.units[0].pgcit.pgcs, where + " menus");
        checkPgcs(set.child("titles"), vts.pgcit.pgcs, where + " titles");
        for (const DvdPgcSearch& search : vts.pgcit.search) EXPECT_GE(search.pgcIndex, 0) << where;
        ASSERT_EQ(vts.tmapt.maps.size(), vts.pgcit.pgcs.size()) << where;
        EXPECT_FALSE(vts.cadt.cells.empty()) << where;
        EXPECT_FALSE(vts.vobuAdmap.sectors.empty()) << where;
    }
    // With no titleset elements the loop would check nothing and pass; the count rules that out.
    EXPECT_EQ(titleSet, 2);
}
