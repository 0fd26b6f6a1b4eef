// DivX XSUB: "DXSB" streams in an AVI file, one chunk per picture.
#include <algorithm>
#include <new>
#include <vector>

#include "subtitle/languages.h"
#include "subtitle/sys_layer.h"
#include "text_parsers.h"

namespace {

// Finds DivX subtitle streams in an AVI file and lists their pictures without decoding them. Parse
// creates a track for each "DXSB" stream header, then walks the "movi" list and groups the
// subtitle chunks by stream number. Each usable chunk gives a time range and a picture size from
// its fixed header, and becomes an entry that refers to a place in the file. The file stays open
// until the entries are built, so every return in between must close it.
class CXSubCommonData : public CCommonData {};
class CXSubData : public CTimedData {};

// Where "DXSB" is looked for: the AVI headers up to "movi". ffmpeg's headers
// run past 3 KiB (the video stream's padding), so the window is 64 KiB.
constexpr int32_t kHeadSize = 65536;
constexpr int kMaxStreams = 20;
// "movi" lies after the headers; ffmpeg pads them to a few KiB.
constexpr int32_t kMoviSearch = 1 << 20;

uint32_t LanguageOf(const char* code) {
    static const struct {
        const char* code;
        uint32_t lang;
    } kTable[] = {
        {"en", LANG_ENGLISH}, {"zh", LANG_CHINESE},   {"ja", LANG_JAPANESE},
        {"ko", LANG_KOREAN},  {"fr", LANG_FRENCH},    {"de", LANG_GERMAN},
        {"es", LANG_SPANISH}, {"it", LANG_ITALIAN},   {"ru", LANG_RUSSIAN},
        {"el", LANG_GREEK},   {"nl", LANG_DUTCH},     {"pt", LANG_PORTUGUESE},
        {"cs", LANG_CZECH},   {"hu", LANG_HUNGARIAN}, {"ro", LANG_ROMANIAN},
        {"po", LANG_POLISH},
    };
    // Two letters are compared, so "eng" also counts as "en". No match gives 0.
    for (const auto& e : kTable)
        if (SysStrnicmp(code, e.code, 2) == 0) return e.lang;
    return 0;
}

uint32_t Le32(const uint8_t* p) {
    // The top byte is made unsigned before the shift, since shifting it by 24 as an int could
    // reach the sign bit.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
}

bool ReadAt(SysFile* f, uint32_t pos, void* out, int32_t n) {
    // The seek takes a signed 32-bit offset, so larger positions are refused. A read that comes up
    // short counts as a failure too.
    if (pos > 0x7FFFFFFF || SysFileSeek(f, 0, LONG(pos)) != 0) return false;
    return SysFileRead(f, out, n) == n;
}

// Positions of "DXSB" (any case) in the headers, before the first "movi".
std::vector<int32_t> FindAll(const char* buf, int32_t n, const char* pattern, int limit) {
    // In an AVI stream header the handler code follows "strh", a four-byte size and a four-byte
    // type, hence the look 12 bytes back.
    std::vector<int32_t> at;
    for (int32_t i = 0; i + 4 <= n && int(at.size()) < limit; ++i) {
        if (SysMemcmp(buf + i, "movi", 4) == 0) break;
        // Only a stream header's handler opens a stream: the same code in the
        // stream format (biCompression) would add an empty track.
        if (SysStrnicmp(buf + i, pattern, 4) == 0 && i >= 12 &&
            SysMemcmp(buf + i - 12, "strh", 4) == 0)
            at.push_back(i);
    }
    return at;
}

bool Digit(uint8_t c) { return c >= '0' && c <= '9'; }

bool ReadStamp(const uint8_t* t, uint32_t* start, uint32_t* end) {
    // Digit positions in "[HH:MM:SS.mmm-HH:MM:SS.mmm]", which is 27 bytes long. The separators are
    // checked first, so the number reader below sees digits only.
    static const int kDigits[] = {1, 2, 4, 5, 7, 8, 10, 11, 12, 14, 15, 17, 18, 20, 21, 23, 24, 25};
    if (t[0] != '[' || t[26] != ']' || t[3] != ':' || t[6] != ':' || t[16] != ':' || t[19] != ':' ||
        t[9] != '.' || t[22] != '.' || t[13] != '-')
        return false;
    for (int i : kDigits)
        if (!Digit(t[i])) return false;
    auto n = [t](int at, int len) {
        uint32_t v = 0;
        for (int i = 0; i < len; ++i) v = v * 10 + uint32_t(t[at + i] - '0');
        return v;
    };
    *start = n(1, 2) * 3600000 + n(4, 2) * 60000 + n(7, 2) * 1000 + n(10, 3);
    *end = n(14, 2) * 3600000 + n(17, 2) * 60000 + n(20, 2) * 1000 + n(23, 3);
    // A range that is empty or runs backwards is rejected, and Parse then skips the chunk.
    return *start < *end;
}

struct Chunk {
    // The position is that of the chunk's 8-byte header; the size counts only the data after it.
    uint32_t pos, size;
};

}  // namespace

CCommonData* CXSubParser::CreateCommonData() { return new (std::nothrow) CXSubCommonData; }
CTimedData* CXSubParser::CreateTimedData() { return new (std::nothrow) CXSubData; }

bool CXSubParser::Accepts(const char* name) {
    if (!HasExtension(name, ".avi") && !HasExtension(name, ".divx")) return false;
    // One byte more than the window, for the terminator that ReadFileHead writes.
    std::vector<char> head(size_t(kHeadSize) + 1);
    const int32_t n = ReadFileHead(name, head.data(), kHeadSize);
    return n > 0 && !FindAll(head.data(), n, "DXSB", 1).empty();
}

int CXSubParser::Parse(const char* name) {
    if (!name || !file_) return 2;
    if (!file_->GetCommonData()) return 5;
    SysFile* f = SysFileOpen(name, SYS_OPEN_READ);
    if (!f) return 3;
    const uint32_t fileSize = uint32_t(SysFileGetSize(f));
    std::vector<char> head(size_t(kMoviSearch) + 1, 0);
    int32_t got = 0;
    while (got < kMoviSearch) {
        const LONG n = SysFileRead(f, head.data() + got, kMoviSearch - got);
        if (n <= 0) break;
        got += n;
    }
    // Uses the same window as Accepts, so both judge the same part of the headers even though more
    // has been read here.
    const std::vector<int32_t> dxsb =
        FindAll(head.data(), std::min(got, kHeadSize), "DXSB", kMaxStreams);
    if (dxsb.empty()) {
        SysFileClose(f);
        return 3;
    }
    std::vector<CTimedDataArray*> tracks;
    for (int32_t at : dxsb) {
        char code[3] = {0, 0, 0};
        // The language letters are read only if both lie within the bytes read; otherwise the code
        // stays empty.
        if (at + 45 <= got) code[0] = head[size_t(at + 43)], code[1] = head[size_t(at + 44)];
        CTimedDataArray* t = NewTrack(LanguageOf(code));
        if (!t) {
            SysFileClose(f);
            file_->RemoveAllTracks();
            return 4;
        }
        t->merge = 1;
        tracks.push_back(t);
    }
    // FindAll stops at the first "movi", so the search can start after the last stream header it
    // returned.
    const int32_t from = dxsb.back() + 4;
    int32_t movi = -1;
    for (int32_t i = from; i + 4 <= got; ++i)
        if (SysMemcmp(head.data() + i, "movi", 4) == 0) {
            movi = i;
            break;
        }
    // Chunks per stream, by the stream number written in the chunk code.
    std::vector<std::vector<Chunk>> chunks(tracks.size());
    // Slot i of chunks belongs to the stream number in numbers[i].
    std::vector<int> numbers;
    if (movi >= 4) {
        const uint32_t listSize = Le32(reinterpret_cast<const uint8_t*>(head.data() + movi - 4));
        // The list size counts from the "movi" code itself. The sum is made in 64 bits so that it
        // cannot wrap before it is capped at the file size.
        const uint32_t end = std::min<uint64_t>(uint64_t(movi) + listSize, fileSize);
        uint32_t pos = uint32_t(movi) + 4;
        uint8_t hdr[8];
        while (pos + 8 <= end && ReadAt(f, pos, hdr, 8)) {
            const uint32_t size = Le32(hdr + 4);
            // Setting bit 0x20 folds the letters to lower case, so "01sb" and "01SB" both match.
            if ((hdr[2] | 0x20) == 's' && (hdr[3] | 0x20) == 'b' && Digit(hdr[0]) &&
                Digit(hdr[1])) {
                const int number = (hdr[0] - '0') * 10 + (hdr[1] - '0');
                auto it = std::find(numbers.begin(), numbers.end(), number);
                // A stream number gets a slot when first seen, up to the number of tracks. Chunks
                // with further numbers are dropped.
                if (it == numbers.end() && numbers.size() < tracks.size()) {
                    numbers.push_back(number);
                    it = numbers.end() - 1;
                }
                if (it != numbers.end())
                    chunks[size_t(it - numbers.begin())].push_back({pos, size});
            }
            // RIFF chunks are padded to an even length: one at 100 with size 5 puts the next at
            // 100 + 8 + 5 + 1 = 114.
            const uint64_t next = uint64_t(pos) + 8 + size + (size & 1);
            if (next > end) break;
            pos = uint32_t(next);
        }
    }
    // Streams in the order of their numbers.
    std::vector<size_t> order(numbers.size());
    // Sorts slot positions and leaves the chunk lists where they are. Numbers {3, 2} give the
    // order {1, 0}, so the first track takes the chunks of stream 2.
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return numbers[a] < numbers[b]; });
    int status = 0;
    for (size_t k = 0; k < order.size() && status == 0; ++k) {
        CTimedDataArray* track = tracks[k];
        for (const Chunk& c : chunks[order[k]]) {
            uint8_t t[31];
            uint32_t start = 0, stop = 0;
            // The 31 bytes hold the 27-byte stamp, then width and height. A chunk that is too
            // short, unreadable or badly stamped is skipped without failing the file.
            if (c.size < 35 || !ReadAt(f, c.pos + 8, t, 31) || !ReadStamp(t, &start, &stop))
                continue;
            // Sizes are little-endian and held as signed 16-bit values, so anything above 32767
            // turns negative and is refused below.
            const int16_t w = int16_t(t[27] | (t[28] << 8));
            const int16_t h = int16_t(t[29] | (t[30] << 8));
            if (w == 0 || h == 0 || w >= 5000 || h >= 5000 || w < 0 || h < 0) continue;
            CTimedData* e = track->NewEntry();
            if (!e || e->AddLine("") != 0) {
                status = 4;
                break;
            }
            e->SetRaw(start, stop);
            e->kind = TIMED_IMAGE;
            // Skips the 8-byte chunk header and the 27-byte stamp, so the data begins with the
            // width field.
            e->dataPos = c.pos + 35;
            e->dataSize = c.size - 35;
            // Both sides are below 5000, so the product stays under 75,000,000 and fits in 32
            // bits.
            track->NoteTextLength(uint32_t(w) * uint32_t(h) * 3);
        }
    }
    SysFileClose(f);
    if (status != 0) {
        // Tracks filled before the failure are dropped as well, so no partial result remains.
        file_->RemoveAllTracks();
        return status;
    }
    for (CTimedDataArray* t : tracks) t->SortAndNormalise();
    return 0;
}
