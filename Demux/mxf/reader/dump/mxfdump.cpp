// Prints the stream records of an MXF file and every packet the reader
// delivers: track, time, key flag, size and MD5.
#include "mxfreader/mxf_parser.h"
#include "mxfreader/mxf_video_form.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/md5.h>
}

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

void Usage() {
    std::fprintf(stderr,
                 "usage: mxfdump FILE [--records] [--log] [--discontinuity] [--fast-open] "
                 "[--no-precise-seek]\n"
                 "               [--seek EDITUNIT --track ID [--flags F]] [--max N]\n");
}

// Log lines go to stderr, so they never mix with the records and packets on stdout.
void PrintLog(void*, int level, const char* format, va_list args) {
    std::fprintf(stderr, "log%d: ", level);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
}

std::string Md5(const BYTE* data, int size) {
    uint8_t digest[16];
    av_md5_sum(digest, data, size);
    char text[33];
    // Byte i fills characters 2i and 2i+1. The size 3 leaves room for the terminator, which the
    // next byte overwrites; the last one, for i = 15, lands at index 32, hence 33 characters.
    for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
    return text;
}

// Prints one stream on one line and reports through selectable whether main may select it.
void PrintRecord(size_t index, StreamRecord& s, bool& selectable) {
    MxfEssenceContainerRow row;
    int ec = MxfLookupEssenceContainer(s.descriptor->EssenceContainer.data(), &row);
    std::printf("stream %zu track=%d kind=%s ecType=%d codec=%s editrate=%d/%d duration=%lld",
                index, s.trackId, s.kind == MxfStreamKind::Video ? "video" : "audio", ec,
                avcodec_get_name(static_cast<AVCodecID>(row.engine)), s.editRate.num,
                s.editRate.den, static_cast<long long>(s.duration));
    // Streams start out selectable; only a video form the reader refuses clears this.
    selectable = true;
    if (s.kind == MxfStreamKind::Video) {
        MxfVideoForm form;
        MxfDecideVideoForm(s, &form);
        auto& pic = static_cast<MXF::CGenericPictureEssenceDescriptor&>(*s.descriptor);
        LONG w = 0, h = 0;
        MxfPictureSize(pic, &w, &h);
        std::printf(" size=%dx%d aspect=%d/%d", w, h, pic.AspectRatio.num, pic.AspectRatio.den);
        if (form.kind == kMxfVideoRefused) {
            selectable = false;
            std::printf(" refused=\"");
            std::printf(form.refusal, 0u);
            std::printf("\"");
        } else {
            std::printf(" form=%s tc=0x%x", form.kind == kMxfVideoMpeg2 ? "mpeg2" : "codec",
                        form.temporalCompression);
        }
        // Only the length and MD5 of the private data are printed, which keeps the record on one
        // line whatever its size.
        if (!s.codecPrivate.empty())
            std::printf(
                " private=%zu:%s", s.codecPrivate.size(),
                Md5(s.codecPrivate.data(), static_cast<int>(s.codecPrivate.size())).c_str());
    } else if (auto* sound = dynamic_cast<MXF::CGenericSoundEssenceDescriptor*>(s.descriptor)) {
        std::printf(" rate=%d/%d channels=%u bits=%u", sound->AudioSamplingRate.num,
                    sound->AudioSamplingRate.den, sound->ChannelCount, sound->QuantizationBits);
    }
    std::printf("\n");
}

}  // namespace

// Runs in a fixed order: options, open, stream records, optional index, optional seek, packets.
// The exit code tells where it stopped: 1 for bad usage or a file that cannot be opened, 2 for a
// read error, 3 when the parser cannot open the file, 4 for a failed seek, 0 otherwise.
int main(int argc, char** argv) {
    if (argc < 2) {
        Usage();
        return 1;
    }
    bool recordsOnly = false, index = false, log = false, discontinuity = false, fastOpen = false,
         precise = true;
    // A negative seekTo means no seek was asked for, so that edit unit 0 remains a valid target.
    long long seekTo = -1, maxPackets = 100000000;
    int seekTrack = 0, seekFlags = 1;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the following argument as a number and moves i past it, so the loop does not read
        // it as an option. With nothing left, or with text that is no number, it gives 0: a final
        // "--max" prints no packets.
        auto next = [&]() { return i + 1 < argc ? std::atoll(argv[++i]) : 0; };
        if (a == "--records")
            recordsOnly = true;
        else if (a == "--log")
            log = true;
        else if (a == "--index")
            index = true;
        else if (a == "--discontinuity")
            discontinuity = true;
        else if (a == "--fast-open")
            fastOpen = true;
        else if (a == "--no-precise-seek")
            precise = false;
        else if (a == "--seek")
            seekTo = next();
        else if (a == "--track")
            seekTrack = static_cast<int>(next());
        else if (a == "--flags")
            seekFlags = static_cast<int>(next());
        else if (a == "--max")
            maxPackets = next();
        else {
            Usage();
            return 1;
        }
    }
    // Declared before the parser, which is given a pointer to it, so it is destroyed after the
    // parser.
    CMxfFileSource source;
    if (!source.Open(argv[1])) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    CMxfParser parser;
    parser.SetSource(&source);
    if (log) parser.SetLog(PrintLog, nullptr);
    // Both switches are set before Open, so they already apply while the file is being opened.
    parser.m_bFastOpen = fastOpen;
    parser.m_bPreciseSeek = precise;
    if (parser.Open() != MXF_S_OK) {
        std::printf("open failed\n");
        return 3;
    }
    MxfFileState* st = parser.State();
    std::printf("pattern=%d wrapping=%d\n", st->pattern, static_cast<int>(st->wrapping));
    auto streams = parser.Streams();
    for (size_t i = 0; i < streams.size(); ++i) {
        bool selectable = false;
        PrintRecord(i, *streams[i], selectable);
        // Done for every stream before any seek or read. A refused video stream still has its
        // record printed but is left unselected.
        streams[i]->selected = selectable;
    }
    // Comes before the recordsOnly exit, so "--records --index" prints the tables and partitions
    // without reading packets.
    if (index) {
        for (auto& t : st->indexTables) {
            for (auto& seg : t->segments) {
                std::printf("segment sid=%u body=%u start=%llu duration=%llu eubc=%u entries=%zu\n",
                            seg->IndexSID, seg->BodySID,
                            static_cast<unsigned long long>(seg->IndexStartPosition),
                            static_cast<unsigned long long>(seg->IndexDuration),
                            seg->EditUnitByteCount, seg->IndexEntries.size());
                for (auto& e : seg->IndexEntries)
                    std::printf("  entry tof=%d kfo=%d flags=0x%02x offset=%llu\n",
                                e.TemporalOffset, e.KeyFrameOffset, e.Flags,
                                static_cast<unsigned long long>(e.StreamOffset));
            }
        }
        for (auto& p : st->partitions)
            std::printf("partition kind=%d this=%llu prev=%llu body=%u essence=%lld+%lld kag=%u\n",
                        static_cast<int>(p->kind),
                        static_cast<unsigned long long>(p->ThisPartition),
                        static_cast<unsigned long long>(p->PreviousPartition), p->BodySID,
                        static_cast<long long>(p->essenceOffset),
                        static_cast<long long>(p->essenceLength), p->KAGSize);
    }
    if (recordsOnly) return 0;
    if (seekTo >= 0) {
        bool ok = parser.Seek(seekTo, seekFlags, seekTrack) == MXF_S_OK;
        // The edit unit comes from the parser's state after the seek, so the line shows both the
        // position requested and where the parser stands.
        std::printf("seek %lld -> %s edit unit %lld\n", seekTo, ok ? "ok" : "failed",
                    static_cast<long long>(st->currentEditUnit));
        if (!ok) return 4;
    }
    // 16 << 20 is 16,777,216 bytes, allocated once on the heap. Each packet overwrites the one
    // before, so its MD5 has to be taken before the next read.
    constexpr LONG kCapacity = 16 << 20;
    std::unique_ptr<BYTE[]> buffer(new BYTE[kCapacity]);
    MxfSample sample;
    sample.data = buffer.get();
    sample.capacity = kCapacity;
    sample.discontinuity = discontinuity;
    for (long long count = 0; count < maxPackets; ++count) {
        // Reset on each pass, so a null after a successful read means that this read delivered no
        // stream.
        StreamRecord* s = nullptr;
        HRESULT hr = parser.ReadPacket(&sample, &s);
        // Only negative results are failures; other success codes go on to the check below. An
        // error returns without printing "end", which thus marks a run that finished or reached
        // the packet limit.
        if (hr < 0) {
            std::printf("error 0x%08x\n", static_cast<unsigned>(hr));
            return 2;
        }
        if (!s || s->skip) break;
        // The playback test parses this line: it needs the "packet " prefix, single spaces between
        // fields, and the names track, time, key, size and md5.
        std::printf("packet track=%d time=%lld stop=%lld key=%d size=%d md5=%s\n", s->trackId,
                    static_cast<long long>(sample.start), static_cast<long long>(sample.stop),
                    sample.syncPoint ? 1 : 0, sample.length,
                    Md5(sample.data, sample.length).c_str());
        // Only the first packet can carry the flag, as after a start; left set, it would mark each
        // later packet as a new start too.
        sample.discontinuity = false;
    }
    std::printf("end\n");
    return 0;
}
