// EP-map searches on the written clips (against ffprobe's key frames) and on
// small hand-made maps whose numbers show each rule.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "bd_test_support.h"
#include "bddata/epmap.h"

using namespace bdtest;

namespace {

// Creates the list on first use, so a list nobody adds to stays null. The record starts zeroed and
// the list holds its address as an integer; MapClip later hands the whole clip to CLPI_Free
// instead of freeing records one by one.
template <class T>
T* Add(SeqArray*& list) {
    if (!list) list = A_New();
    auto* r = static_cast<T*>(std::calloc(1, sizeof(T)));
    A_Add(list, reinterpret_cast<uintptr_t>(r));
    return r;
}

struct Coarse {
    // Index of the first fine entry this one owns; its range runs up to the next coarse entry's
    // ref.
    uint32_t ref;
    uint32_t spn;
};
struct Fine {
    uint64_t pts;  // a multiple of 512 below 2^19 for these maps
    uint32_t spn;  // full packet number
    int angle;
};

// A clip record with one STC sequence and EP tables, as the parse would leave it.
class MapClip {
public:
    // start45 and end45 are in 45 kHz ticks, while the search functions take 90 kHz times, so 1000
    // and 60000 bound queries to 2000 through 120000.
    MapClip(uint32_t start45, uint32_t end45, uint32_t packets) {
        clip_.number_of_source_packets = packets;
        auto* atc = Add<AtcSequence>(clip_.atcSequences);
        auto* stc = Add<StcSequence>(atc->stcSequences);
        stc->presentation_start_time = start45;
        stc->presentation_end_time = end45;
        // A length of zero or a type other than 1 makes the lookups answer kEpBadArgument, as a
        // later test shows by changing these fields.
        clip_.cpi.length = 1;
        clip_.cpi.type[1] = 1;
    }
    ~MapClip() { CLPI_Free(&clip_); }
    void AddTable(uint16_t pid, int type, const std::vector<Coarse>& coarse,
                  const std::vector<Fine>& fine) {
        auto* e = Add<EpStreamEntry>(clip_.cpi.streamEntries);
        e->stream_PID = pid;
        // The type sits in bits 2 to 5 of the second stored byte, the place CpiBytes writes it:
        // type 1 becomes 0x04 and type 3 becomes 0x0C.
        e->stored[1] = static_cast<uint8_t>(type << 2);
        auto* t = Add<EpTable>(clip_.cpi.epTables);
        for (const auto& c : coarse) {
            auto* r = Add<EpCoarse>(t->coarse);
            r->ref_to_EP_fine_id = c.ref;
            r->SPN_EP_coarse = c.spn;
            // c.ref has to be a valid index into fine, since the coarse time comes from the entry
            // it points to. Below 2^19 the result is 0.
            r->PTS_EP_coarse = static_cast<uint16_t>(fine[c.ref].pts >> 19);
        }
        for (const auto& f : fine) {
            auto* r = Add<EpFine>(t->fine);
            // Keeps bits 9 to 19 of the time: 4096 becomes 8 and 12288 becomes 24. The lower nine
            // bits are lost, which is why the sample times are multiples of 512.
            r->PTS_EP_fine = static_cast<uint16_t>((f.pts >> 9) & 0x7FF);
            // Just the low 17 bits are stored, 0x20010 becoming 0x10; the upper part has to come
            // from the owning coarse entry's packet number.
            r->SPN_EP_fine = f.spn & 0x1FFFF;
            r->is_angle_change_point = static_cast<uint8_t>(f.angle);
        }
    }
    ClipInfoFile* get() { return &clip_; }

private:
    ClipInfoFile clip_{};
};

// Two coarse entries; the second starts in the next 0x20000-packet window.
std::unique_ptr<MapClip> SampleMap() {
    auto m = std::make_unique<MapClip>(1000, 60000, 0x30000);
    // Coarse 0 owns fine entries 0 to 2 and coarse 1 owns 3 and 4. Fine 2 sits just below the
    // window border at 0x20000, so its packets run on into the next window.
    m->AddTable(0x1011, 1, {{0, 0x100}, {3, 0x20010}},
                {{4096, 0x100, 0},
                 {8192, 0x900, 0},
                 {12288, 0x1FFF0, 1},
                 {16384, 0x20010, 0},
                 {20480, 0x20800, 1}});
    return m;
}

// The expected answer is the last entry point at or before the time, or the first one if the time
// precedes them. Time 10000 lies between 8192 and 12288 and so gives fine 1. Both ends of the STC
// sequence, 2000 and 120000, are still valid times.
TEST(EpSearch, FindByPtsOnHandMadeMap) {
    auto m = SampleMap();
    struct Case {
        uint64_t pts;
        uint32_t result, c, f;
    } cases[] = {
        {2000, 0, 0, 0},                 // before coarse entry 0's first entry point
        {4096, 0, 0, 0},                 // exactly the first entry point
        {10000, 0, 0, 1},                //
        {12288, 0, 0, 2},                // ties do not stop the scan
        {16383, 0, 0, 2},                // last of coarse 0
        {16384, 0, 1, 3},                //
        {120000, 0, 1, 4},               // after every entry point: the last one
        {1999, kEpBadArgument, 0, 0},    // before the STC sequence
        {120001, kEpBadArgument, 0, 0},  // after it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pts);
        // 77 is no valid index in this map, so an output that was written by mistake shows up.
        uint32_t oc = 77, of = 77;
        EXPECT_EQ(EPMAP_FindByPts(m->get(), 0, 0, c.pts, &oc, &of), c.result);
        if (c.result == 0) {
            EXPECT_EQ(oc, c.c);
            EXPECT_EQ(of, c.f);
        } else {
            EXPECT_EQ(oc, 77u);  // nothing written on failure
        }
    }
    uint32_t oc, of;
    // The two calls separate a table index that does not exist from an STC index that does not
    // exist; the time is valid in both.
    EXPECT_EQ(EPMAP_FindByPts(m->get(), 1, 0, 5000, &oc, &of), kEpNoTable);
    EXPECT_EQ(EPMAP_FindByPts(m->get(), 0, 1, 5000, &oc, &of), kEpBadArgument);
}

// Mode 1 looks for where playback starts and mode 0 for where it ends. For 14000, mode 0 without
// the flag runs off the end of coarse 0, whose last point is 12288, and moves on to 16384; with
// the flag it stays at 12288.
TEST(EpSearch, SearchEntryBothModes) {
    auto m = SampleMap();
    struct Case {
        int mode;
        uint64_t pts;
        int flag;
        // With prev 12200, the next point 12288 is 88 ticks away and wins over 8192; with 12000 it
        // is 288 away and does not.
        uint64_t prev;  // what the time output holds on entry
        uint32_t result;
        uint64_t outPts;
        uint32_t outSpn;
    } cases[] = {
        // IN points: the entry point at or before the time.
        {1, 10000, 0, 0, 0, 8192, 0x900},
        {1, 2000, 0, 0, 0, 4096, 0x100},
        {1, 120000, 0, 0, 0, 20480, 0x20800},
        // OUT points.
        {0, 100000, 0, 0, 0, 120000, 0x2FFFF},    // after the last entry: STC end and last packet
        {0, 100000, 1, 0, 0, 20480, 0x20800},     // with flag: the last entry point
        {0, 10000, 0, 0, 0, 12288, 0x1FFF0},      // first entry point not below the time
        {0, 10000, 1, 0, 0, 8192, 0x900},         // with flag: the last one below it
        {0, 10000, 1, 12200, 0, 12288, 0x1FFF0},  // tie-break: the next one lies within 200 of prev
        {0, 10000, 1, 12000, 0, 8192, 0x900},     // 288 ticks: no tie-break
        {0, 16384, 1, 0, 0, 16384, 0x20010},      // equal to a coarse entry's first point
        {0, 16384, 0, 0, 0, 16384, 0x20010},      // past coarse 0's last: next coarse's first
        {0, 14000, 1, 0, 0, 12288, 0x1FFF0},
        {0, 14000, 0, 0, 0, 16384, 0x20010},
        {0, 3000, 0, 0, kEpNotFound, 0, 0},  // no coarse entry begins below the time
        {0, 1000, 0, 0, kEpBadArgument, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.pts) + "/" +
                     std::to_string(c.flag) + "/" + std::to_string(c.prev));
        // The search reads this before overwriting it, so it must be set on each pass.
        uint64_t outPts = c.prev;
        uint32_t outSpn = 0;
        EXPECT_EQ(EPMAP_SearchEntry(m->get(), 0, 0, c.mode, c.pts, &outPts, &outSpn, c.flag),
                  c.result);
        if (c.result == 0) {
            EXPECT_EQ(outPts, c.outPts);
            EXPECT_EQ(outSpn, c.outSpn);
        }
    }
}

// Looks up entries by packet number, then checks the reverse direction. An entry's range ends one
// packet before the next entry begins, so fine 0 runs from 0x100 to 0x900 - 1 = 0x8FF. The last
// one runs to the final packet, 0x30000 - 1.
TEST(EpSearch, FindBySpnWindowsAndRanges) {
    auto m = SampleMap();
    struct Case {
        uint32_t spn, result, c, f;
    } cases[] = {
        {0x100, 0, 0, 0},          {0x8FF, 0, 0, 0},
        {0x900, 0, 0, 1},          {0x1FFF0, 0, 0, 2},
        {0x2000F, 0, 0, 0},  // low 17 bits compared within coarse 0: the window wraps
        {0x20010, 0, 1, 3},  // the next 0x20000 window belongs to coarse 1
        {0x20900, 0, 1, 4},        {0x2FFFF, 0, 1, 4},
        {0x50, kEpNotFound, 0, 0}, {0x30000, kEpNotFound, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spn);
        uint32_t oc = 0, of = 0;
        EXPECT_EQ(EPMAP_FindBySpn(m->get(), 0, 0, c.spn, &oc, &of), c.result);
        if (c.result == 0) {
            EXPECT_EQ(oc, c.c);
            EXPECT_EQ(of, c.f);
        }
    }
    // The failing rows cover a coarse index past the list, and fine entries that exist but belong
    // to the other coarse entry: fine 3 is owned by coarse 1, fine 2 by coarse 0.
    struct Range {
        uint32_t c, f, result, first, last;
    } ranges[] = {
        {0, 0, 0, 0x100, 0x8FF},     {0, 2, 0, 0x1FFF0, 0x2000F},  // across the coarse boundary
        {1, 4, 0, 0x20800, 0x2FFFF},                               // the last entry ends the clip
        {2, 0, kEpIndexRange, 0, 0}, {0, 3, kEpIndexRange, 0, 0}, {1, 2, kEpIndexRange, 0, 0},
    };
    for (const auto& r : ranges) {
        SCOPED_TRACE(std::to_string(r.c) + "." + std::to_string(r.f));
        uint32_t first = 0, last = 0, spn = 0;
        uint64_t pts = 0;
        EXPECT_EQ(EPMAP_GetEntrySpnRange(m->get(), 0, r.c, r.f, &first, &last), r.result);
        // The three calls check their indexes by the same rules, so each row expects one result
        // code from all of them.
        EXPECT_EQ(EPMAP_GetEntrySpn(m->get(), 0, r.c, r.f, &spn), r.result);
        EXPECT_EQ(EPMAP_GetEntryPts(m->get(), 0, r.c, r.f, &pts), r.result);
        if (r.result == 0) {
            EXPECT_EQ(first, r.first);
            EXPECT_EQ(last, r.last);
            EXPECT_EQ(spn, r.first);
        }
    }
    uint32_t spn;
    EXPECT_EQ(EPMAP_GetEntrySpn(m->get(), 3, 0, 0, &spn), kEpNoTable);
}

TEST(EpSearch, StreamChoiceStcRangeCoarseOwnerAndAngles) {
    MapClip m(1000, 60000, 0x30000);
    std::vector<Fine> fine = {{4096, 0x100, 0}, {8192, 0x900, 1}, {12288, 0x1000, 0}};
    m.AddTable(0x1100, 3, {{0, 0x100}}, fine);
    m.AddTable(0x1200, 3, {{0, 0x100}}, fine);
    // The video table comes last on purpose of the checks below: a fallback that simply took table
    // 0 would not give the expected index 2.
    m.AddTable(0x1011, 1, {{0, 0x100}, {2, 0x1000}}, fine);
    m.get()->application_type = 7;
    // A PID with its own table gets that table. With application type 7, 0x1A00, 0x1B05 and 0x1105
    // have none and fall back to the video table, while 0x1300 finds nothing.
    struct Case {
        uint16_t pid;
        uint32_t result, t;
    } cases[] = {{0x1200, 0, 1}, {0x1011, 0, 2}, {0x1A00, 0, 2},
                 {0x1B05, 0, 2}, {0x1105, 0, 2}, {0x1300, kEpNoTable, 0}};
    for (const auto& c : cases) {
        uint32_t t = 99;
        EXPECT_EQ(EPMAP_FindStream(m.get(), c.pid, &t), c.result) << c.pid;
        if (c.result == 0) {
            EXPECT_EQ(t, c.t) << c.pid;
        }
    }
    // Under application type 1 the same 0x1A00 no longer falls back to video.
    m.get()->application_type = 1;
    uint32_t t = 99;
    EXPECT_EQ(EPMAP_FindStream(m.get(), 0x1A00, &t), kEpNoTable);
    m.get()->cpi.type[1] = 2;
    EXPECT_EQ(EPMAP_FindStream(m.get(), 0x1011, &t), kEpBadArgument);
    // Put back because the calls that follow need a valid map again.
    m.get()->cpi.type[1] = 1;

    uint32_t a = 0, b = 0, s45 = 0, e45 = 0;
    EXPECT_EQ(EPMAP_GetStcRange(m.get(), 0, &a, &b, &s45, &e45), 0u);
    // The single STC sequence reaches to the end of the clip, so its last packet is 0x30000 - 1.
    EXPECT_EQ(b, 0x2FFFFu);
    EXPECT_EQ(s45, 1000u);
    EXPECT_EQ(e45, 60000u);
    EXPECT_EQ(EPMAP_GetStcRange(m.get(), 1, &a, &b, &s45, &e45), kEpNotFound);

    // Coarse 1 starts at fine 2, so fine 0 and 1 belong to coarse 0. Index 3 is past the list, and
    // the output must then keep its 55.
    struct Owner {
        uint32_t f, result, c;
    } owners[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 1}, {3, kEpNotFound, 0}};
    for (const auto& o : owners) {
        uint32_t c = 55;
        EXPECT_EQ(EPMAP_CoarseOfFine(m.get(), 2, o.f, &c), o.result) << o.f;
        EXPECT_EQ(c, o.result == 0 ? o.c : 55u) << o.f;
    }
    // The time is both input and output. From 4096 the search moves to the angle point at 8192;
    // called again from there it must look strictly later, and finds none.
    uint64_t pts = 4096;
    EXPECT_EQ(EPMAP_NextAngleChange(m.get(), 0x1011, 0, &pts), 0u);
    EXPECT_EQ(pts, 8192u);
    EXPECT_EQ(EPMAP_NextAngleChange(m.get(), 0x1011, 0, &pts), kEpNotFound);  // none after it

    // One stream entry that is not video serves every PID.
    MapClip single(1000, 60000, 0x30000);
    single.AddTable(0x1100, 3, {{0, 0x100}}, fine);
    EXPECT_EQ(EPMAP_FindStream(single.get(), 0x1234, &t), 0u);
    EXPECT_EQ(t, 0u);
    MapClip none(1000, 60000, 0x30000);
    // A valid but empty map gives kEpNoTable, whereas one of length 0 gives kEpBadArgument.
    EXPECT_EQ(EPMAP_FindStream(none.get(), 0x1011, &t), kEpNoTable);
    none.get()->cpi.length = 0;
    EXPECT_EQ(EPMAP_FindStream(none.get(), 0x1011, &t), kEpBadArgument);
    EXPECT_EQ(EPMAP_CoarseOfFine(none.get(), 0, 0, &t), kEpNoTable);
}

// Searches on every written clip agree with ffprobe's key frames.
TEST(EpSearch, WrittenClipsAgainstKeyFrames) {
    const json& d = Description();
    int checked = 0;
    for (auto& [root, disc] : Discs()) {
        DiscContext ctx(root);
        for (auto& [number, cj] : (*disc)["clips"].items()) {
            const json& ext = cj.value("ext", json::object());
            // The clip's own map comes first, then the one in its extension data; a clip with
            // neither is skipped below.
            const json& streams = !cj["cpi"].is_null()     ? cj["cpi"]
                                  : ext.contains("cpi_ss") ? ext["cpi_ss"]
                                                           : json();
            if (streams.is_null() || cj["application_type"] == 6) continue;
            SCOPED_TRACE(root + " clip " + number);
            ClipInfoFile* clip = CLPI_Load(ctx.get(), std::atoi(number.c_str()));
            ASSERT_NE(clip, nullptr);
            uint16_t pid = streams[0]["pid"];
            uint32_t t = 9;
            ASSERT_EQ(EPMAP_FindStream(clip, pid, &t), 0u);
            EXPECT_EQ(t, 0u);
            // Filled in file order, so a position in these lists equals the fine index the
            // searches return.
            std::vector<uint64_t> entryPts;
            std::vector<uint32_t> entrySpn;
            for (const auto& f : streams[0]["fine"]) {
                entryPts.push_back(f["full_pts"]);
                entrySpn.push_back(f["full_spn"]);
            }
            const json& stc = cj["atc"][0]["stc"][0];
            // Doubled from 45 kHz to the 90 kHz of the key frame times.
            const uint64_t lo = stc["start"].get<uint64_t>() * 2,
                           hi = stc["end"].get<uint64_t>() * 2;
            // The clip's key frames: the source it was cut from.
            for (const auto& k : d["sources"][cj["source"].get<std::string>()]["keyframes"]) {
                uint64_t p = k["pts"];
                // One tick either side of a key frame shows whether the border belongs to the
                // right entry. For a key frame at 0, p - 1 wraps to a huge value and is expected
                // to be refused as past the end.
                for (uint64_t q : {p - 1, p, p + 1}) {
                    SCOPED_TRACE(q);
                    uint32_t c = 0, f = 0;
                    uint32_t r = EPMAP_FindByPts(clip, 0, 0, q, &c, &f);
                    // A clip may cover part of its source, so key frames outside its time range
                    // must be rejected.
                    if (q < lo || q > hi) {
                        EXPECT_EQ(r, kEpBadArgument);
                        continue;
                    }
                    ASSERT_EQ(r, 0u);
                    // A plain scan gives the reference answer. It stays 0 when no entry point is
                    // early enough, matching the rule that the first entry serves earlier times.
                    size_t want = 0;
                    for (size_t i = 0; i < entryPts.size(); ++i)
                        if (entryPts[i] <= q) want = i;
                    // The fine index counts through the whole table, not from the coarse entry's
                    // first.
                    EXPECT_EQ(f, want);
                    uint64_t pts = 0;
                    uint32_t spn = 0;
                    ASSERT_EQ(EPMAP_GetEntryPts(clip, 0, c, f, &pts), 0u);
                    EXPECT_EQ(pts, entryPts[want]);
                    uint64_t inPts = 0;
                    ASSERT_EQ(EPMAP_SearchEntry(clip, 0, 0, 1, q, &inPts, &spn, 0), 0u);
                    EXPECT_EQ(inPts, entryPts[want]);
                    EXPECT_EQ(spn, entrySpn[want]);
                    // The packet number just found must lead back to the same entry, and that
                    // entry's owner to the same coarse index.
                    uint32_t bc = 0, bf = 0;
                    ASSERT_EQ(EPMAP_FindBySpn(clip, 0, 0, spn, &bc, &bf), 0u);
                    EXPECT_EQ(bf, want);
                    uint32_t owner = 0;
                    ASSERT_EQ(EPMAP_CoarseOfFine(clip, 0, f, &owner), 0u);
                    EXPECT_EQ(owner, c);
                    ++checked;
                }
            }
            uint32_t c = 0, f = 0, first = 0, last = 0;
            // The end time itself is valid and lands on the last entry point, whose packets run to
            // the end of the clip.
            ASSERT_EQ(EPMAP_FindByPts(clip, 0, 0, hi, &c, &f), 0u);
            EXPECT_EQ(f, entryPts.size() - 1);
            ASSERT_EQ(EPMAP_GetEntrySpnRange(clip, 0, c, f, &first, &last), 0u);
            EXPECT_EQ(first, entrySpn.back());
            EXPECT_EQ(last, clip->number_of_source_packets - 1);
            CLPI_Unload(clip);
        }
    }
    // Counts probes that fell inside a clip's time range, so the test cannot pass by skipping
    // them.
    EXPECT_GT(checked, 30);
}

}  // namespace
