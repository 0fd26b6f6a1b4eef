// Every field the disc writer described reads back from every written disc,
// primary and BACKUP copies, through the content dealer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "bd_test_support.h"
#include "bddata/clpi.h"
#include "bddata/mpls.h"

using namespace bdtest;

namespace {

// Compares parsed playlists and clips with the JSON description of the discs they came from. The
// test at the end walks the discs, reads each playlist image through the file layer and parses it,
// and loads clips by number. The helpers follow the nesting of the records: a playlist leads to
// play items, their STN tables and single streams, a clip to its sequences, programs and entry
// point map. Lists are generally compared by size before they are indexed, and since a failed
// ASSERT leaves only the helper it is in, the callers go on to check the remaining parts.
std::string Str(const char* p, size_t n) { return std::string(p, n); }

// The stream type decides which fields carry the reference. Type 2 names a sub-path, a clip entry
// within it and a PID in that clip; other types are checked against the PID of the main clip.
void ExpectEntry(const StreamEntry& e, const json& s) {
    EXPECT_EQ(e.length, 9);
    EXPECT_EQ(e.stream_type, s["stream_type"].get<int>());
    int type = s["stream_type"];
    if (type == 2) {
        EXPECT_EQ(e.ref_to_SubPath_id, s["subpath_id"].get<int>());
        EXPECT_EQ(e.ref_to_subClip_entry_id, s["subclip_id"].get<int>());
        EXPECT_EQ(e.ref_to_stream_PID_of_subClip, s["pid"].get<int>());
    } else {
        EXPECT_EQ(e.ref_to_stream_PID_of_mainClip, s["pid"].get<int>());
    }
}

// The coding type decides how the stored bytes are laid out, so the same index means different
// things in each branch. A description without attr_extra stands for the plain 5-byte block; with
// attr_extra 3 the length must be 8.
void ExpectAttributes(const StreamAttributes& a, const json& s) {
    int coding = s["coding"];
    EXPECT_EQ(a.length, 5 + s.value("attr_extra", 0));
    EXPECT_EQ(a.stream_coding_type, coding);
    if (BD_IsVideoCoding(coding)) {
        // Two 4-bit fields share this byte: 0x63 reads as format 6 and rate 3.
        EXPECT_EQ(a.stored[0] >> 4, s["format"].get<int>());
        EXPECT_EQ(a.stored[0] & 15, s["rate"].get<int>());
    } else if (BD_IsAudioCoding(coding)) {
        EXPECT_EQ(a.stored[0] >> 4, s["presentation"].get<int>());
        EXPECT_EQ(a.stored[0] & 15, s["frequency"].get<int>());
        EXPECT_EQ(Str(reinterpret_cast<const char*>(a.stored + 1), 3), s["lang"]);
    } else if (coding == kCodingPg || coding == kCodingIg) {
        // PG and IG streams have no leading format byte, so their language code starts at index 0
        // and not at 1.
        EXPECT_EQ(Str(reinterpret_cast<const char*>(a.stored), 3), s["lang"]);
    } else {
        // The remaining codings store a character code first and the language after it.
        EXPECT_EQ(a.stored[0], s["char_code"].get<int>());
        EXPECT_EQ(Str(reinterpret_cast<const char*>(a.stored + 1), 3), s["lang"]);
    }
}

void ExpectStreams(SeqArray* list, const json& streams) {
    // Stops here on a size mismatch, so the loop cannot index past the parsed list.
    ASSERT_EQ(A_GetSize(list), streams.size());
    for (DWORD i = 0; i < streams.size(); ++i) {
        SCOPED_TRACE(i);
        ExpectEntry(At<StnStream>(list, i)->stream_entry, streams[i]);
        ExpectAttributes(At<StnStream>(list, i)->stream_attributes, streams[i]);
    }
}

// The references are numbers kept directly in the array's pointer-sized slots, which is why they
// are compared as uintptr_t. With a count of 0 the array is not touched.
void ExpectRefs(const StnCombination& c, const json& refs) {
    ASSERT_EQ(c.count, refs.size());
    for (DWORD i = 0; i < refs.size(); ++i) EXPECT_EQ(A_GetAt(c.refs, i), refs[i].get<uintptr_t>());
}

void ExpectStn(const STN_table& t, const json& stn) {
    int pip = stn["pip_pg_count"];
    EXPECT_EQ(t.number_of_primary_video_stream_entries, stn["primary_video"].size());
    // The description keeps PG and PiP PG streams in one list, while the record counts them apart.
    // Three listed streams with a PiP count of 1 leave 2 for the plain PG field.
    EXPECT_EQ(t.number_of_PG_textST_stream_entries + pip, static_cast<int>(stn["pg"].size()));
    EXPECT_EQ(t.number_of_PiP_PG_textST_stream_entries_plus, pip);
    ExpectStreams(t.primaryVideos, stn["primary_video"]);
    ExpectStreams(t.primaryAudios, stn["primary_audio"]);
    // The parsed list is joined in the same way, so it is compared with the whole described list
    // and not with the plain PG count.
    ExpectStreams(t.pgTextSTs, stn["pg"]);
    ExpectStreams(t.igs, stn["ig"]);
    ASSERT_EQ(A_GetSize(t.secondaryAudios), stn["secondary_audio"].size());
    for (DWORD i = 0; i < stn["secondary_audio"].size(); ++i) {
        auto* a = At<StnSecondaryAudio>(t.secondaryAudios, i);
        const json& s = stn["secondary_audio"][i];
        ExpectEntry(a->stream.stream_entry, s["stream"]);
        ExpectAttributes(a->stream.stream_attributes, s["stream"]);
        ExpectRefs(a->primaryAudioRefs, s["primary_audio_refs"]);
    }
    ASSERT_EQ(A_GetSize(t.secondaryVideos), stn["secondary_video"].size());
    for (DWORD i = 0; i < stn["secondary_video"].size(); ++i) {
        auto* v = At<StnSecondaryVideo>(t.secondaryVideos, i);
        const json& s = stn["secondary_video"][i];
        ExpectEntry(v->stream.stream_entry, s["stream"]);
        ExpectAttributes(v->stream.stream_attributes, s["stream"]);
        // The two lists follow one another in the file, so an error in stepping over the first
        // would also spoil the second.
        ExpectRefs(v->secondaryAudioRefs, s["audio_refs"]);
        ExpectRefs(v->pipPgTextSTRefs, s["pg_refs"]);
    }
}

void ExpectClipRefs(SeqArray* list, const json& entries) {
    ASSERT_EQ(A_GetSize(list), entries.size());
    for (DWORD i = 0; i < entries.size(); ++i) {
        auto* c = At<ClipRef>(list, i);
        // Names and codec identifiers are fixed-width fields, so the length is passed explicitly
        // and no terminator is relied on.
        EXPECT_EQ(Str(c->Clip_Information_file_name, 5), entries[i]["clip"]);
        EXPECT_EQ(Str(c->Clip_codec_identifier, 4), entries[i]["codec"]);
        EXPECT_EQ(c->ref_to_STC_id, entries[i]["stc_id"].get<int>());
    }
}

void ExpectPlayItem(const PlayItem& p, const json& it) {
    EXPECT_EQ(Str(p.Clip_Information_file_name, 5), it["clip"]);
    EXPECT_EQ(Str(p.Clip_codec_identifier, 4), it["codec"]);
    EXPECT_EQ(MPLS_ConnectionCondition(&p), it["connection_condition"].get<int>());
    // A null angles value in the description stands for a play item without angles; the angle
    // fields are then left unchecked.
    EXPECT_EQ(MPLS_IsMultiAngle(&p), !it["angles"].is_null());
    EXPECT_EQ(p.ref_to_STC_id, it["stc_id"].get<int>());
    EXPECT_EQ(p.IN_time, it["in"].get<uint32_t>());
    EXPECT_EQ(p.OUT_time, it["out"].get<uint32_t>());
    // Comparing the eight bytes as one vector makes a mismatch print the whole mask.
    EXPECT_EQ(std::vector<uint8_t>(p.UO_mask_table, p.UO_mask_table + 8),
              it["uo_mask"].get<std::vector<uint8_t>>());
    // Only the top bit is compared; the other seven are ignored.
    EXPECT_EQ(p.random_access >> 7, it["random_access"].get<int>());
    EXPECT_EQ(p.still_mode, it["still_mode"].get<int>());
    if (!it["angles"].is_null()) {
        // The play item's own clip counts as the first angle, so one listed entry gives a count of
        // 2.
        EXPECT_EQ(p.number_of_angles, it["angles"]["entries"].size() + 1);
        EXPECT_EQ(p.angle_flags, it["angles"]["flags"].get<int>());
        ExpectClipRefs(p.angles, it["angles"]["entries"]);
    }
    ExpectStn(p.stn, it["stn"]);
}

// Serves the ordinary sub-paths and the ones from the extension data, which share one record type.
void ExpectSubPath(const SubPath& s, const json& sp) {
    EXPECT_EQ(s.SubPath_type, sp["type"].get<int>());
    EXPECT_EQ(s.flags[1] & 1, sp["repeat"].get<int>());
    ASSERT_EQ(A_GetSize(s.subPlayItems), sp["items"].size());
    for (DWORD i = 0; i < sp["items"].size(); ++i) {
        auto* item = At<SubPlayItem>(s.subPlayItems, i);
        const json& it = sp["items"][i];
        EXPECT_EQ(Str(item->Clip_Information_file_name, 5), it["clip"]);
        EXPECT_EQ(Str(item->Clip_codec_identifier, 4), it["codec"]);
        // The condition sits in bits 4 to 1, above a separate lowest bit: a byte of 0x0A gives 5.
        EXPECT_EQ((item->flags[3] >> 1) & 15, it["connection_condition"].get<int>());
        EXPECT_EQ(item->ref_to_STC_id, it["stc_id"].get<int>());
        EXPECT_EQ(item->IN_time, it["in"].get<uint32_t>());
        EXPECT_EQ(item->OUT_time, it["out"].get<uint32_t>());
        EXPECT_EQ(item->sync_PlayItem_id, it["sync_item"].get<int>());
        EXPECT_EQ(item->sync_start_PTS_of_PlayItem, it["sync_pts"].get<uint32_t>());
        ExpectClipRefs(item->clips, it["clips"]);
    }
}

// A shorter check than the one for ordinary entries: it leaves out the length and expects the PID
// in the main clip field whatever the stream type is.
void ExpectSsEntry(const StreamEntry& e, const json& s) {
    EXPECT_EQ(e.stream_type, s["stream_type"].get<int>());
    EXPECT_EQ(e.ref_to_stream_PID_of_mainClip, s["pid"].get<int>());
}

// The same comparison serves tables stored directly and tables wrapped in a PLEX block, because
// the parser puts them into one list.
void ExpectStnSs(SeqArray* list, const json& tables) {
    ASSERT_EQ(A_GetSize(list), tables.size());
    for (DWORD i = 0; i < tables.size(); ++i) {
        auto* t = At<STN_table_SS>(list, i);
        const json& tj = tables[i];
        EXPECT_EQ(t->flags[0], tj["flags"][0].get<int>());
        ASSERT_EQ(A_GetSize(t->videos), tj["videos"].size());
        for (DWORD k = 0; k < tj["videos"].size(); ++k) {
            auto* v = At<StnSsVideo>(t->videos, k);
            ExpectEntry(v->stream_entry, tj["videos"][k]["stream"]);
            ExpectAttributes(v->stream_attributes, tj["videos"][k]["stream"]);
            EXPECT_EQ(v->stored[1], tj["videos"][k]["stored"][1].get<int>());
        }
        ASSERT_EQ(A_GetSize(t->pgs), tj["pgs"].size());
        for (DWORD k = 0; k < tj["pgs"].size(); ++k) {
            auto* pg = At<StnSsPg>(t->pgs, k);
            const json& p = tj["pgs"][k];
            int flags = p["flags"];
            EXPECT_EQ(pg->PG_textST_offset_sequence_id_ref, p["offset_ref"].get<int>());
            EXPECT_EQ(pg->flags, flags);
            // The flags say which entries are stored: 4 for the left and right pair, 2 for top and
            // 1 for bottom. A value of 5 therefore means left, right and bottom, with top left
            // unchecked.
            if (flags & 4) {
                ExpectSsEntry(pg->left, p["left"]);
                ExpectSsEntry(pg->right, p["right"]);
            }
            if (flags & 2) ExpectSsEntry(pg->top, p["top"]);
            if (flags & 1) ExpectSsEntry(pg->bottom, p["bottom"]);
            // Without the pair nothing is read into these entries, so the stream type must still
            // be zero.
            if (!(flags & 4)) {
                EXPECT_EQ(pg->left.stream_type, 0);
            }
        }
        ASSERT_EQ(A_GetSize(t->igs), tj["igs"].size());
        for (DWORD k = 0; k < tj["igs"].size(); ++k) {
            auto* ig = At<StnSsIg>(t->igs, k);
            EXPECT_EQ(ig->head[0], tj["igs"][k]["head"][0].get<int>());
            ExpectSsEntry(ig->left, tj["igs"][k]["left"]);
            ExpectSsEntry(ig->right, tj["igs"][k]["right"]);
        }
    }
}

void ExpectPlaylist(const PlayListFile& f, const json& pl) {
    EXPECT_EQ(Str(f.type_indicator, 4), "MPLS");
    EXPECT_EQ(Str(f.version_number, 4), pl["version"]);
    EXPECT_EQ(f.PlayList_playback_type, pl["playback_type"].get<int>());
    EXPECT_EQ(f.playback_count, pl["playback_count"].get<int>());
    EXPECT_EQ(f.appInfoFlags[0], pl["app_flags"][0].get<int>());
    ASSERT_EQ(A_GetSize(f.playItems), pl["play_items"].size());
    // The stored count is checked as well as the list size, since these are separate values in the
    // record.
    EXPECT_EQ(f.number_of_PlayItems, pl["play_items"].size());
    for (DWORD i = 0; i < pl["play_items"].size(); ++i) {
        SCOPED_TRACE("play item " + std::to_string(i));
        ExpectPlayItem(*At<PlayItem>(f.playItems, i), pl["play_items"][i]);
    }
    ASSERT_EQ(A_GetSize(f.subPaths), pl["sub_paths"].size());
    for (DWORD i = 0; i < pl["sub_paths"].size(); ++i)
        ExpectSubPath(*At<SubPath>(f.subPaths, i), pl["sub_paths"][i]);
    ASSERT_EQ(A_GetSize(f.marks), pl["marks"].size());
    for (DWORD i = 0; i < pl["marks"].size(); ++i) {
        auto* m = At<PlayListMarkEntry>(f.marks, i);
        const json& mj = pl["marks"][i];
        EXPECT_EQ(m->mark_type, mj["type"].get<int>());
        EXPECT_EQ(m->ref_to_PlayItem_id, mj["item"].get<int>());
        EXPECT_EQ(m->mark_time_stamp, mj["time"].get<uint32_t>());
        EXPECT_EQ(m->entry_ES_PID, mj["pid"].get<int>());
        EXPECT_EQ(m->duration, mj["duration"].get<uint32_t>());
    }
    // A playlist without an ext key gets an empty object, so the later lookups need no special
    // case and the start address is expected to be 0.
    const json ext = pl.value("ext", json::object());
    EXPECT_EQ(f.ExtensionData_start_address != 0, !ext.empty());
    if (ext.contains("pip")) {
        const json& blocks = ext["pip"]["blocks"];
        ASSERT_EQ(A_GetSize(f.pip_metadata.blocks), blocks.size());
        for (DWORD i = 0; i < blocks.size(); ++i) {
            auto* b = At<PipMetadataBlock>(f.pip_metadata.blocks, i);
            // Blocks and their data are parallel lists: index i in one belongs to index i in the
            // other.
            auto* d = At<PipMetadataData>(f.pip_metadata.blockData, i);
            EXPECT_EQ(b->ref_to_PlayItem_id, blocks[i]["item"].get<int>());
            EXPECT_EQ(b->ref_to_secondary_video_stream_id, blocks[i]["secondary_video"].get<int>());
            EXPECT_EQ(std::vector<uint8_t>(b->stored, b->stored + 6),
                      blocks[i]["stored"].get<std::vector<uint8_t>>());
            ASSERT_EQ(A_GetSize(d->entries), blocks[i]["entries"].size());
            for (DWORD k = 0; k < blocks[i]["entries"].size(); ++k) {
                auto* e = At<PipMetadataEntry>(d->entries, k);
                EXPECT_EQ(e->pip_metadata_time_stamp,
                          blocks[i]["entries"][k]["time"].get<uint32_t>());
                EXPECT_EQ(std::vector<uint8_t>(e->stored, e->stored + 4),
                          blocks[i]["entries"][k]["stored"].get<std::vector<uint8_t>>());
            }
        }
    }
    // Both keys compare against the same parsed list, so a description that had both would need
    // the two sets of tables to match.
    if (ext.contains("stn_ss")) ExpectStnSs(f.stnTableSS, ext["stn_ss"]);
    if (ext.contains("plex_stn_ss")) ExpectStnSs(f.stnTableSS, ext["plex_stn_ss"]);
    // With neither key the list must be empty, which catches a table decoded from an unrelated
    // block.
    if (!ext.contains("stn_ss") && !ext.contains("plex_stn_ss")) {
        EXPECT_EQ(A_GetSize(f.stnTableSS), 0u);
    }
    if (ext.contains("subpath_ext")) {
        const json& sps = ext["subpath_ext"]["sub_paths"];
        ASSERT_EQ(A_GetSize(f.SubPath_extension.subPaths), sps.size());
        for (DWORD i = 0; i < sps.size(); ++i)
            ExpectSubPath(*At<SubPath>(f.SubPath_extension.subPaths, i), sps[i]);
    }
    if (ext.contains("static")) {
        EXPECT_EQ(std::vector<uint8_t>(f.staticExtension, f.staticExtension + 8),
                  ext["static"].get<std::vector<uint8_t>>());
    }
}

// Used for the clip's main programs and for the stereoscopic ones, which share this layout.
void ExpectPrograms(const ProgramInfo& p, const json& programs) {
    ASSERT_EQ(A_GetSize(p.programs), programs.size());
    for (DWORD i = 0; i < programs.size(); ++i) {
        auto* prog = At<ClipProgram>(p.programs, i);
        const json& pj = programs[i];
        EXPECT_EQ(prog->SPN_program_sequence_start, pj["spn"].get<uint32_t>());
        EXPECT_EQ(prog->program_map_PID, pj["pmt_pid"].get<int>());
        ASSERT_EQ(A_GetSize(prog->streams), pj["streams"].size());
        for (DWORD k = 0; k < pj["streams"].size(); ++k) {
            auto* s = At<ProgramStream>(prog->streams, k);
            const json& sj = pj["streams"][k];
            const uint8_t* ci = s->StreamCodingInfo;
            int coding = sj["coding"];
            EXPECT_EQ(s->stream_PID, sj["pid"].get<int>());
            // Index 0 is the length of the block, so the coding type is at index 1 and the fields
            // that depend on it start at index 2.
            EXPECT_EQ(ci[0], 21);
            EXPECT_EQ(ci[1], coding);
            if (BD_IsVideoCoding(coding)) {
                EXPECT_EQ(ci[2] >> 4, sj["format"].get<int>());
                EXPECT_EQ(ci[2] & 15, sj["rate"].get<int>());
                // The aspect is the high half of the byte and the cc flag is bit 1: 0x32 gives
                // aspect 3 and cc 1.
                EXPECT_EQ(ci[3] >> 4, sj["aspect"].get<int>());
                EXPECT_EQ((ci[3] >> 1) & 1, sj["cc"].get<int>());
            } else if (BD_IsAudioCoding(coding)) {
                EXPECT_EQ(ci[2] >> 4, sj["presentation"].get<int>());
                EXPECT_EQ(ci[2] & 15, sj["frequency"].get<int>());
                EXPECT_EQ(Str(reinterpret_cast<const char*>(ci + 3), 3), sj["lang"]);
            } else if (coding == kCodingPg || coding == kCodingIg) {
                // As in the playlist attributes, graphics streams have no format byte, so the
                // language starts one place earlier than for audio.
                EXPECT_EQ(Str(reinterpret_cast<const char*>(ci + 2), 3), sj["lang"]);
            } else {
                EXPECT_EQ(ci[2], sj["char_code"].get<int>());
                EXPECT_EQ(Str(reinterpret_cast<const char*>(ci + 3), 3), sj["lang"]);
            }
        }
    }
}

void ExpectCpi(const CPI& c, const json& streams) {
    // A clip described without a map must still parse; its CPI block then has length 0 and there
    // is nothing further to compare.
    if (streams.is_null()) {
        EXPECT_EQ(c.length, 0u);
        return;
    }
    EXPECT_EQ(c.type[1] & 15, 1);
    ASSERT_EQ(A_GetSize(c.streamEntries), streams.size());
    for (DWORD t = 0; t < streams.size(); ++t) {
        auto* e = At<EpStreamEntry>(c.streamEntries, t);
        // Stream entries and tables are parallel lists, so stream t owns table t.
        auto* tb = At<EpTable>(c.epTables, t);
        const json& sj = streams[t];
        EXPECT_EQ(e->stream_PID, sj["pid"].get<int>());
        EXPECT_EQ((e->stored[1] >> 2) & 15, sj["type"].get<int>());
        EXPECT_EQ(e->number_of_EP_coarse_entries, sj["coarse"].size());
        EXPECT_EQ(e->number_of_EP_fine_entries, sj["fine"].size());
        // The address counts from the start of the table: 4 bytes for the address itself, 8 for
        // each coarse entry, then the gap. Three coarse entries and no gap give 28.
        EXPECT_EQ(tb->EP_fine_table_start_address,
                  4 + 8 * sj["coarse"].size() + sj["fine_gap"].get<size_t>());
        ASSERT_EQ(A_GetSize(tb->coarse), sj["coarse"].size());
        ASSERT_EQ(A_GetSize(tb->fine), sj["fine"].size());
        for (DWORD i = 0; i < sj["coarse"].size(); ++i) {
            auto* ce = At<EpCoarse>(tb->coarse, i);
            EXPECT_EQ(ce->ref_to_EP_fine_id, sj["coarse"][i]["ref"].get<uint32_t>());
            EXPECT_EQ(ce->PTS_EP_coarse, sj["coarse"][i]["pts"].get<int>());
            EXPECT_EQ(ce->SPN_EP_coarse, sj["coarse"][i]["spn"].get<uint32_t>());
        }
        for (DWORD i = 0; i < sj["fine"].size(); ++i) {
            auto* fe = At<EpFine>(tb->fine, i);
            const json& fj = sj["fine"][i];
            EXPECT_EQ(fe->is_angle_change_point, fj["angle"].get<int>());
            EXPECT_EQ(fe->I_end_position_offset, fj["iend"].get<int>());
            EXPECT_EQ(fe->PTS_EP_fine, fj["pts"].get<int>());
            EXPECT_EQ(fe->SPN_EP_fine, fj["spn"].get<uint32_t>());
            // The assembled entry point is the key frame's own time and packet.
            DWORD c = 0;
            // Finds the last coarse entry whose reference is not past fine entry i, which relies
            // on rising references. With references 0 and 2, fine entries 0 and 1 use the first
            // coarse entry and fine entry 2 uses the second. The size test comes first so that the
            // lookup stays inside the list.
            while (c + 1 < A_GetSize(tb->coarse) &&
                   At<EpCoarse>(tb->coarse, c + 1)->ref_to_EP_fine_id <= i)
                ++c;
            EXPECT_EQ(CLPI_EntryPts(At<EpCoarse>(tb->coarse, c), fe),
                      fj["full_pts"].get<uint64_t>());
            EXPECT_EQ(CLPI_EntrySpn(At<EpCoarse>(tb->coarse, c), fe),
                      fj["full_spn"].get<uint32_t>());
        }
    }
}

void ExpectClip(const ClipInfoFile& f, const json& c) {
    EXPECT_EQ(Str(f.type_indicator, 4), "HDMV");
    EXPECT_EQ(Str(f.version_number, 4), c["version"]);
    EXPECT_EQ(f.Clip_stream_type, c["stream_type"].get<int>());
    EXPECT_EQ(f.application_type, c["application_type"].get<int>());
    EXPECT_EQ(f.TS_recording_rate, c["rate"].get<uint32_t>());
    EXPECT_EQ(f.number_of_source_packets, c["packets"].get<uint32_t>());
    // The length is checked before the block so that a mismatch there is not mistaken for wrong
    // content.
    EXPECT_EQ(f.tsTypeInfoLength, 30);
    EXPECT_EQ(std::vector<uint8_t>(f.TS_type_info_block, f.TS_type_info_block + 30),
              c["ts_type_info"].get<std::vector<uint8_t>>());
    const json& deltas = c["atc_deltas"];
    ASSERT_EQ(A_GetSize(f.atcDeltas), deltas.size());
    for (DWORD i = 0; i < deltas.size(); ++i) {
        auto* d = At<AtcDelta>(f.atcDeltas, i);
        EXPECT_EQ(d->ATC_delta, deltas[i]["delta"].get<uint32_t>());
        EXPECT_EQ(Str(d->following_Clip_Information_file_name, 5), deltas[i]["clip"]);
        EXPECT_EQ(Str(d->Clip_codec_identifier, 4), deltas[i]["codec"]);
    }
    const json& fonts = c["fonts"];
    // Fonts are expected only for application type 6. For other types the parsed list must be
    // empty whatever the description lists.
    ASSERT_EQ(A_GetSize(f.fonts), c["application_type"] == 6 ? fonts.size() : 0u);
    // Bounded by the parsed size and not by the description, so clips of other types skip the
    // loop.
    for (DWORD i = 0; i < A_GetSize(f.fonts); ++i)
        EXPECT_EQ(Str(At<FontFile>(f.fonts, i)->font_file_name, 5), fonts[i]);
    ASSERT_EQ(A_GetSize(f.atcSequences), c["atc"].size());
    for (DWORD i = 0; i < c["atc"].size(); ++i) {
        auto* a = At<AtcSequence>(f.atcSequences, i);
        const json& aj = c["atc"][i];
        EXPECT_EQ(a->SPN_ATC_start, aj["spn"].get<uint32_t>());
        EXPECT_EQ(a->offset_STC_id, aj["offset_stc_id"].get<int>());
        // Each ATC sequence owns its own list of STC sequences, so the inner size is checked once
        // per outer entry.
        ASSERT_EQ(A_GetSize(a->stcSequences), aj["stc"].size());
        for (DWORD k = 0; k < aj["stc"].size(); ++k) {
            auto* s = At<StcSequence>(a->stcSequences, k);
            EXPECT_EQ(s->PCR_PID, aj["stc"][k]["pcr_pid"].get<int>());
            EXPECT_EQ(s->SPN_STC_start, aj["stc"][k]["spn"].get<uint32_t>());
            EXPECT_EQ(s->presentation_start_time, aj["stc"][k]["start"].get<uint32_t>());
            EXPECT_EQ(s->presentation_end_time, aj["stc"][k]["end"].get<uint32_t>());
        }
    }
    ExpectPrograms(f.programInfo, c["programs"]);
    ExpectCpi(f.cpi, c["cpi"]);
    const json ext = c.value("ext", json::object());
    if (ext.contains("lpcm")) {
        ASSERT_EQ(A_GetSize(f.lpcmEntries), ext["lpcm"].size());
        for (DWORD i = 0; i < ext["lpcm"].size(); ++i) {
            auto* e = At<LpcmExtensionEntry>(f.lpcmEntries, i);
            EXPECT_EQ(std::vector<uint8_t>(e->stored, e->stored + 19),
                      ext["lpcm"][i].get<std::vector<uint8_t>>());
        }
    }
    // The points are collected first so that one comparison covers count, order and values. A
    // missing key means an empty list, so a clip without extents must have parsed none.
    std::vector<uint32_t> extents;
    for (DWORD i = 0; i < A_GetSize(f.extentStartPoints); ++i)
        extents.push_back(static_cast<uint32_t>(A_GetAt(f.extentStartPoints, i)));
    EXPECT_EQ(extents, ext.value("extents", std::vector<uint32_t>{}));
    // The standard and the CLEX form of the extension fill the same record fields, for the
    // programs here and for the map below.
    if (ext.contains("programs_ss")) ExpectPrograms(f.programInfoSS, ext["programs_ss"]);
    if (ext.contains("clex_programs")) ExpectPrograms(f.programInfoSS, ext["clex_programs"]);
    if (ext.contains("cpi_ss")) ExpectCpi(f.cpiSS, ext["cpi_ss"]);
    if (ext.contains("clex_cpi")) ExpectCpi(f.cpiSS, ext["clex_cpi"]);
    // An empty map is recognised by its length of 0, the same sign used for the main map.
    if (!ext.contains("cpi_ss") && !ext.contains("clex_cpi")) {
        EXPECT_EQ(f.cpiSS.length, 0u);
    }
}

// Reads a database file of the disc through the file layer.
bool LoadImage(BdFileContext* ctx, const std::string& path, std::vector<uint8_t>* out) {
    BdFile* f = BDIO_Open(ctx, Wide(path).c_str());
    // Starts as null so that the free below does nothing if the read fails before handing out a
    // buffer.
    uint8_t* image = nullptr;
    size_t size = 0;
    int ok = BDIO_ReadAll(f, &image, &size);
    BDIO_Close(f);
    // The bytes are copied before the buffer is freed. On failure the output vector keeps what it
    // had, so callers must look at the return value.
    if (ok) out->assign(image, image + size);
    std::free(image);
    return ok != 0;
}

TEST(Readback, EveryDescribedFieldOfEveryDisc) {
    // Without a readable description there is nothing to compare with, so the test stops here and
    // does not pass over an empty list of discs.
    ASSERT_FALSE(Description().is_discarded()) << "description.json missing";
    for (auto& [root, disc] : Discs()) {
        SCOPED_TRACE(root);
        DiscContext ctx(root);
        ASSERT_NE(ctx.get(), nullptr);
        bool avchd = (*disc)["avchd"];
        EXPECT_EQ(ctx.get()->isAvchd, avchd ? 1 : 0);
        // This is a printf pattern that turns the playlist number into the file name used on this
        // disc.
        std::string mpls = (*disc)["names"]["mpls"];
        std::vector<std::string> folders = {"/BDMV/"};
        // AVCHD discs are read only from the primary folder; the others must give the same fields
        // from the backup copy as well.
        if (!avchd) folders.push_back("/BDMV/BACKUP/");
        for (auto& [number, pl] : (*disc)["playlists"].items()) {
            for (const auto& folder : folders) {
                // These playlists are skipped in the primary folder and compared only in the
                // backup one.
                if (folder == "/BDMV/" && pl.contains("backup_only")) continue;
                SCOPED_TRACE(folder + number);
                char name[16];
                // The key is text, so it is converted to a number before it is formatted; leading
                // zeros in the key do not matter.
                std::snprintf(name, sizeof name, mpls.c_str(), std::atoi(number.c_str()));
                std::vector<uint8_t> image;
                ASSERT_TRUE(LoadImage(ctx.get(), folder + "PLAYLIST/" + name, &image));
                // A fresh zeroed record for each copy keeps values from the previous folder from
                // hiding a field that was not read.
                PlayListFile f{};
                ASSERT_EQ(MPLS_Parse(&f, image.data(), image.size()), 1);
                ExpectPlaylist(f, pl);
                MPLS_Free(&f);
            }
        }
        for (auto& [number, clip] : (*disc)["clips"].items()) {
            SCOPED_TRACE("clip " + number);
            // Takes a number and not a path, so the loader finds the file itself, unlike the
            // playlists above, which are opened by full path.
            ClipInfoFile* f = CLPI_Load(ctx.get(), std::atoi(number.c_str()));
            ASSERT_NE(f, nullptr);
            ExpectClip(*f, clip);
            // The loader allocated this record, so it goes back through the matching unload call,
            // whereas the playlist record lives on the stack and only its contents are freed.
            CLPI_Unload(f);
        }
    }
}

}  // namespace
