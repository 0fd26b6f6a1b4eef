// Truncated and bit-flipped copies of every written playlist and clip
// information file parse or fail cleanly, and searches on the damaged maps
// that do parse stay inside them.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "bd_test_support.h"
#include "bddata/clpi.h"
#include "bddata/epmap.h"
#include "byte_builder.h"

using namespace bdtest;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> DatabaseFiles(const char* extension1, const char* extension2) {
    std::vector<std::string> out;
    for (auto& [root, disc] : Discs())
        for (const auto& e : fs::recursive_directory_iterator(root + "/BDMV")) {
            // The comparison is case-sensitive, so callers pass both spellings they expect on the
            // discs.
            auto ext = e.path().extension();
            if (e.is_regular_file() && (ext == extension1 || ext == extension2))
                out.push_back(e.path().string());
        }
    return out;
}

// Touches every list of a parsed playlist so the sanitizer sees any bad record.
size_t WalkPlaylist(const PlayListFile& f) {
    // The sum gives each read a use; the callers drop the result.
    size_t n = 0;
    for (DWORD i = 0; i < A_GetSize(f.playItems); ++i) {
        auto* p = At<PlayItem>(f.playItems, i);
        n += p->IN_time + A_GetSize(p->angles) + A_GetSize(p->stn.primaryAudios) +
             A_GetSize(p->stn.pgTextSTs);
        for (DWORD k = 0; k < A_GetSize(p->stn.secondaryVideos); ++k)
            n += A_GetSize(At<StnSecondaryVideo>(p->stn.secondaryVideos, k)->pipPgTextSTRefs.refs);
    }
    for (DWORD i = 0; i < A_GetSize(f.subPaths); ++i)
        n += A_GetSize(At<SubPath>(f.subPaths, i)->subPlayItems);
    n += A_GetSize(f.marks) + A_GetSize(f.stnTableSS) + A_GetSize(f.pip_metadata.blocks);
    return n + f.extensionData.dataBlockSize;
}

// Every search on every table of the map in force, with times and packet
// numbers around the stored ones.
void SearchEverywhere(const ClipInfoFile* clip) {
    const CPI* map = CLPI_EpMap(clip);
    uint32_t t = 0, c = 0, f = 0, a = 0, b = 0;
    uint64_t pts = 0;
    // Results are ignored throughout this function: an error code is as good as a hit, and the
    // test is that no call reads outside the map.
    for (uint16_t pid : {0x1011, 0x1012, 0x1100, 0x1A00}) EPMAP_FindStream(clip, pid, &t);
    uint32_t spnStart = 0, spnEnd = 0, start45 = 0, end45 = 0;
    // Without an STC sequence there are no times to build queries from.
    if (EPMAP_GetStcRange(clip, 0, &spnStart, &spnEnd, &start45, &end45) != 0) return;
    // Sequence times count at 45 kHz and the searches at 90 kHz, hence the doubling.
    const uint64_t lo = uint64_t{start45} * 2, hi = uint64_t{end45} * 2;
    // The caps here and below bound the running time when a damaged count yields long lists.
    for (DWORD ti = 0; ti < A_GetSize(map->epTables) && ti < 4; ++ti) {
        auto* table = At<EpTable>(map->epTables, ti);
        // Both ends, their neighbours and the middle are tried. If damage leaves an end time of 0,
        // hi - 1 wraps to the largest value, which is a useful query as well.
        for (uint64_t q : {lo, lo + 1, (lo + hi) / 2, hi, hi - 1, lo + 40000}) {
            EPMAP_FindByPts(clip, ti, 0, q, &c, &f);
            for (int mode : {0, 1})
                for (int flag : {0, 1}) {
                    // The time output is also an input, and a value this close to q can bring the
                    // tie-break for nearby entry points into play.
                    uint64_t out = q + 100;
                    uint32_t spn = 0;
                    EPMAP_SearchEntry(clip, ti, 0, mode, q, &out, &spn, flag);
                }
        }
        // The middle is taken through the difference so the sum cannot overflow; 0 and the largest
        // number cover the extremes.
        for (uint32_t spn : {spnStart, spnEnd, spnStart + (spnEnd - spnStart) / 2, 0u, 0xFFFFFFFFu})
            EPMAP_FindBySpn(clip, ti, 0, spn, &c, &f);
        // Coarse and fine indexes are paired freely, so many pairs name a fine entry the coarse
        // one does not own.
        for (DWORD ci = 0; ci < A_GetSize(table->coarse) && ci < 64; ++ci)
            for (DWORD fi = 0; fi < A_GetSize(table->fine) && fi < 64; ++fi) {
                EPMAP_GetEntrySpnRange(clip, ti, ci, fi, &a, &b);
                EPMAP_GetEntryPts(clip, ti, ci, fi, &pts);
                EPMAP_CoarseOfFine(clip, ti, fi, &c);
            }
    }
    pts = lo;
    EPMAP_NextAngleChange(clip, 0x1011, 0, &pts);
}

// parse returns whether the image was accepted. That is checked for the undamaged file alone;
// damaged copies may go either way as long as nothing crashes.
template <class Parse>
void Damage(const std::string& path, Parse parse) {
    SCOPED_TRACE(path);
    const Bytes original = ReadFile(path);
    // An empty file would also make the modulo by the size below divide by zero.
    ASSERT_FALSE(original.empty());
    ASSERT_TRUE(parse(original));
    // Each prefix, from no bytes to one short of the full size, is its own vector, so a read past
    // its end leaves the buffer instead of landing in the rest of the file.
    for (size_t n = 0; n < original.size(); ++n)
        parse(Bytes(original.begin(), original.begin() + static_cast<long>(n)));
    // Seeding from the file size repeats the same damage on each run, so a failure can be
    // reproduced.
    std::mt19937 rng(static_cast<uint32_t>(original.size()));
    for (int round = 0; round < 400; ++round) {
        Bytes copy = original;
        // One to four flips; two may hit the same bit and cancel out.
        int flips = 1 + static_cast<int>(rng() % 4);
        for (int i = 0; i < flips; ++i)
            copy[rng() % copy.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        parse(copy);
    }
}

TEST(Corruption, PlaylistsTruncatedAndFlipped) {
    auto files = DatabaseFiles(".mpls", ".MPL");
    // Without a minimum count, an empty media folder would let the test pass with nothing tried.
    ASSERT_GE(files.size(), 5u);
    for (const auto& path : files)
        Damage(path, [](const Bytes& image) {
            PlayListFile f{};
            int ok = MPLS_Parse(&f, image.data(), image.size());
            if (ok) WalkPlaylist(f);
            // Runs after failed parses too, so it must cope with whatever the parser left in the
            // zeroed record.
            MPLS_Free(&f);
            return ok == 1;
        });
}

TEST(Corruption, ClipsTruncatedAndFlippedThenSearched) {
    auto files = DatabaseFiles(".clpi", ".CPI");
    ASSERT_GE(files.size(), 8u);
    for (const auto& path : files)
        Damage(path, [](const Bytes& image) {
            ClipInfoFile f{};
            int ok = CLPI_Parse(&f, image.data(), image.size());
            // Searches need a complete record, so they run after a successful parse and before the
            // free.
            if (ok) SearchEverywhere(&f);
            CLPI_Free(&f);
            return ok == 1;
        });
}

}  // namespace
