// bddump: prints playlist and clip records and EP maps of a BDMV or AVCHD
// folder, or writes the payload of one PID of a clip.
//   bddump ROOT playlist N
//   bddump ROOT clip N
//   bddump ROOT payload CLIP PID OUTPUT
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bddata/bdio.h"
#include "bddata/epmap.h"
#include "bddata/mpls.h"
#include "bddata/ts_packet.h"

namespace {

// The cast is unchecked, so the caller must name the element type that the array really holds; a
// wrong T compiles and reads the wrong fields.
template <class T>
T* At(SeqArray* a, DWORD i) {
    return reinterpret_cast<T*>(A_GetAt(a, i));
}

// Disc text fields have a fixed width and need not end in a zero byte. strnlen stops at n, so a
// five-byte clip name "00012" yields all five characters, while a field that begins with a zero
// yields an empty string.
std::string Text(const char* p, size_t n) { return std::string(p, strnlen(p, n)); }

// Prints one line per stream of a play item's list; an empty list prints nothing. `kind` is just
// the label that starts the line.
void PrintStreams(const char* kind, SeqArray* list) {
    for (DWORD i = 0; i < A_GetSize(list); ++i) {
        auto* s = At<StnStream>(list, i);
        const uint8_t* a = s->stream_attributes.stored;
        uint8_t coding = s->stream_attributes.stream_coding_type;
        std::string lang;
        // The place of the three-letter language code depends on the coding: audio and text
        // subtitles keep it after a leading attribute byte, PG and IG start with it. Other codings
        // leave `lang` empty.
        if (BD_IsAudioCoding(coding) || coding == kCodingTextSubtitle)
            lang = Text(reinterpret_cast<const char*>(a + 1), 3);
        else if (coding == kCodingPg || coding == kCodingIg)
            lang = Text(reinterpret_cast<const char*>(a), 3);
        // A stream of type 2 takes its PID from the sub-clip field; the other types take theirs
        // from the main-clip field.
        uint16_t pid = s->stream_entry.stream_type == 2
                           ? s->stream_entry.ref_to_stream_PID_of_subClip
                           : s->stream_entry.ref_to_stream_PID_of_mainClip;
        // attr is the first stored byte whatever the coding. For a PG stream in "eng" it is
        // therefore the letter e, printed as 0x65, and not a separate attribute.
        std::printf("    %s type=%u pid=0x%04x coding=0x%02x attr=0x%02x lang=%s\n", kind,
                    s->stream_entry.stream_type, pid, coding, a[0], lang.c_str());
    }
}

// Loads the whole playlist file into memory, parses it into `pl` and prints from that record.
// Returns 0 when it was printed and 1 when reading or parsing failed, which main passes on as the
// exit code.
int DumpPlaylist(BdFileContext* ctx, int number) {
    WCHAR path[kBdPathChars];
    BDIO_BuildPath(ctx->isAvchd ? kAvchdPlayList : kBdPlayList, number, path, kBdPathChars);
    BdFile* f = BDIO_Open(ctx, path);
    uint8_t* image = nullptr;
    size_t size = 0;
    int read = BDIO_ReadAll(f, &image, &size);
    BDIO_Close(f);
    PlayListFile pl{};
    // The && keeps the parser away from `image` and `size` when the read failed.
    int ok = read && MPLS_Parse(&pl, image, size);
    // The raw image is released on success and failure alike; from here on the code reads `pl`
    // alone.
    std::free(image);
    if (!ok) {
        std::fprintf(stderr, "bddump: playlist %05d does not load\n", number);
        return 1;
    }
    std::printf("playlist %05d type=%u items=%u subpaths=%u marks=%u\n", number,
                pl.PlayList_playback_type, pl.number_of_PlayItems, pl.number_of_SubPaths,
                pl.number_of_PlayList_marks);
    for (DWORD i = 0; i < A_GetSize(pl.playItems); ++i) {
        auto* p = At<PlayItem>(pl.playItems, i);
        // IN_time and OUT_time are printed as raw 45 kHz ticks, so a difference of 450000 between
        // them is ten seconds.
        std::printf("  item %u clip=%s in=%u out=%u cc=%u angles=%u\n", i,
                    Text(p->Clip_Information_file_name, 5).c_str(), p->IN_time, p->OUT_time,
                    MPLS_ConnectionCondition(p), p->number_of_angles);
        PrintStreams("video", p->stn.primaryVideos);
        PrintStreams("audio", p->stn.primaryAudios);
        PrintStreams("pg", p->stn.pgTextSTs);
        PrintStreams("ig", p->stn.igs);
    }
    for (DWORD i = 0; i < A_GetSize(pl.subPaths); ++i) {
        auto* s = At<SubPath>(pl.subPaths, i);
        std::printf("  subpath %u type=%u items=%u\n", i, s->SubPath_type,
                    s->number_of_SubPlayItems);
        for (DWORD k = 0; k < A_GetSize(s->subPlayItems); ++k) {
            auto* sp = At<SubPlayItem>(s->subPlayItems, k);
            // sync reads as play item @ time: the play item this sub-item is tied to, then the
            // start time within it.
            std::printf("    subitem %u clip=%s in=%u out=%u sync=%u@%u\n", k,
                        Text(sp->Clip_Information_file_name, 5).c_str(), sp->IN_time, sp->OUT_time,
                        sp->sync_PlayItem_id, sp->sync_start_PTS_of_PlayItem);
        }
    }
    for (DWORD i = 0; i < A_GetSize(pl.marks); ++i) {
        auto* m = At<PlayListMarkEntry>(pl.marks, i);
        std::printf("  mark %u type=%u item=%u time=%u\n", i, m->mark_type, m->ref_to_PlayItem_id,
                    m->mark_time_stamp);
    }
    for (DWORD i = 0; i < A_GetSize(pl.extensionData.entries); ++i) {
        auto* e = At<ExtDataEntry>(pl.extensionData.entries, i);
        std::printf("  extension %u id=%u,%u length=%u\n", i, e->ID1, e->ID2, e->ext_data_length);
    }
    // The loops above reach their entries through arrays held by `pl`, so this has to stay after
    // the last of them.
    MPLS_Free(&pl);
    return 0;
}

// Walks the two-level entry point map of each stream. A coarse entry owns a run of fine entries,
// and a full time or packet number comes from combining one of each.
void DumpEpMap(const ClipInfoFile* clip) {
    const CPI* map = CLPI_EpMap(clip);
    for (DWORD t = 0; t < A_GetSize(map->streamEntries); ++t) {
        auto* s = At<EpStreamEntry>(map->streamEntries, t);
        // The two arrays run in parallel: table t belongs to stream entry t, so one index serves
        // both.
        auto* tb = At<EpTable>(map->epTables, t);
        std::printf("  epmap %u pid=0x%04x coarse=%u fine=%u\n", t, s->stream_PID,
                    s->number_of_EP_coarse_entries, s->number_of_EP_fine_entries);
        for (DWORD c = 0; c < A_GetSize(tb->coarse); ++c) {
            // A coarse entry stores just the start of its run, so the end is the start of the next
            // one, or the size of the fine table for the last. With starts 0, 40 and 95 and 120
            // fine entries, the runs are 0 to 39, 40 to 94 and 95 to 119.
            DWORD end = c + 1 < A_GetSize(tb->coarse)
                            ? At<EpCoarse>(tb->coarse, c + 1)->ref_to_EP_fine_id
                            : A_GetSize(tb->fine);
            auto* ce = At<EpCoarse>(tb->coarse, c);
            for (DWORD f = ce->ref_to_EP_fine_id; f < end; ++f) {
                auto* fe = At<EpFine>(tb->fine, f);
                // The fine index counts through the whole table and does not restart with each
                // coarse entry, so a second run starting at 40 is labelled 1.40.
                std::printf("    entry %u.%u pts=%llu spn=%u iend=%u angle=%u\n", c, f,
                            static_cast<unsigned long long>(CLPI_EntryPts(ce, fe)),
                            CLPI_EntrySpn(ce, fe), fe->I_end_position_offset,
                            fe->is_angle_change_point);
            }
        }
    }
}

// Prints the clip's sequences, streams and entry point map from one loaded record. Returns 1 when
// the clip does not load, before anything has gone to standard output.
int DumpClip(BdFileContext* ctx, int number) {
    ClipInfoFile* clip = CLPI_Load(ctx, number);
    if (!clip) {
        std::fprintf(stderr, "bddump: clip %05d does not load\n", number);
        return 1;
    }
    std::printf("clip %05d application=%u packets=%u rate=%u\n", number, clip->application_type,
                clip->number_of_source_packets, clip->TS_recording_rate);
    for (DWORD a = 0; a < A_GetSize(clip->atcSequences); ++a) {
        auto* atc = At<AtcSequence>(clip->atcSequences, a);
        for (DWORD s = 0; s < A_GetSize(atc->stcSequences); ++s) {
            auto* stc = At<StcSequence>(atc->stcSequences, s);
            // The label is outer.inner, and the inner number starts again at 0 for each ATC
            // sequence.
            std::printf("  stc %u.%u pcr=0x%04x spn=%u start=%u end=%u\n", a, s, stc->PCR_PID,
                        stc->SPN_STC_start, stc->presentation_start_time,
                        stc->presentation_end_time);
        }
    }
    for (DWORD p = 0; p < A_GetSize(clip->programInfo.programs); ++p) {
        auto* prog = At<ClipProgram>(clip->programInfo.programs, p);
        for (DWORD s = 0; s < A_GetSize(prog->streams); ++s) {
            auto* st = At<ProgramStream>(prog->streams, s);
            // Byte 1 of the coding info is the coding type, the same byte that CodingOf returns.
            std::printf("  stream pid=0x%04x coding=0x%02x\n", st->stream_PID,
                        st->StreamCodingInfo[1]);
        }
    }
    DumpEpMap(clip);
    CLPI_Unload(clip);
    return 0;
}

// Searches the programs in order and returns the coding of the first stream with this PID. Zero
// means not found, and DumpPayload relies on that to refuse the request.
uint8_t CodingOf(const ClipInfoFile* clip, uint16_t pid) {
    for (DWORD p = 0; p < A_GetSize(clip->programInfo.programs); ++p) {
        auto* prog = At<ClipProgram>(clip->programInfo.programs, p);
        for (DWORD s = 0; s < A_GetSize(prog->streams); ++s) {
            auto* st = At<ProgramStream>(prog->streams, s);
            if (st->stream_PID == pid) return st->StreamCodingInfo[1];
        }
    }
    return 0;
}

int DumpPayload(BdFileContext* ctx, int number, uint16_t pid, const char* output) {
    ClipInfoFile* clip = CLPI_Load(ctx, number);
    uint8_t coding = clip ? CodingOf(clip, pid) : 0;
    // The coding byte is all that is needed from the clip record, and it has been taken by value,
    // so the record can go before the stream is opened.
    CLPI_Unload(clip);
    BdFile* f = BDIO_OpenKind(ctx, number, ctx->isAvchd ? kAvchdStream : kBdStream);
    BdPacketReader* reader = BDIO_CreatePacketReader();
    FILE* out = std::fopen(output, "wb");
    int rc = 1;
    // Reading starts only when the PID was found and the stream, reader and output all exist. The
    // start call comes last because it uses both `reader` and `f`.
    if (coding && f && reader && out && BDIO_StartPacketReader(reader, f, 0, kBdPacketSize) == 0) {
        const uint8_t* packet = nullptr;
        uint8_t payload[kBdPacketSize];
        uint32_t length = 0;
        // The PID test comes first, so TS_CopyPayload sees packets of the wanted stream only. A
        // packet for which it returns nonzero adds nothing to the output.
        while (BDIO_NextPacket(reader, &packet) == 0)
            if (TS_GetPid(packet) == pid && TS_CopyPayload(packet, coding, payload, &length) == 0)
                std::fwrite(payload, 1, length, out);
        rc = 0;
    } else {
        std::fprintf(stderr, "bddump: clip %05d PID 0x%04x cannot be read\n", number, pid);
    }
    // fclose must not be given a null pointer, and this line is also reached when fopen failed.
    if (out) std::fclose(out);
    BDIO_FreePacketReader(reader);
    BDIO_Close(f);
    return rc;
}

// Returns 2 so that a script can tell a wrong command line from a dump that failed, which gives 1.
int Usage() {
    std::fprintf(stderr,
                 "usage: bddump ROOT playlist N | ROOT clip N | ROOT payload CLIP PID OUTPUT\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Guarantees that argv[1] to argv[3] exist before they are read below.
    if (argc < 4) return Usage();
    std::u16string root;
    // Widens byte by byte. Without the unsigned cast a byte such as 0xE9 could be sign-extended to
    // 0xFFE9 where char is signed.
    for (const char* p = argv[1]; *p; ++p) root.push_back(static_cast<unsigned char>(*p));
    BdFileCallbacks table;
    BDIO_FillShelfCallbacks(&table, root.c_str(), nullptr);
    BdFileContext* ctx = BDIO_CreateContext(&table);
    if (!ctx) return 1;
    std::string what = argv[2];
    int number = std::atoi(argv[3]);
    int rc;
    // Each command requires its exact argument count, so a surplus argument ends in the usage
    // text. The PID is parsed with base 0, so 0x1011 and 4113 name the same stream.
    if (what == "playlist" && argc == 4)
        rc = DumpPlaylist(ctx, number);
    else if (what == "clip" && argc == 4)
        rc = DumpClip(ctx, number);
    else if (what == "payload" && argc == 6)
        rc = DumpPayload(ctx, number, static_cast<uint16_t>(std::strtoul(argv[4], nullptr, 0)),
                         argv[5]);
    else
        rc = Usage();
    BDIO_FreeContext(ctx);
    return rc;
}
