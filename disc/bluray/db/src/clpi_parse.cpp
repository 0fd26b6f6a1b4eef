// Clip information parse. Structures are read inside the windows their stored
// lengths give; EP maps whose fine references do not rise are refused.
#include "bddata/clpi.h"

#include "byte_reader.h"

namespace bddata {
namespace {

// The window a 32-bit length gives at the reader's start (length field included).
ByteReader LengthWindow(ByteReader at, uint32_t* length) {
    *length = ByteReader(at).U32();
    // The peek works on a copy, so the caller's position does not move. The new window starts at
    // position 0 and still holds the length field, which is why its readers skip 4 bytes first: a
    // stored length of 16 gives a window of 20 bytes.
    return at.Window(0, size_t{*length} + 4);
}

// This block has no stored address. It follows the 40 header bytes that ParseAll reads (4 + 4 + 20
// + 12).
bool ReadClipInfo(ByteReader image, ClipInfoFile* f) {
    ByteReader r = LengthWindow(image.From(40), &f->clipInfoLength);
    r.Skip(4);
    r.Bytes(f->clipInfoReserved, 2);
    f->Clip_stream_type = r.U8();
    f->application_type = r.U8();
    r.Bytes(f->clipInfoFlags, 4);
    f->TS_recording_rate = r.U32();
    f->number_of_source_packets = r.U32();
    r.Bytes(f->clipInfoReserved2, 128);
    f->tsTypeInfoLength = r.U16();
    r.Bytes(f->TS_type_info_block, 30);
    // A failed reader yields zeros, so the fixed fields are checked before the flags and the
    // application type decide which optional parts follow.
    if (!r.ok()) return false;
    // is_ATC_delta is the last bit of the 32-bit field after application_type.
    if (f->clipInfoFlags[3] & 1) {
        f->atcDeltaReserved = r.U8();
        f->number_of_ATC_delta_entries = r.U8();
        // One entry takes 14 bytes (4 + 5 + 4 + 1). Checking the count first means a false count
        // is refused before any record is allocated.
        if (!r.Fits(f->number_of_ATC_delta_entries, 14)) return false;
        for (int i = 0; i < f->number_of_ATC_delta_entries; ++i) {
            auto* d = NewRecord<AtcDelta>();
            // The record joins its list before its fields are read, so a later failure leaves it
            // where CLPI_Free can find it. A record that could not be added has already been freed
            // by AddRecord.
            if (!AddRecord(f->atcDeltas, d)) return false;
            d->ATC_delta = r.U32();
            r.Bytes(d->following_Clip_Information_file_name, 5);
            r.Bytes(d->Clip_codec_identifier, 4);
            d->reserved = r.U8();
        }
    }
    if (f->application_type == 6) {
        f->fontReserved = r.U8();
        f->number_of_font_files = r.U8();
        if (!r.Fits(f->number_of_font_files, 6)) return false;
        for (int i = 0; i < f->number_of_font_files; ++i) {
            auto* font = NewRecord<FontFile>();
            if (!AddRecord(f->fonts, font)) return false;
            r.Bytes(font->font_file_name, 5);
            font->reserved = r.U8();
        }
    }
    return r.ok();
}

// Releases only the list the sequence owns; FreeRecords frees the sequence itself afterwards.
void FreeAtc(AtcSequence* a) { FreeRecords<StcSequence>(a->stcSequences); }

bool ReadSequenceInfo(ByteReader image, ClipInfoFile* f) {
    ByteReader r = LengthWindow(image.From(f->SequenceInfo_start_address), &f->sequenceInfoLength);
    r.Skip(4);
    f->sequenceInfoReserved = r.U8();
    f->number_of_ATC_sequences = r.U8();
    // The 6 bytes are just the fixed part of an ATC sequence (4 + 1 + 1). Its STC sequences follow
    // inline in varying number, so they get their own check at 14 bytes each.
    if (!r.Fits(f->number_of_ATC_sequences, 6)) return false;
    for (int i = 0; i < f->number_of_ATC_sequences; ++i) {
        auto* a = NewRecord<AtcSequence>();
        if (!AddRecord(f->atcSequences, a)) return false;
        a->SPN_ATC_start = r.U32();
        a->number_of_STC_sequences = r.U8();
        a->offset_STC_id = r.U8();
        if (!r.Fits(a->number_of_STC_sequences, 14)) return false;
        for (int k = 0; k < a->number_of_STC_sequences; ++k) {
            auto* s = NewRecord<StcSequence>();
            if (!AddRecord(a->stcSequences, s)) return false;
            s->PCR_PID = r.U16();
            s->SPN_STC_start = r.U32();
            s->presentation_start_time = r.U32();
            s->presentation_end_time = r.U32();
        }
    }
    return r.ok();
}

void FreeProgram(ClipProgram* p) { FreeRecords<ProgramStream>(p->streams); }

void FreeProgramInfo(ProgramInfo* p) {
    FreeRecords<ClipProgram>(p->programs, FreeProgram);
    *p = ProgramInfo{};
}

// Serves both the main program info and the one held in an extension block, so it takes its window
// and target from the caller and leaves cleanup after a failure to the caller too.
bool ReadProgramInfo(ByteReader at, ProgramInfo* p) {
    ByteReader r = LengthWindow(at, &p->length);
    r.Skip(4);
    p->reserved = r.U8();
    p->number_of_programs = r.U8();
    if (!r.Fits(p->number_of_programs, 8)) return false;
    for (int i = 0; i < p->number_of_programs; ++i) {
        auto* prog = NewRecord<ClipProgram>();
        if (!AddRecord(p->programs, prog)) return false;
        prog->SPN_program_sequence_start = r.U32();
        prog->program_map_PID = r.U16();
        prog->number_of_streams_in_ps = r.U8();
        prog->reserved = r.U8();
        if (!r.Fits(prog->number_of_streams_in_ps, 3)) return false;
        for (int k = 0; k < prog->number_of_streams_in_ps; ++k) {
            auto* s = NewRecord<ProgramStream>();
            if (!AddRecord(prog->streams, s)) return false;
            s->stream_PID = r.U16();
            // The length is peeked through a copy so that the window and the skip can both include
            // the length byte, which ends up as the first byte of StreamCodingInfo.
            uint8_t length = ByteReader(r).U8();
            ByteReader info = r.Window(r.pos(), size_t{length} + 1);
            r.Skip(size_t{length} + 1);
            // A length of 5 copies 6 bytes and leaves the rest of the zero-filled record at zero.
            // A length of 30 copies just the first 22 bytes, while r still moves on by all 31 to
            // reach the next stream.
            info.Bytes(s->StreamCodingInfo, info.size() < 22 ? info.size() : 22);
        }
    }
    return r.ok();
}

void FreeEpTable(EpTable* t) {
    FreeRecords<EpCoarse>(t->coarse);
    FreeRecords<EpFine>(t->fine);
}

void FreeCpi(CPI* c) {
    FreeRecords<EpStreamEntry>(c->streamEntries);
    FreeRecords<EpTable>(c->epTables, FreeEpTable);
    *c = CPI{};
}

bool ReadEpTable(ByteReader epMap, const EpStreamEntry* s, EpTable* t) {
    // Two bases are in play: the stream's address counts from the start of the EP map, and the
    // fine table's address counts from the start of this stream's own table.
    ByteReader r = epMap.From(s->EP_map_for_one_stream_PID_start_address);
    t->EP_fine_table_start_address = r.U32();
    if (!r.Fits(s->number_of_EP_coarse_entries, 8)) return false;
    // The fine table lies where its stored address says, not right after the coarse one.
    ByteReader fine = r.From(t->EP_fine_table_start_address);
    if (!fine.Fits(s->number_of_EP_fine_entries, 4)) return false;
    const uint32_t fineCount = s->number_of_EP_fine_entries;
    for (uint32_t i = 0; i < s->number_of_EP_coarse_entries; ++i) {
        auto* c = NewRecord<EpCoarse>();
        if (!AddRecord(t->coarse, c)) return false;
        uint16_t hi = r.U16();
        uint8_t mid = r.U8();
        uint8_t lo = r.U8();
        // Four bytes pack an 18-bit fine reference and a 14-bit time. Bytes 00 01 45 10 give
        // reference 1 * 4 + 1 = 5 and time 0x0510.
        c->ref_to_EP_fine_id = static_cast<uint32_t>(hi) << 2 | mid >> 6;
        c->PTS_EP_coarse = static_cast<uint16_t>((mid & 0x3F) << 8 | lo);
        c->SPN_EP_coarse = r.U32();
        // Each coarse entry owns at least one fine entry, in order.
        if (c->ref_to_EP_fine_id >= fineCount) return false;
        // The rise must be strict because the searches take the next entry's reference minus one
        // as the last fine entry of this one. Two equal references would give a range that ends
        // before it starts.
        if (i > 0 &&
            c->ref_to_EP_fine_id <= RecordAt<EpCoarse>(t->coarse, i - 1)->ref_to_EP_fine_id)
            return false;
    }
    for (uint32_t i = 0; i < fineCount; ++i) {
        auto* e = NewRecord<EpFine>();
        if (!AddRecord(t->fine, e)) return false;
        uint8_t b0 = fine.U8();
        uint8_t b1 = fine.U8();
        uint16_t spn = fine.U16();
        // Four bytes split into 1, 3, 11 and 17 bits. Bytes 93 05 00 10 give angle flag 1, end
        // offset 1, time 3 * 128 + 2 = 386 and packet number 65536 + 16 = 65552.
        e->is_angle_change_point = b0 >> 7;
        e->I_end_position_offset = (b0 >> 4) & 7;
        e->PTS_EP_fine = static_cast<uint16_t>((b0 & 0x0F) << 7 | b1 >> 1);
        e->SPN_EP_fine = static_cast<uint32_t>(b1 & 1) << 16 | spn;
    }
    return r.ok() && fine.ok();
}

bool ReadCpi(ByteReader at, CPI* c) {
    ByteReader r = LengthWindow(at, &c->length);
    if (!r.ok()) return false;
    // A zero length is a valid clip without an EP map of its own. CLPI_EpMap tests this same field
    // to fall back to the map from the extension data.
    if (c->length == 0) return true;
    r.Skip(4);
    r.Bytes(c->type, 2);
    // A new window is opened here because the stream addresses count from the byte after the type
    // field, not from the start of the CPI block.
    ByteReader epMap = r.From(r.pos());
    c->reserved = epMap.U8();
    c->number_of_stream_PID_entries = epMap.U8();
    if (!epMap.Fits(c->number_of_stream_PID_entries, 12)) return false;
    for (int i = 0; i < c->number_of_stream_PID_entries; ++i) {
        auto* s = NewRecord<EpStreamEntry>();
        if (!AddRecord(c->streamEntries, s)) return false;
        s->stream_PID = epMap.U16();
        epMap.Bytes(s->stored, 2);
        uint8_t b4 = epMap.U8();
        uint8_t b5 = epMap.U8();
        uint16_t fineLow = epMap.U16();
        // The coarse count has 16 bits and the fine count 18, spread over four fields. With
        // stored[1] = 4, b4 = 1, b5 = 0x0A and fineLow = 0x20, there are 64 + 2 = 66 coarse and
        // 131072 + 32 = 131104 fine entries.
        s->number_of_EP_coarse_entries = static_cast<uint32_t>(s->stored[1] & 3) << 14 |
                                         static_cast<uint32_t>(b4) << 6 | b5 >> 2;
        s->number_of_EP_fine_entries = static_cast<uint32_t>(b5 & 3) << 16 | fineLow;
        s->EP_map_for_one_stream_PID_start_address = epMap.U32();
    }
    if (!epMap.ok()) return false;
    // Tables are added in the order of the stream entries, so one index serves both lists.
    // EPMAP_FindStream depends on this when it returns a stream index as the table number.
    for (int i = 0; i < c->number_of_stream_PID_entries; ++i) {
        auto* t = NewRecord<EpTable>();
        if (!AddRecord(c->epTables, t) ||
            !ReadEpTable(epMap, RecordAt<EpStreamEntry>(c->streamEntries, i), t))
            return false;
    }
    return true;
}

void FreeExtents(ClipInfoFile* f) {
    // The list holds plain packet numbers, not record pointers, so it is deleted directly;
    // FreeRecords would pass those numbers to free.
    A_Del(f->extentStartPoints);
    f->extentStartPoints = nullptr;
    f->extentLength = 0;
    f->number_of_extent_start_points = 0;
}

bool ReadExtents(ByteReader block, ClipInfoFile* f) {
    ByteReader r = LengthWindow(block, &f->extentLength);
    r.Skip(4);
    r.Bytes(f->extentReserved, 2);
    f->number_of_extent_start_points = r.U16();
    if (!r.Fits(f->number_of_extent_start_points, 4)) return false;
    f->extentStartPoints = A_New();
    for (int i = 0; i < f->number_of_extent_start_points; ++i)
        if (A_Add(f->extentStartPoints, r.U32()) != static_cast<DWORD>(i + 1)) return false;
    return r.ok();
}

void FreeLpcm(ClipInfoFile* f) {
    FreeRecords<LpcmExtensionEntry>(f->lpcmEntries);
    f->lpcmLength = 0;
    f->lpcmCount = 0;
}

bool ReadLpcm(ByteReader block, ClipInfoFile* f) {
    ByteReader r = LengthWindow(block, &f->lpcmLength);
    r.Skip(4);
    f->lpcmCount = r.U16();
    if (!r.Fits(f->lpcmCount, 19)) return false;
    for (int i = 0; i < f->lpcmCount; ++i) {
        auto* e = NewRecord<LpcmExtensionEntry>();
        if (!AddRecord(f->lpcmEntries, e)) return false;
        r.Bytes(e->stored, 19);
    }
    return r.ok();
}

void LoadProgramSs(ByteReader at, ClipInfoFile* f) {
    // Several entries of the directory can lead here. What an earlier one loaded is released
    // first, so the last matching block decides the result.
    FreeProgramInfo(&f->programInfoSS);
    if (!ReadProgramInfo(at, &f->programInfoSS)) FreeProgramInfo(&f->programInfoSS);
}

void LoadCpiSs(ByteReader at, ClipInfoFile* f) {
    FreeCpi(&f->cpiSS);
    if (!ReadCpi(at, &f->cpiSS)) FreeCpi(&f->cpiSS);
}

// Block parses never fail the clip: a block that breaks a bound stays empty.
void ReadExtensionBlocks(ClipInfoFile* f) {
    const ExtensionData& ext = f->extensionData;
    for (DWORD i = 0; i < A_GetSize(ext.entries); ++i) {
        const auto* e = RecordAt<ExtDataEntry>(ext.entries, i);
        ByteReader block = ExtensionBlock(&ext, e);
        if (e->ID1 == 1 && e->ID2 == 2) {
            FreeLpcm(f);
            if (!ReadLpcm(block, f)) FreeLpcm(f);
        }
        // Two ID pairs lead to the same extent list, and likewise two to the program info below.
        if ((e->ID1 == 1 && e->ID2 == 6) || (e->ID1 == 2 && e->ID2 == 4)) {
            FreeExtents(f);
            if (!ReadExtents(block, f)) FreeExtents(f);
        }
        if ((e->ID1 == 1 && e->ID2 == 7) || (e->ID1 == 2 && e->ID2 == 5)) LoadProgramSs(block, f);
        if (e->ID1 == 2 && e->ID2 == 6) LoadCpiSs(block, f);
        if (e->ID1 == 0x1000) {
            ByteReader b = block;
            const uint8_t* magic = b.Take(4);
            if (!magic || std::memcmp(magic, "CLEX", 4) != 0) continue;
            // Both offsets count from the start of the block, tag included. A block too short to
            // hold one reads as zero, which is handled like an absent part.
            uint32_t program = block.Window(16, 4).U32();
            uint32_t cpi = block.Window(20, 4).U32();
            if (program) LoadProgramSs(block.From(program), f);
            if (cpi) LoadCpiSs(block.From(cpi), f);
        }
    }
}

bool ParseAll(ClipInfoFile* f, ByteReader image) {
    ByteReader r = image;
    r.Bytes(f->type_indicator, 4);
    r.Bytes(f->version_number, 4);
    f->SequenceInfo_start_address = r.U32();
    f->ProgramInfo_start_address = r.U32();
    f->CPI_start_address = r.U32();
    f->ClipMark_start_address = r.U32();
    f->ExtensionData_start_address = r.U32();
    r.Bytes(f->reserved, 12);
    // The signature is tested before any stored address is followed.
    if (!r.ok() || std::memcmp(f->type_indicator, "HDMV", 4) != 0) return false;
    if (!ReadClipInfo(image, f) || !ReadSequenceInfo(image, f) ||
        !ReadProgramInfo(image.From(f->ProgramInfo_start_address), &f->programInfo) ||
        !ReadCpi(image.From(f->CPI_start_address), &f->cpi))
        return false;
    // A broken extension directory fails the whole clip, unlike a broken block inside a good
    // directory.
    if (!ReadExtensionAt(image, f->ExtensionData_start_address, &f->extensionData)) return false;
    ReadExtensionBlocks(f);
    return true;
}

}  // namespace
}  // namespace bddata

using namespace bddata;

int CLPI_Parse(ClipInfoFile* record, const uint8_t* image, size_t size) {
    // ParseRecord calls CLPI_Free on the record before parsing, so a new record must be zeroed by
    // the caller or its stray pointers would be freed. Parsing into a used record releases the old
    // contents.
    return ParseRecord(record, image, size, ParseAll, CLPI_Free);
}

void CLPI_Free(ClipInfoFile* f) {
    if (!f) return;
    FreeRecords<AtcDelta>(f->atcDeltas);
    FreeRecords<FontFile>(f->fonts);
    FreeRecords<AtcSequence>(f->atcSequences, FreeAtc);
    FreeProgramInfo(&f->programInfo);
    FreeCpi(&f->cpi);
    FreeExtensionData(&f->extensionData);
    FreeLpcm(f);
    FreeExtents(f);
    FreeProgramInfo(&f->programInfoSS);
    FreeCpi(&f->cpiSS);
    *f = ClipInfoFile{};
}

const CPI* CLPI_EpMap(const ClipInfoFile* clip) {
    if (!clip) return nullptr;
    // The fallback map can be empty as well, so a result that is not null does not promise any
    // tables.
    return clip->cpi.length != 0 ? &clip->cpi : &clip->cpiSS;
}

uint64_t CLPI_EntryPts(const EpCoarse* c, const EpFine* f) {
    // The coarse time starts at bit 19 and the 11-bit fine time spans bits 9 to 19, so both carry
    // bit 19. The OR keeps that bit once: coarse 1 with fine 0x400 gives 524288, where a sum would
    // give twice that.
    return static_cast<uint64_t>(c->PTS_EP_coarse) << 19 | static_cast<uint64_t>(f->PTS_EP_fine)
                                                               << 9;
}

uint32_t CLPI_EntrySpn(const EpCoarse* c, const EpFine* f) {
    // The low 17 bits of the coarse number are replaced, not added to. Coarse 0x25000 with fine
    // 0x6000 gives 0x26000.
    return (c->SPN_EP_coarse & 0xFFFE0000u) | f->SPN_EP_fine;
}
