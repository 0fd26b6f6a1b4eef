// Seeking: a position on the playlist's (or the playlist list's) time line
// becomes an engine time search, a segment base and a stop limit.
#include "bdsplitter/debug_print.h"
#include "discnav.h"

namespace {

// Turns a seek request into an engine time search plus the segment and stop values that go with
// it. The position is mapped to a playlist, through the list when one is active, then shifted by
// the chapter's start mark; after a successful search the pins get their segment and the stream is
// flushed. Positions come in as 100 ns units, playlist durations are 45 kHz ticks and the stream
// values are 90 kHz.
const char* const kSeekNames[] = {"",
                                  "SEEKING_TIME",
                                  "SEEKING_MARK",
                                  "SEEKING_CHAPTER",
                                  "SEEKING_LINKPOINT",
                                  "SEEKING_PLAYITEM",
                                  "SEEKING_RESUME",
                                  "SEEKING_TIME_BS",
                                  "SEEKING_MARK_BS",
                                  "SEEKING_CHAPTER_BS",
                                  "SEEKING_LINKPOINT_BS",
                                  "SEEKING_PLAYITEM_BS"};

constexpr REFERENCE_TIME kStopMargin = 20000000;  // 2 s

// 45 ticks make 1 ms, which is 10000 units, so 45000 ticks give 10000000.
REFERENCE_TIME To100ns(uint64_t ticks45) {
    return static_cast<REFERENCE_TIME>(ticks45) * 10000 / 45;
}

}  // namespace

// Both times are read once and not written back; a null stopPtr counts as -1, no stop. Kinds other
// than SEEK_ABSOLUTE do not succeed.
HRESULT CDiscnav::SeekTo(int kind, REFERENCE_TIME* current, REFERENCE_TIME* stopPtr) {
    DebugPrintLine("[BDMV Filter] CDiscnav::SeekTo start!");
    if (!current) return E_FAIL;
    const REFERENCE_TIME start = *current;
    const REFERENCE_TIME stop = stopPtr ? *stopPtr : -1;
    DebugPrintLine("[BDMV Filter] SeekTo type = %s, time = %lld, stop = %lld",
                   kind >= 0 && kind <= 11 ? kSeekNames[kind] : "", static_cast<long long>(start),
                   static_cast<long long>(stop));
    CAutoLock lock(&m_engineLock);
    HRESULT hr = E_FAIL;
    REFERENCE_TIME local = 0, pinStop = stop;
    int64_t offset = 0;
    if (m_listMode && !m_list.empty()) {
        uint64_t total = 0;
        for (const BDMVPlaylistSel& e : m_list)
            if (const BDMVPlaylistInfo* r = FindRecord(e.number, e.mark)) total += r->duration;
        int64_t s45 = start * 45 / 10000;
        // The loop below needs an entry that ends after the position, so the exact end of the list
        // becomes its last tick.
        if (static_cast<uint64_t>(s45) == total) s45 = static_cast<int64_t>(total) - 1;
        uint64_t before = 0;
        int target = -1;
        const BDMVPlaylistInfo* record = nullptr;
        for (size_t i = 0; i < m_list.size(); ++i) {
            const BDMVPlaylistInfo* r = FindRecord(m_list[i].number, m_list[i].mark);
            const uint64_t d = r ? r->duration : 0;
            if (s45 >= 0 && before + d > static_cast<uint64_t>(s45)) {
                target = static_cast<int>(i);
                record = r;
                break;
            }
            before += d;
        }
        // No entry holds a negative position or one past the end.
        if (target < 0) return E_NOTIMPL;
        local = To100ns(static_cast<uint64_t>(s45) - before);
        offset = 2 * static_cast<int64_t>(before);
        const REFERENCE_TIME end = To100ns(before + record->duration);
        // The pins' segment ends with this entry at the latest, while m_stopLimit is worked out
        // from the unclipped stop.
        pinStop = stop != -1 && stop < end ? stop : end;
        const BDMVPlaylistSel& e = m_list[target];
        if (FAILED(SetPlaylistInt(e.number, e.mark, 0))) return E_FAIL;
        ChangePA(e.audio);
        ChangePG(e.graphics);
        // A chapter's time line starts at its mark but the engine searches in playlist time, so
        // the mark is added here and taken off the offset, doubled from 45 to 90 kHz.
        if (record->mark != 0xFFFF) {
            local += To100ns(record->markTime);
            offset -= 2 * static_cast<int64_t>(record->markTime);
        }
        m_listIndex = static_cast<uint32_t>(target);
        m_timelineOffset = offset;
    } else {
        const BDMVPlaylistInfo* record =
            m_current >= 0 && static_cast<size_t>(m_current) < m_table.size() ? &m_table[m_current]
                                                                              : nullptr;
        const REFERENCE_TIME d = record ? To100ns(record->duration) : 0;
        // The exact end steps back by one unit to stay inside the playlist.
        local = start == d ? start - 1 : start;
        m_listIndex = 0;
        m_timelineOffset = 0;
        if (record && record->mark != 0xFFFF) {
            local += To100ns(record->markTime);
            m_timelineOffset = -2 * static_cast<int64_t>(record->markTime);
        }
    }
    if (kind == SEEK_ABSOLUTE) {
        hr = BDMVTimeSearch(&local, nullptr);
        if (FAILED(hr)) {
            DebugPrintLine("[BDMV Filter] SeekTo return 0x%x", static_cast<unsigned>(hr));
        } else {
            m_seekBasePts = start * 90 / 10000;
            // Data may run 2 s past the stop: 8 s gives (80000000 + 20000000) * 90 / 10000 =
            // 900000, which is 10 s.
            m_stopLimit = stop == -1 ? -1 : (stop + kStopMargin) * 90 / 10000;
            for (int i = 0; i < kPinSlots; ++i) {
                CSplitterOutputPin* pin = Slot(static_cast<PinSlot>(i));
                if (!pin) continue;
                CSplitterPinSeeking* seeking = pin->Seeking();
                seeking->SetSegment(start, pinStop == -1 ? seeking->Duration() : pinStop);
            }
            BeginFlush();
            EndFlush();
            m_halt = 0;
            m_newSegment = 1;
            m_flushRequest = 1;
            m_playlistJustSet = 1;
        }
    }
    DebugPrintLine("[BDMV Filter] SeekTo END!");
    return hr;
}
