// The disc scan: one table record per playlist (BDMV) or per chapter mark
// (AVCHD), the main feature's choice and the hiding of its repeats.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "bdsplitter/debug_print.h"
#include "discnav.h"
#include "ravobase/runtime.h"
#include "seqlist/seqlist.h"
#include "shelfbrowse/shelfbrowse.h"

namespace {

constexpr uint16_t kNone = 0xFFFF;
constexpr uint64_t kMainFeatureTicks = 54000000;  // 20 minutes at 45 kHz
// Seconds from the start of 1904 to the start of 1970: 24107 days * 86400. Adding it moves a Unix
// time to the 1904 epoch.
constexpr uint32_t kSecondsTo1970 = 2082844800u;
constexpr size_t kBdmvNameLength = 10;  // "00000.mpls"
constexpr size_t kAvchdNameLength = 9;  // "00000.MPL"
// Bytes of the chapter name copied from the playlist's metadata block.
constexpr size_t kNameBlock = 25;

// The clips a playlist plays, in order, with the seconds played of each. The two vectors run in
// parallel: seconds[i] belongs to clips[i].
struct Signature {
    uint16_t number = 0;
    std::vector<uint32_t> clips;
    std::vector<uint32_t> seconds;
};

size_t Length(const WCHAR* s) {
    size_t n = 0;
    while (s && s[n]) ++n;
    return n;
}

// Reads exactly five characters and does not check that they are digits: "00012" gives 12.
uint32_t ClipNumber(const char* name) {
    uint32_t v = 0;
    for (int i = 0; i < 5; ++i) v = v * 10 + static_cast<uint32_t>(name[i] - '0');
    return v;
}

bool Chinese(const char* code) {
    return std::memcmp(code, "zho", 3) == 0 || std::memcmp(code, "chi", 3) == 0;
}

bool HasChineseAudio(const BDMVPlaylistInfo& r) {
    for (int i = 0; i < r.audioCount; ++i)
        if (r.audio && Chinese(r.audio[i].language)) return true;
    return false;
}

bool HasChineseGraphics(const BDMVPlaylistInfo& r) {
    for (int i = 0; i < r.graphicsCount; ++i)
        if (r.graphicsLanguages && Chinese(r.graphicsLanguages[i])) return true;
    return false;
}

int Streams(const BDMVPlaylistInfo& r) { return r.audioCount + r.graphicsCount; }

const StnStream* StreamAt(SeqArray* list, uint32_t i) {
    return reinterpret_cast<const StnStream*>(A_GetAt(list, i));
}

// Two decimal digits, one in each half of the byte: 0x59 gives 59. A half above 9 makes the whole
// value 0.
uint8_t FromBcd(uint8_t v) {
    const uint8_t hi = v >> 4, lo = v & 0x0F;
    return hi > 9 || lo > 9 ? 0 : static_cast<uint8_t>(hi * 10 + lo);
}

// Whole frames per second for a stream's 4-bit rate code; codes not listed fall back to 25.
uint32_t FrameRateOfCode(uint32_t code) {
    switch (code) {
        case 1:
        case 2:
            return 24;
        case 4:
            return 30;
        case 6:
            return 50;
        case 7:
            return 60;
        default:
            return 25;
    }
}

}  // namespace

// Unpacks a BCD time code, lowest byte first: hours, minutes, seconds, frames. At 25 frames per
// second, 0x12453010 gives 10:30:45 and 12 frames, which become 480 ms.
void ConvertTimecode(int32_t value, uint32_t frameRate, uint8_t* hours, uint8_t* minutes,
                     uint8_t* seconds, uint16_t* milliseconds) {
    // Negating in 64 bits keeps the most negative 32-bit value from overflowing.
    const uint32_t v = static_cast<uint32_t>(value < 0 ? -static_cast<int64_t>(value) : value);
    // The rate is a divisor below, so zero must be replaced.
    if (frameRate == 0) frameRate = 25;
    *hours = FromBcd(v & 0x3F);
    *minutes = FromBcd((v >> 8) & 0x7F);
    *seconds = FromBcd((v >> 16) & 0x7F);
    const uint32_t frames = FromBcd((v >> 24) & 0x3F);
    *milliseconds = static_cast<uint16_t>(frames * 1000 / frameRate);
}

// Reads eight bytes: a zone byte, a two-byte year in host byte order, then month, day, hour,
// minute and second.
uint32_t BdRecordingTime(const uint8_t* meta) {
    uint16_t year = 0;
    std::memcpy(&year, meta + 1, 2);
    std::tm when{};
    // std::tm counts years from 1900 and months from 0.
    when.tm_year = year - 1900;
    when.tm_mon = meta[3] - 1;
    when.tm_mday = meta[4];
    when.tm_hour = meta[5];
    when.tm_min = meta[6];
    when.tm_sec = meta[7];
    when.tm_isdst = -1;
    const int64_t local = static_cast<int64_t>(std::mktime(&when));
    const std::time_t now = std::time(nullptr);
    std::tm localNow{}, utcNow{};
    localtime_r(&now, &localNow);
    gmtime_r(&now, &utcNow);
    localNow.tm_isdst = -1;
    utcNow.tm_isdst = -1;
    // The same instant is broken down as local time and as UTC, and both pass through mktime.
    // Their difference is this machine's own distance from UTC in seconds.
    const int64_t offset =
        static_cast<int64_t>(std::mktime(&localNow)) - static_cast<int64_t>(std::mktime(&utcNow));
    const uint8_t b = meta[0];
    // Bits 1 to 4 are whole hours and bit 0 adds half an hour; 0x20 makes the sum negative and
    // 0x40 adds one hour after that. 0x13 gives 34200 s, 0x33 gives -34200, and 0x73 gives -30600.
    int64_t zone = ((b >> 1) & 0xF) * 3600 + ((b & 1) ? 1800 : 0);
    if (b & 0x20) zone = -zone;
    if (b & 0x40) zone += 3600;
    return static_cast<uint32_t>(local - offset + kSecondsTo1970 + zone);
}

// Records own these three heap blocks but are copied as plain structs, so only one copy of a
// record may be freed. Clearing the pointers makes a second call on the same record harmless.
void CDiscnav::FreeRecord(BDMVPlaylistInfo* r) {
    std::free(r->audio);
    std::free(r->graphicsLanguages);
    std::free(r->name);
    r->audio = nullptr;
    r->graphicsLanguages = nullptr;
    r->name = nullptr;
}

void CDiscnav::FreeTable() {
    for (BDMVPlaylistInfo& r : m_table) FreeRecord(&r);
    m_table.clear();
}

// Appends the number of each plain entry in the playlist folder whose name has the given length;
// the extension is not compared. "00800.mpls" has 10 characters and gives 800.
HRESULT CDiscnav::ListPlaylists(size_t nameLength, std::vector<uint16_t>* numbers) {
    if (!m_engine) return E_FAIL;
    FolderSubitem* items = nullptr;
    if (GetFolderSubitem(m_playlistFolder, &items) != 0) return E_FAIL;
    for (FolderSubitem* i = items; i; i = i->next)
        if (i->type == 0 && Length(i->name) == nameLength) {
            // Five digits plus a zero terminator, so the conversion does not run on into the
            // extension.
            WCHAR digits[6] = {};
            std::memcpy(digits, i->name, 5 * sizeof(WCHAR));
            numbers->push_back(static_cast<uint16_t>(Ravo_WStrToInt(digits)));
        }
    ReleaseFolderSubitem(items);
    return S_OK;
}

// Describes the playlist now open in the engine by its first play item alone. It fails before
// anything is allocated.
bool CDiscnav::FillStreamInfo(BDMVPlaylistInfo* r, PlayItem** first) {
    if (BDNAV_GetPlayItem(m_engine, 0, first) != 0 || !*first) return false;
    const STN_table& stn = (*first)->stn;
    if (const StnStream* v =
            stn.number_of_primary_video_stream_entries ? StreamAt(stn.primaryVideos, 0) : nullptr) {
        r->videoCoding = v->stream_attributes.stream_coding_type;
        r->frameRate = v->stream_attributes.stored[0] & 0x0F;
        r->videoFormat = v->stream_attributes.stored[0] >> 4;
        uint8_t aspect = 0, caption = 0;
        BDNAV_GetVideoAttr(m_engine, &aspect, &caption);
        r->aspect = aspect;
    }
    r->reserved = 0xFFFFFFFF;
    const uint8_t audio = stn.number_of_primary_audio_stream_entries;
    const uint8_t graphics = stn.number_of_PG_textST_stream_entries;
    r->audio =
        audio ? static_cast<BDMVAudioStreamInfo*>(std::calloc(audio, sizeof(BDMVAudioStreamInfo)))
              : nullptr;
    r->graphicsLanguages = graphics ? static_cast<char(*)[3]>(std::calloc(graphics, 3)) : nullptr;
    // The counts follow the allocations, not the stream table, so a failed allocation reads as no
    // streams and loops over the count stay within the array.
    r->audioCount = r->audio ? audio : 0;
    r->graphicsCount = r->graphicsLanguages ? graphics : 0;
    for (uint8_t i = 0; i < r->audioCount; ++i) {
        const StnStream* s = StreamAt(stn.primaryAudios, i);
        // A missing entry leaves its zeroed slot in place, so the index still matches the stream
        // number.
        if (!s) continue;
        const StreamAttributes& a = s->stream_attributes;
        r->audio[i] = BDMVAudioStreamInfo{a.stream_coding_type,
                                          0xFFFFFFFF,
                                          static_cast<uint32_t>(a.stored[0] >> 4),
                                          static_cast<uint32_t>(a.stored[0] & 0x0F),
                                          0xFFFFFFFF,
                                          {}};
        std::memcpy(r->audio[i].language, a.stored + 1, 3);
    }
    for (uint8_t i = 0; i < r->graphicsCount; ++i) {
        const StnStream* s = StreamAt(stn.pgTextSTs, i);
        if (!s) continue;
        const StreamAttributes& a = s->stream_attributes;
        // The language code sits at the start of the attributes for type 0x90 and one byte further
        // on for 0x92.
        if (a.stream_coding_type == 0x90) std::memcpy(r->graphicsLanguages[i], a.stored, 3);
        if (a.stream_coding_type == 0x92) std::memcpy(r->graphicsLanguages[i], a.stored + 1, 3);
    }
    return true;
}

// Judges whether the open playlist looks like real content: audio in its first play item, no clip
// played twice, and at least 20 minutes long. This drops menus and loops built from one repeated
// clip.
bool CDiscnav::AcceptPlaylist(const BDNAV_PlayListInfo& info) {
    PlayItem* first = nullptr;
    if (BDNAV_GetPlayItem(m_engine, 0, &first) != 0 || !first ||
        !first->stn.number_of_primary_audio_stream_entries)
        return false;
    std::vector<uint32_t> clips;
    // The last play item is left out of the comparison, so a playlist with a single item has no
    // clip to compare.
    for (uint16_t i = 0; i + 1 < info.playItems; ++i) {
        PlayItem* item = nullptr;
        if (BDNAV_GetPlayItem(m_engine, i, &item) != 0 || !item) continue;
        const uint32_t clip = ClipNumber(item->Clip_Information_file_name);
        if (std::find(clips.begin(), clips.end(), clip) != clips.end()) return false;
        clips.push_back(clip);
    }
    return info.duration >= kMainFeatureTicks;
}

// Opens each playlist in turn, records it, picks the main feature and hides its repeats. A
// playlist that can't be read is skipped without failing the scan. The engine is left on the last
// playlist tried.
HRESULT CDiscnav::AnalyzeBDMV() {
    DebugPrintLine("[BDMV Filter] CDiscnav::analyzeBDMV start!");
    FreeTable();
    std::vector<uint16_t> numbers;
    HRESULT hr = ListPlaylists(kBdmvNameLength, &numbers);
    if (FAILED(hr)) return hr;
    DebugPrintLine("[BDMV Filter] CDiscnav::analyzeBDMV find %d playlist!",
                   static_cast<int>(numbers.size()));
    if (numbers.empty()) return S_OK;
    std::vector<Signature> signatures;
    int bestListed = -1, bestUnlisted = -1;
    // The longer playlist wins, and at equal length the one with more audio and graphics streams.
    // On a full tie the one found first stays.
    auto beats = [&](const BDMVPlaylistInfo& a, int kept) {
        if (kept < 0) return true;
        const BDMVPlaylistInfo& b = m_table[kept];
        return a.duration > b.duration || (a.duration == b.duration && Streams(a) > Streams(b));
    };
    for (uint16_t number : numbers) {
        BDMVPlaylistInfo r{};
        r.number = number;
        r.mark = kNone;
        hr = SetPlaylistInt(number, kNone, 1);
        BDNAV_PlayListInfo info{};
        PlayItem* first = nullptr;
        if (FAILED(hr)) {
            DebugPrintLine("[BDMV Filter] CDiscnav::analyzeBDMV init playlist error = 0x%08x!",
                           static_cast<unsigned>(hr));
            continue;
        }
        if (BDNAV_GetPlayListInfo(m_engine, &info) != 0) {
            DebugPrintLine("[BDMV Filter] CDiscnav::analyzeBDMV get playlist error!");
            continue;
        }
        if (!FillStreamInfo(&r, &first)) {
            DebugPrintLine("[BDMV Filter] CDiscnav::analyzeBDMV get first playitem error!");
            FreeRecord(&r);
            continue;
        }
        Signature sig;
        sig.number = number;
        // An item that can't be read is left out of both vectors, which keeps them in step.
        for (uint16_t i = 0; i < info.playItems; ++i) {
            PlayItem* item = nullptr;
            if (BDNAV_GetPlayItem(m_engine, i, &item) != 0 || !item) continue;
            sig.clips.push_back(ClipNumber(item->Clip_Information_file_name));
            sig.seconds.push_back(
                item->OUT_time >= item->IN_time ? (item->OUT_time - item->IN_time) / 45000 : 0);
        }
        r.duration = info.duration;
        r.listed = AcceptPlaylist(info) ? 1 : 0;
        r.timeSearch = info.timeSearchAllowed;
        r.markTime = 0;
        // The table takes over the record's heap blocks. Both vectors grow together, so one index
        // serves a record and its signature until the sort below.
        m_table.push_back(r);
        signatures.push_back(std::move(sig));
        const int index = static_cast<int>(m_table.size()) - 1;
        int& best = r.listed ? bestListed : bestUnlisted;
        if (beats(m_table[index], best)) best = index;
    }
    // Falls back to the best rejected playlist when none was accepted, so a disc with any readable
    // playlist still gets a main feature.
    int main = bestListed >= 0 && m_table[bestListed].duration > 0 ? bestListed : bestUnlisted;
    m_mainPlaylist = main >= 0 ? m_table[main].number : 0;
    if (main >= 0) {
        m_table[main].listed = 1;
        for (size_t p = 0; p < m_table.size(); ++p) {
            if (static_cast<int>(p) == main || !m_table[p].listed) continue;
            const Signature& ms = signatures[main];
            const Signature& ps = signatures[p];
            // The same clips in the same order are a repeat whatever the lengths.
            bool repeat = ms.clips == ps.clips;
            if (!repeat) {
                uint64_t s = 0;
                for (size_t i = 0; i < ps.clips.size(); ++i)
                    if (std::find(ms.clips.begin(), ms.clips.end(), ps.clips[i]) != ms.clips.end())
                        s += ps.seconds[i];
                // Otherwise, it is a repeat if the clips shared with the main feature run for more
                // than a third of it. For a main feature of 7200 s, 2401 shared seconds are enough
                // and 2400 are not.
                repeat = 3 * s > m_table[main].duration / 45000;
            }
            if (!repeat) continue;
            const BDMVPlaylistInfo& mr = m_table[main];
            const BDMVPlaylistInfo& pr = m_table[p];
            // 0 to 2: one point for Chinese audio, one for Chinese graphics. The higher score
            // keeps its place in the list; at equal scores, the larger number of streams does.
            const int cp = HasChineseAudio(pr) + HasChineseGraphics(pr);
            const int cm = HasChineseAudio(mr) + HasChineseGraphics(mr);
            if (cp > cm || (cp == cm && Streams(pr) > Streams(mr))) {
                // The repeat takes over as main feature, and the playlists still to come are
                // compared with it. Those already passed are not looked at again.
                m_table[main].listed = 0;
                main = static_cast<int>(p);
                m_mainPlaylist = m_table[main].number;
            } else {
                m_table[p].listed = 0;
            }
        }
    }
    // Longest first, then by number. Sorting breaks the match with signatures and makes main
    // stale, so it has to come last; m_mainPlaylist holds a number, not an index, and stays valid.
    std::stable_sort(m_table.begin(), m_table.end(),
                     [](const BDMVPlaylistInfo& a, const BDMVPlaylistInfo& b) {
                         if (a.duration != b.duration) return a.duration > b.duration;
                         return a.number < b.number;
                     });
    DebugPrintLine("[BDMV Filter] CDiscnav::analyzeBDMV end!");
    return S_OK;
}

// Builds one record per chapter mark, or one for the whole playlist if it has no marks. Unlike the
// BDMV scan, finding no playlist at all is an error.
HRESULT CDiscnav::AnalyzeAVCHD() {
    DebugPrintLine("[BDMV Filter] CDiscnav::analyzeAVCHD start!");
    FreeTable();
    std::vector<uint16_t> numbers;
    HRESULT hr = ListPlaylists(kAvchdNameLength, &numbers);
    if (FAILED(hr)) return hr;
    DebugPrintLine("[BDMV Filter] CDiscnav::analyzeAVCHD find %d playlist!",
                   static_cast<int>(numbers.size()));
    if (numbers.empty()) return BDMV_E_NO_PLAYLIST;
    for (uint16_t number : numbers) {
        hr = SetPlaylistInt(number, kNone, 1);
        if (FAILED(hr)) {
            DebugPrintLine("[BDMV Filter] CDiscnav::analyzeAVCHD init playlist error = 0x%08x!",
                           static_cast<unsigned>(hr));
            continue;
        }
        BDNAV_PlayListInfo info{};
        if (BDNAV_GetPlayListInfo(m_engine, &info) != 0) {
            DebugPrintLine("[BDMV Filter] CDiscnav::analyzeAVCHD get playlist error!");
            continue;
        }
        BDMVPlaylistInfo r{};
        PlayItem* first = nullptr;
        if (!FillStreamInfo(&r, &first)) {
            DebugPrintLine("[BDMV Filter] CDiscnav::analyzeAVCHD get first playitem error!");
            FreeRecord(&r);
            continue;
        }
        r.number = number;
        r.listed = 1;
        r.duration = info.duration;
        r.timeSearch = 1;
        r.mark = kNone;
        if (!info.marks) {
            // The record's heap blocks pass to the table here, so it is not freed.
            m_table.push_back(r);
            continue;
        }
        for (uint16_t k = 0; k < info.marks; ++k) {
            // This copies the pointers too. Each chapter needs arrays of its own, or FreeTable
            // would free the same block several times; r only serves as the template and is freed
            // after the loop.
            BDMVPlaylistInfo c = r;
            c.audio = r.audioCount ? static_cast<BDMVAudioStreamInfo*>(
                                         std::malloc(r.audioCount * sizeof(BDMVAudioStreamInfo)))
                                   : nullptr;
            c.graphicsLanguages = r.graphicsCount
                                      ? static_cast<char(*)[3]>(std::malloc(r.graphicsCount * 3))
                                      : nullptr;
            if (c.audio) std::memcpy(c.audio, r.audio, r.audioCount * sizeof(BDMVAudioStreamInfo));
            if (c.graphicsLanguages)
                std::memcpy(c.graphicsLanguages, r.graphicsLanguages, r.graphicsCount * 3);
            c.audioCount = c.audio ? r.audioCount : 0;
            c.graphicsCount = c.graphicsLanguages ? r.graphicsCount : 0;
            BDNAV_TimeInfo mark{}, next{};
            BDNAV_GetMarkInfo(m_engine, kMarkAny, k, &mark);
            c.mark = k;
            c.markTime = mark.markTime;
            // A chapter lasts until the next mark, and the last one until the playlist ends. Marks
            // at 0, 450000 and 1350000 in a playlist of 1800000 ticks give 450000, 900000 and
            // 450000, that is 10, 20 and 10 s.
            if (k + 1 < info.marks && BDNAV_GetMarkInfo(m_engine, kMarkAny, k + 1, &next) == 0)
                c.duration = next.markTime - mark.markTime;
            else
                c.duration = info.duration - mark.markTime;
            BDNAV_PlayListMeta meta{};
            BDNAV_GetPlayListMeta(m_engine, k, &meta);
            c.name = static_cast<char*>(std::calloc(1, kNameBlock));
            if (c.name) std::memcpy(c.name, meta.bytes + 13, kNameBlock);
            c.recorded = BdRecordingTime(meta.bytes);
            uint32_t code = 0;
            std::memcpy(&code, meta.bytes + 8, 4);
            // All bits set means that the chapter has no time code.
            c.hasTimecode = code != 0xFFFFFFFF;
            if (c.hasTimecode) {
                uint8_t h = 0, m = 0, sec = 0;
                uint16_t ms = 0;  // the record's fields are packed: no pointers into it
                ConvertTimecode(static_cast<int32_t>(code), FrameRateOfCode(c.frameRate), &h, &m,
                                &sec, &ms);
                c.hours = h;
                c.minutes = m;
                c.seconds = sec;
                c.milliseconds = ms;
            }
            m_table.push_back(c);
        }
        FreeRecord(&r);
    }
    DebugPrintLine("[BDMV Filter] CDiscnav::analyzeAVCHD end!");
    return S_OK;
}
