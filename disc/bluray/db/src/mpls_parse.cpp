// Playlist parse. Every walk runs inside the window its structure's stored
// length gives, so a count or address that breaks a bound fails the parse.
#include "bddata/mpls.h"

#include "byte_reader.h"

namespace bddata {
namespace {

// Reads one byte per reference, then a padding byte after an odd count: three references take 2 +
// 3 + 1 bytes. Without that skip, the next structure would be read one byte early.
bool ReadCombination(ByteReader& r, StnCombination* c) {
    c->count = r.U8();
    c->reserved = r.U8();
    if (!r.Fits(c->count, 1)) return false;
    for (int i = 0; i < c->count; ++i) {
        // Created on the first reference, so a count of 0 leaves refs null.
        if (!c->refs) c->refs = A_New();
        uint8_t v = r.U8();
        if (!c->refs || A_Add(c->refs, v) != static_cast<DWORD>(i + 1)) return false;
    }
    if (c->count % 2) r.Skip(1);
    return r.ok();
}

// Clearing the pointer keeps a later free of the same record from releasing the array twice.
void FreeCombination(StnCombination* c) {
    A_Del(c->refs);
    c->refs = nullptr;
}

void ReadStnStream(ByteReader& r, StnStream* s) {
    ReadStreamEntry(r, &s->stream_entry);
    ReadStreamAttributes(r, &s->stream_attributes);
}

bool ReadStreams(ByteReader& r, int count, SeqArray*& list) {
    // Two length bytes are the least a stream can take. This bounds the allocations; real overruns
    // are caught by the ok() test after the loop.
    if (!r.Fits(count, 2)) return false;
    for (int i = 0; i < count; ++i) {
        auto* s = NewRecord<StnStream>();
        // The record joins the list before it is read, so after a failure it is released with the
        // list. The other readers here follow the same order.
        if (!AddRecord(list, s)) return false;
        ReadStnStream(r, s);
    }
    return r.ok();
}

void FreeSecondaryAudio(StnSecondaryAudio* a) { FreeCombination(&a->primaryAudioRefs); }
void FreeSecondaryVideo(StnSecondaryVideo* v) {
    FreeCombination(&v->secondaryAudioRefs);
    FreeCombination(&v->pipPgTextSTRefs);
}

// Secondary streams need their own free functions because those records also own reference arrays.
void FreeStn(STN_table* t) {
    FreeRecords<StnStream>(t->primaryVideos);
    FreeRecords<StnStream>(t->primaryAudios);
    FreeRecords<StnStream>(t->pgTextSTs);
    FreeRecords<StnStream>(t->igs);
    FreeRecords<StnSecondaryAudio>(t->secondaryAudios, FreeSecondaryAudio);
    FreeRecords<StnSecondaryVideo>(t->secondaryVideos, FreeSecondaryVideo);
}

bool ReadStn(ByteReader& outer, STN_table* t) {
    // A copy of the reader peeks at the length, so outer has not moved and the window can include
    // the length field. A length of 100 gives 102 bytes. Skipping by the same amount puts outer on
    // the next structure, however much of this one is understood. Play items, sub play items and
    // sub paths use the same steps.
    uint16_t length = ByteReader(outer).U16();
    ByteReader r = outer.Window(outer.pos(), size_t{length} + 2);
    outer.Skip(size_t{length} + 2);
    t->length = r.U16();
    r.Bytes(t->reserved, 2);
    t->number_of_primary_video_stream_entries = r.U8();
    t->number_of_primary_audio_stream_entries = r.U8();
    t->number_of_PG_textST_stream_entries = r.U8();
    t->number_of_IG_stream_entries = r.U8();
    t->number_of_secondary_audio_stream_entries = r.U8();
    t->number_of_secondary_video_stream_entries = r.U8();
    t->number_of_PiP_PG_textST_stream_entries_plus = r.U8();
    r.Bytes(t->reserved2, 5);
    if (!r.ok()) return false;
    // The lists must be read in stored order. Picture-in-picture subtitles follow the normal ones
    // in the same list, so counts of 5 and 2 give seven records in pgTextSTs.
    if (!ReadStreams(r, t->number_of_primary_video_stream_entries, t->primaryVideos) ||
        !ReadStreams(r, t->number_of_primary_audio_stream_entries, t->primaryAudios) ||
        !ReadStreams(
            r,
            t->number_of_PG_textST_stream_entries + t->number_of_PiP_PG_textST_stream_entries_plus,
            t->pgTextSTs) ||
        !ReadStreams(r, t->number_of_IG_stream_entries, t->igs))
        return false;
    // The count is not checked against the window first; ReadCombination ends the loop at the
    // first record that runs past it.
    for (int i = 0; i < t->number_of_secondary_audio_stream_entries; ++i) {
        auto* a = NewRecord<StnSecondaryAudio>();
        if (!AddRecord(t->secondaryAudios, a)) return false;
        ReadStnStream(r, &a->stream);
        if (!ReadCombination(r, &a->primaryAudioRefs)) return false;
    }
    for (int i = 0; i < t->number_of_secondary_video_stream_entries; ++i) {
        auto* v = NewRecord<StnSecondaryVideo>();
        if (!AddRecord(t->secondaryVideos, v)) return false;
        ReadStnStream(r, &v->stream);
        // Two reference lists follow each secondary video, audio first, and each has its own
        // padding.
        if (!ReadCombination(r, &v->secondaryAudioRefs) || !ReadCombination(r, &v->pipPgTextSTRefs))
            return false;
    }
    // outer.ok() covers the skip above: a stored length that reaches past the enclosing structure
    // fails here.
    return r.ok() && outer.ok();
}

// Angle entries of a play item, clip entries of a sub play item.
bool ReadClipRefs(ByteReader& r, int count, SeqArray*& list) {
    // The first clip is stored in the item itself, so only count - 1 entries follow. A count of 3
    // reads two entries, 20 bytes; 0 or 1 reads none and leaves the list empty.
    if (count < 2) return true;
    if (!r.Fits(count - 1, 10)) return false;
    for (int i = 1; i < count; ++i) {
        auto* c = NewRecord<ClipRef>();
        if (!AddRecord(list, c)) return false;
        r.Bytes(c->Clip_Information_file_name, 5);
        r.Bytes(c->Clip_codec_identifier, 4);
        c->ref_to_STC_id = r.U8();
    }
    return r.ok();
}

void FreePlayItem(PlayItem* p) {
    FreeRecords<ClipRef>(p->angles);
    FreeStn(&p->stn);
}

bool ReadPlayItem(ByteReader& list, PlayItem* p) {
    uint16_t length = ByteReader(list).U16();
    ByteReader r = list.Window(list.pos(), size_t{length} + 2);
    list.Skip(size_t{length} + 2);
    p->length = r.U16();
    r.Bytes(p->Clip_Information_file_name, 5);
    r.Bytes(p->Clip_codec_identifier, 4);
    r.Bytes(p->flags, 2);
    p->ref_to_STC_id = r.U8();
    p->IN_time = r.U32();
    p->OUT_time = r.U32();
    r.Bytes(p->UO_mask_table, 8);
    p->random_access = r.U8();
    p->still_mode = r.U8();
    // The byte order depends on still_mode: bytes 00 0A give 10 in mode 1 and 2560 in any other
    // mode.
    const uint8_t* still = r.Take(2);
    if (still)
        p->still_time =
            p->still_mode == 1 ? Be16(still) : static_cast<uint16_t>(still[1] << 8 | still[0]);
    // These two bytes and the further clips are present only in multi-angle items. Reading them
    // for other items would shift the start of the stream table.
    if (MPLS_IsMultiAngle(p)) {
        p->number_of_angles = r.U8();
        p->angle_flags = r.U8();
        if (!ReadClipRefs(r, p->number_of_angles, p->angles)) return false;
    }
    // The stream table is read from r, not from list, so it cannot run past its play item.
    return r.ok() && list.ok() && ReadStn(r, &p->stn);
}

void FreeSubPlayItem(SubPlayItem* s) { FreeRecords<ClipRef>(s->clips); }

bool ReadSubPlayItem(ByteReader& list, SubPlayItem* s) {
    uint16_t length = ByteReader(list).U16();
    ByteReader r = list.Window(list.pos(), size_t{length} + 2);
    list.Skip(size_t{length} + 2);
    s->length = r.U16();
    r.Bytes(s->Clip_Information_file_name, 5);
    r.Bytes(s->Clip_codec_identifier, 4);
    r.Bytes(s->flags, 4);
    s->ref_to_STC_id = r.U8();
    s->IN_time = r.U32();
    s->OUT_time = r.U32();
    s->sync_PlayItem_id = r.U16();
    s->sync_start_PTS_of_PlayItem = r.U32();
    // The low bit of the last flag byte says whether further clips follow. Without it, both counts
    // stay unread and clips stays empty.
    if (s->flags[3] & 1) {
        s->number_of_multi_Clip_entries = r.U8();
        s->reserved = r.U8();
        if (!ReadClipRefs(r, s->number_of_multi_Clip_entries, s->clips)) return false;
    }
    return r.ok() && list.ok();
}

void FreeSubPath(SubPath* s) { FreeRecords<SubPlayItem>(s->subPlayItems, FreeSubPlayItem); }

// withItems false keeps only the head (extension sub paths of other types).
bool ReadSubPath(ByteReader& list, SubPath* s, bool withItems) {
    // Sub paths have a 32-bit length, so the field adds 4 bytes here, where play items add 2. The
    // sum is made in size_t to avoid wrapping at 32 bits where size_t is wider.
    uint32_t length = ByteReader(list).U32();
    ByteReader r = list.Window(list.pos(), size_t{length} + 4);
    list.Skip(size_t{length} + 4);
    s->length = r.U32();
    s->reserved = r.U8();
    s->SubPath_type = r.U8();
    r.Bytes(s->flags, 2);
    s->reserved2 = r.U8();
    s->number_of_SubPlayItems = r.U8();
    // Tested before the early return, so a head-only sub path must still fit in the list and leave
    // it at the next one.
    if (!r.ok() || !list.ok()) return false;
    // number_of_SubPlayItems keeps its stored value while subPlayItems stays empty, so users must
    // go by the list's size, not by this count.
    if (!withItems) return true;
    // The fixed fields of a sub play item add up to 30 bytes: 2 + 5 + 4 + 4 + 1 + 4 + 4 + 2 + 4.
    if (!r.Fits(s->number_of_SubPlayItems, 30)) return false;
    for (int i = 0; i < s->number_of_SubPlayItems; ++i) {
        auto* item = NewRecord<SubPlayItem>();
        if (!AddRecord(s->subPlayItems, item) || !ReadSubPlayItem(r, item)) return false;
    }
    return true;
}

bool ReadSubPaths(ByteReader& r, int count, SeqArray*& list, bool extension) {
    // 10 bytes is the size of a sub path head, the least that each one takes.
    if (!r.Fits(count, 10)) return false;
    for (int i = 0; i < count; ++i) {
        auto* s = NewRecord<SubPath>();
        if (!AddRecord(list, s)) return false;
        // Extension sub paths other than types 8 and 9 keep their head only.
        uint8_t type = r.Window(r.pos() + 5, 1).U8();
        // The type was peeked at offset 5, behind the 4-byte length and a reserved byte, because
        // ReadSubPath must know whether to read items before it starts.
        if (!ReadSubPath(r, s, !extension || type == 8 || type == 9)) return false;
    }
    return true;
}

bool ReadPlayList(ByteReader image, PlayListFile* f) {
    // Start addresses count from the beginning of the file, which is why the whole image is passed
    // in rather than the header reader.
    ByteReader at = image.From(f->PlayList_start_address);
    uint32_t length = ByteReader(at).U32();
    ByteReader r = at.Window(0, size_t{length} + 4);
    f->playListLength = r.U32();
    r.Bytes(f->playListReserved, 2);
    f->number_of_PlayItems = r.U16();
    f->number_of_SubPaths = r.U16();
    // 34 bytes are the fixed fields of a play item up to its still time; the stream table comes on
    // top and is checked on its own.
    if (!r.Fits(f->number_of_PlayItems, 34)) return false;
    for (int i = 0; i < f->number_of_PlayItems; ++i) {
        auto* p = NewRecord<PlayItem>();
        if (!AddRecord(f->playItems, p) || !ReadPlayItem(r, p)) return false;
    }
    // Sub paths have no address of their own. They begin where the last play item ended, so each
    // item must move r by its full stored length.
    return ReadSubPaths(r, f->number_of_SubPaths, f->subPaths, false);
}

bool ReadMarks(ByteReader image, PlayListFile* f) {
    ByteReader r = image.From(f->PlayListMark_start_address);
    f->markLength = r.U32();
    // Unlike the other windows, this one leaves out the length field. Three marks need a
    // markLength of at least 2 + 3 * 14 = 44.
    r = r.Window(4, size_t{f->markLength});
    f->number_of_PlayList_marks = r.U16();
    if (!r.Fits(f->number_of_PlayList_marks, 14)) return false;
    for (int i = 0; i < f->number_of_PlayList_marks; ++i) {
        auto* m = NewRecord<PlayListMarkEntry>();
        if (!AddRecord(f->marks, m)) return false;
        m->reserved = r.U8();
        m->mark_type = r.U8();
        m->ref_to_PlayItem_id = r.U16();
        m->mark_time_stamp = r.U32();
        m->entry_ES_PID = r.U16();
        m->duration = r.U32();
    }
    return r.ok();
}

void FreePipData(PipMetadataData* d) { FreeRecords<PipMetadataEntry>(d->entries); }

// Resets the record after freeing, so it can be filled again by a later extension entry or freed
// again by MPLS_Free.
void FreePip(PipMetadata* pip) {
    FreeRecords<PipMetadataBlock>(pip->blocks);
    FreeRecords<PipMetadataData>(pip->blockData, FreePipData);
    *pip = PipMetadata{};
}

bool ReadPip(ByteReader block, PipMetadata* pip) {
    pip->length = block.U32();
    // A stored length of 0 is a valid empty block and succeeds; a block too short to hold the
    // length fails.
    if (!block.ok() || pip->length == 0) return block.ok();
    // The window starts at the length field.
    ByteReader r = block.Window(0, size_t{pip->length} + 4);
    r.Skip(4);
    pip->number_of_metadata_block_entries = r.U16();
    if (!r.Fits(pip->number_of_metadata_block_entries, 14)) return false;
    for (int i = 0; i < pip->number_of_metadata_block_entries; ++i) {
        auto* b = NewRecord<PipMetadataBlock>();
        if (!AddRecord(pip->blocks, b)) return false;
        b->ref_to_PlayItem_id = r.U16();
        b->ref_to_secondary_video_stream_id = r.U8();
        b->reserved = r.U8();
        r.Bytes(b->stored, 6);
        b->metadata_block_data_start_address = r.U32();
        if (!r.ok()) return false;
        // One data record is added for each block, so index i in blockData belongs to index i in
        // blocks.
        auto* d = NewRecord<PipMetadataData>();
        if (!AddRecord(pip->blockData, d)) return false;
        // Timed entries lie elsewhere in the block and are read through a reader of their own,
        // which leaves r at the next block header.
        ByteReader data = r.From(b->metadata_block_data_start_address);
        d->number_of_pip_metadata_entries = data.U16();
        // Each entry is a 4-byte time stamp and 4 raw bytes.
        if (!data.Fits(d->number_of_pip_metadata_entries, 8)) return false;
        for (int k = 0; k < d->number_of_pip_metadata_entries; ++k) {
            auto* e = NewRecord<PipMetadataEntry>();
            if (!AddRecord(d->entries, e)) return false;
            e->pip_metadata_time_stamp = data.U32();
            data.Bytes(e->stored, 4);
        }
    }
    return r.ok();
}

void FreeStnSs(STN_table_SS* t) {
    FreeRecords<StnSsVideo>(t->videos);
    FreeRecords<StnSsPg>(t->pgs);
    FreeRecords<StnSsIg>(t->igs);
}

// Reads the table that goes with one play item. It stores no stream counts; they come from the
// item's own stream table, so the play items must be parsed first. list moves on to the table of
// the next item.
bool ReadStnSs(ByteReader& list, const PlayItem* item, STN_table_SS* t) {
    uint16_t length = ByteReader(list).U16();
    ByteReader r = list.Window(list.pos(), size_t{length} + 2);
    list.Skip(size_t{length} + 2);
    t->length = r.U16();
    r.Bytes(t->flags, 2);
    const STN_table& stn = item->stn;
    // Testing r.ok() in the loop condition stops the allocations as soon as the data runs out; the
    // return value then reports it.
    for (int i = 0; i < stn.number_of_primary_video_stream_entries && r.ok(); ++i) {
        auto* v = NewRecord<StnSsVideo>();
        if (!AddRecord(t->videos, v)) return false;
        ReadStreamEntry(r, &v->stream_entry);
        ReadStreamAttributes(r, &v->stream_attributes);
        r.Bytes(v->stored, 2);
    }
    for (int i = 0; i < stn.number_of_PG_textST_stream_entries && r.ok(); ++i) {
        auto* pg = NewRecord<StnSsPg>();
        if (!AddRecord(t->pgs, pg)) return false;
        pg->PG_textST_offset_sequence_id_ref = r.U8();
        pg->flags = r.U8();
        // The parts come in the order of the bits 4, 2 and 1. Flags of 5 mean a left and right
        // pair with 2 bytes, then a bottom entry with 2 bytes, while top stays unread.
        if (pg->flags & 4) {
            ReadStreamEntry(r, &pg->left);
            ReadStreamEntry(r, &pg->right);
            r.Bytes(pg->ssStored, 2);
        }
        if (pg->flags & 2) {
            ReadStreamEntry(r, &pg->top);
            r.Bytes(pg->topStored, 2);
        }
        if (pg->flags & 1) {
            ReadStreamEntry(r, &pg->bottom);
            r.Bytes(pg->bottomStored, 2);
        }
    }
    for (int i = 0; i < stn.number_of_IG_stream_entries && r.ok(); ++i) {
        auto* ig = NewRecord<StnSsIg>();
        if (!AddRecord(t->igs, ig)) return false;
        r.Bytes(ig->head, 4);
        // The last bit of the head says whether a left and right pair follows.
        if (ig->head[3] & 1) {
            ReadStreamEntry(r, &ig->left);
            ReadStreamEntry(r, &ig->right);
            r.Bytes(ig->stored, 2);
        }
    }
    return r.ok() && list.ok();
}

void FreeStnSsList(SeqArray*& list) { FreeRecords<STN_table_SS>(list, FreeStnSs); }

// Adds one table per play item in the same order, so table i describes play item i. On failure the
// tables read so far stay in list for the caller to free.
bool ReadStnSsList(ByteReader r, const PlayListFile* f, SeqArray*& list) {
    for (DWORD i = 0; i < A_GetSize(f->playItems); ++i) {
        auto* t = NewRecord<STN_table_SS>();
        if (!AddRecord(list, t) || !ReadStnSs(r, RecordAt<PlayItem>(f->playItems, i), t))
            return false;
    }
    return true;
}

void FreeSubPathExtension(SubPathExtension* e) {
    FreeRecords<SubPath>(e->subPaths, FreeSubPath);
    *e = SubPathExtension{};
}

bool ReadSubPathExtension(ByteReader block, SubPathExtension* e) {
    e->length = block.U32();
    ByteReader r = block.Window(0, size_t{e->length} + 4);
    r.Skip(4);
    e->number_of_SubPaths = r.U16();
    // A length of 0 leaves a window of 4 bytes with no room for the count, so it fails and the
    // caller empties the record.
    return r.ok() && ReadSubPaths(r, e->number_of_SubPaths, e->subPaths, true);
}

// The same content can be stored under either of two id pairs.
bool Matches(const ExtDataEntry* e, uint16_t a1, uint16_t a2, uint16_t b1, uint16_t b2) {
    return (e->ID1 == a1 && e->ID2 == a2) || (e->ID1 == b1 && e->ID2 == b2);
}

// Block parses never fail the playlist: a block that breaks a bound leaves its record empty.
void ReadExtensionBlocks(PlayListFile* f) {
    const ExtensionData& ext = f->extensionData;
    for (DWORD i = 0; i < A_GetSize(ext.entries); ++i) {
        const auto* e = RecordAt<ExtDataEntry>(ext.entries, i);
        ByteReader block = ExtensionBlock(&ext, e);
        if (e->ID1 == 1 && e->ID2 == 1) {
            // Earlier results are freed first, so when two entries carry the same ids, the later
            // one replaces the first instead of adding to it.
            FreePip(&f->pip_metadata);
            if (!ReadPip(block, &f->pip_metadata)) FreePip(&f->pip_metadata);
        }
        if (Matches(e, 1, 3, 2, 1)) {
            FreeStnSsList(f->stnTableSS);
            if (!block.ok() || !ReadStnSsList(block, f, f->stnTableSS))
                FreeStnSsList(f->stnTableSS);
        }
        if (Matches(e, 1, 4, 2, 2)) {
            FreeSubPathExtension(&f->SubPath_extension);
            if (!ReadSubPathExtension(block, &f->SubPath_extension))
                FreeSubPathExtension(&f->SubPath_extension);
        }
        if (Matches(e, 1, 5, 2, 3)) {
            // Taking from a copy leaves block at its start. With fewer than 8 bytes,
            // staticExtension is not touched.
            ByteReader b = block;
            const uint8_t* p = b.Take(8);
            if (p) std::memcpy(f->staticExtension, p, 8);
        }
        // This block points to its table list through an offset at byte 20, counted from the
        // block's start; 0 means there is none. The list has the same form as above and replaces
        // any tables already read.
        if (e->ID1 == 0x1000) {
            ByteReader b = block;
            const uint8_t* magic = b.Take(4);
            uint32_t offset = block.Window(20, 4).U32();
            if (magic && std::memcmp(magic, "PLEX", 4) == 0 && offset != 0) {
                FreeStnSsList(f->stnTableSS);
                ByteReader list = block.From(offset);
                if (!list.ok() || !ReadStnSsList(list, f, f->stnTableSS))
                    FreeStnSsList(f->stnTableSS);
            }
        }
    }
}

bool ParseAll(PlayListFile* f, ByteReader image) {
    // r walks the header in order, while image stays at the start of the file for the addresses
    // read from it.
    ByteReader r = image;
    r.Bytes(f->type_indicator, 4);
    r.Bytes(f->version_number, 4);
    f->PlayList_start_address = r.U32();
    f->PlayListMark_start_address = r.U32();
    f->ExtensionData_start_address = r.U32();
    r.Bytes(f->reserved, 20);
    // Checked before any address is followed, so another kind of file is refused early.
    if (!r.ok() || std::memcmp(f->type_indicator, "MPLS", 4) != 0) return false;
    f->appInfoLength = r.U32();
    f->appInfoReserved = r.U8();
    f->PlayList_playback_type = r.U8();
    // Playback types 2 and 3 store the count high byte first: bytes 00 05 mean 5 there and 1280
    // for the other types.
    const uint8_t* count = r.Take(2);
    if (count)
        f->playback_count = (f->PlayList_playback_type == 2 || f->PlayList_playback_type == 3)
                                ? Be16(count)
                                : static_cast<uint16_t>(count[1] << 8 | count[0]);
    r.Bytes(f->UO_mask_table, 8);
    r.Bytes(f->appInfoFlags, 2);
    if (!r.ok()) return false;
    // An address of 0 means the section is absent, which is not an error.
    if (f->PlayList_start_address && !ReadPlayList(image, f)) return false;
    if (f->PlayListMark_start_address && !ReadMarks(image, f)) return false;
    if (!ReadExtensionAt(image, f->ExtensionData_start_address, &f->extensionData)) return false;
    // Must come after ReadPlayList, because the stereo tables are counted by the parsed play items
    // and their streams.
    ReadExtensionBlocks(f);
    return true;
}

}  // namespace
}  // namespace bddata

using namespace bddata;

// A reader that fails leaves its partial lists in the record, in a state that MPLS_Free can
// release.
int MPLS_Parse(PlayListFile* record, const uint8_t* image, size_t size) {
    return ParseRecord(record, image, size, ParseAll, MPLS_Free);
}

// Accepts null. The final reset leaves the lists empty, so freeing the same record again does no
// harm.
void MPLS_Free(PlayListFile* f) {
    if (!f) return;
    FreeRecords<PlayItem>(f->playItems, FreePlayItem);
    FreeRecords<SubPath>(f->subPaths, FreeSubPath);
    FreeRecords<PlayListMarkEntry>(f->marks);
    FreeExtensionData(&f->extensionData);
    FreePip(&f->pip_metadata);
    FreeStnSsList(f->stnTableSS);
    FreeSubPathExtension(&f->SubPath_extension);
    *f = PlayListFile{};
}
