// The navigation control interface: opening a disc, the playlist table's
// readers, playlist and stream choice, and the playlist start they share.
#include <algorithm>
#include <cstdio>
#include <new>
#include <cstdlib>
#include <cstring>

#include "bdsplitter/debug_print.h"
#include "discnav.h"

namespace {

// Carries the application's disc, playlist and stream commands to the navigation engine and keeps
// the filter's playback state in step. InitBDMV opens the engine and has the playlist table built;
// the readers and both playlist setters work from that table. SetPlaylist and SetPlaylistByTimes
// check the choice, open it through SetPlaylistInt, set the pins' durations and then seek to the
// start. Most methods hold m_engineLock, and they call each other while holding it, so it has to
// be a lock that the same thread can take again.
constexpr uint16_t kNone = 0xFFFF;
// Turns audio or graphics off, whereas kNone leaves the choice of stream open.
constexpr uint16_t kOff = 0xFFFE;
// ChangePG hands this to the engine for kNone and for kOff alike; the two differ in m_graphicsOn.
constexpr uint16_t kNoGraphics = 0xFFF;
// The engine's answer when the requested stream is the current one; ChangePA and ChangePG count it
// as success.
constexpr uint32_t kAlreadySelected = 0x80000107u;
// Size in characters with the closing zero. TrimRoot and Append bound their writes by it, so a
// buffer passed to them must be at least this long.
constexpr size_t kPathChars = 1024;

int DoNothing() { return 0; }

bool Blank(WCHAR c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Trims the root as InitBDMV takes it: leading blanks and tabs, at most
// 1023 characters, trailing blanks and line ends, then one separator.
void TrimRoot(const WCHAR* in, WCHAR* out) {
    while (*in == u' ' || *in == u'\t') ++in;
    size_t n = 0;
    // Stops one short of the buffer to leave room for the closing zero. Blanks at the end are cut
    // before the separator, so "/disc/ " first becomes "/disc/" and then "/disc".
    while (in[n] && n < kPathChars - 1) {
        out[n] = in[n];
        ++n;
    }
    out[n] = 0;
    while (n && Blank(out[n - 1])) out[--n] = 0;
    if (n && (out[n - 1] == u'/' || out[n - 1] == u'\\')) out[--n] = 0;
}

// The length in n carries over from call to call, so pieces can be joined in turn. Text that does
// not fit is cut, and the result is zero-terminated either way.
void Append(WCHAR* out, size_t* n, const char16_t* text) {
    while (*text && *n < kPathChars - 1) out[(*n)++] = *text++;
    out[*n] = 0;
}

}  // namespace

STDMETHODIMP CDiscnav::InitBDMV(const WCHAR* root) {
    // The former disc is closed before the root is checked, so a call with a null root still
    // closes it.
    CloseBDMV();
    if (!root) return E_POINTER;
    TrimRoot(root, m_root);
    size_t n = 0;
    Append(m_playlistFolder, &n, m_root);
    Append(m_playlistFolder, &n, u"/BDMV/PLAYLIST");
    DebugPrintLine("[BDMV Filter] CDiscnav::InitBDMV Playlist folder = %ls",
                   reinterpret_cast<const wchar_t*>(m_playlistFolder));
    BDNAV_CreateParams params{m_root, 0, 0, 0};
    // The unit hooks do nothing and answer 0.
    params.fileUser = reinterpret_cast<uintptr_t>(&DoNothing);
    params.notify = reinterpret_cast<uintptr_t>(&DoNothing);
    CAutoLock lock(&m_engineLock);
    m_engine = BDNAV_Create(&params);
    if (!m_engine) return E_FAIL;
    // The request is used up by one open: m_coreOnly is cleared whatever the coding is, and the
    // engine is told only when m_audio holds coding 0x81 or 0x83.
    if (m_coreOnly == 1) {
        m_coreOnly = 0;
        if (m_audio.coding == 0x81 || m_audio.coding == 0x83) BDNAV_SetLosslessAudio(m_engine, 1);
    }
    // This flag steers much of what follows: how the table is built, which playlist is the default
    // and whether marks count.
    m_avchd = BDNAV_IsAVCHD(m_engine);
    return m_avchd ? AnalyzeAVCHD() : AnalyzeBDMV();
}

STDMETHODIMP CDiscnav::CloseBDMV() {
    CAutoLock lock(&m_engineLock);
    // Without an engine there is nothing to do, so closing twice is harmless and InitBDMV can call
    // this first.
    if (m_engine) {
        BDNAV_Close(m_engine);
        m_current = -1;
        m_engine = nullptr;
    }
    return S_OK;
}

STDMETHODIMP CDiscnav::GetPlaylistCount(uint16_t* count) {
    if (!count) return S_OK;
    CAutoLock lock(&m_engineLock);
    uint16_t n = 0;
    // GetPlaylists skips the same unlisted records, so this count is the number of records its
    // array must have room for.
    for (const BDMVPlaylistInfo& r : m_table)
        if (r.listed) ++n;
    *count = n;
    return S_OK;
}

STDMETHODIMP CDiscnav::GetPlaylists(BDMVPlaylistInfo* array) {
    if (!array) return S_OK;
    CAutoLock lock(&m_engineLock);
    for (const BDMVPlaylistInfo& r : m_table) {
        if (!r.listed) continue;
        BDMVPlaylistInfo copy = r;
        // Table durations are in 45 kHz ticks and the caller gets whole seconds, rounded down:
        // 4500000 ticks become 100.
        copy.duration = r.duration / 45000;
        // These point at the filter's own memory, so they are cleared in the copy; GetPlaylistInfo
        // copies the contents into the caller's buffers.
        copy.audio = nullptr;
        copy.graphicsLanguages = nullptr;
        copy.name = nullptr;
        std::memcpy(array++, &copy, sizeof copy);
    }
    return S_OK;
}

// The caller fills in the playlist number, the buffers and how many entries each buffer holds. A
// null buffer is skipped.
STDMETHODIMP CDiscnav::GetPlaylistInfo(BDMVPlaylistInfo* record) {
    if (!record) return E_FAIL;
    CAutoLock lock(&m_engineLock);
    const BDMVPlaylistInfo* found = nullptr;
    for (const BDMVPlaylistInfo& r : m_table)
        if (r.number == record->number) {
            found = &r;
            break;
        }
    if (!found) return E_FAIL;
    // The smaller count limits the copy: with room for 2 streams and 5 in the table, 2 are copied.
    // The count in the caller's record is not changed.
    const size_t audio = std::min<size_t>(record->audioCount, found->audioCount);
    if (record->audio && found->audio)
        std::memcpy(record->audio, found->audio, audio * sizeof(BDMVAudioStreamInfo));
    const size_t graphics = std::min<size_t>(record->graphicsCount, found->graphicsCount);
    if (record->graphicsLanguages && found->graphicsLanguages)
        std::memcpy(record->graphicsLanguages, found->graphicsLanguages, graphics * 3);
    if (m_avchd && record->name && found->name) std::memcpy(record->name, found->name, 25);
    return S_OK;
}

STDMETHODIMP CDiscnav::GetCurrentPlaylist(uint16_t* number) {
    if (number) *number = static_cast<uint16_t>(m_mainPlaylist);
    return S_OK;
}

STDMETHODIMP CDiscnav::SelectPlaylist(uint16_t number) { return SetPlaylist(number, kNone); }

// An AVCHD disc defaults to the first record of the table, or kNone when the table is empty, which
// the callers turn into an invalid selection.
uint16_t CDiscnav::DefaultPlaylist() const {
    if (!m_avchd) return static_cast<uint16_t>(m_mainPlaylist);
    return m_table.empty() ? kNone : m_table.front().number;
}

// Returns E_FAIL so that callers can report the event and leave in one statement.
HRESULT CDiscnav::NotifyInvalidSelection() {
    NotifyEvent(EC_BDMV_INVALID_SELECTION, 0, 0);
    return E_FAIL;
}

// With kNone as mark the first record of that playlist number is taken. The pointer leads into
// m_table and holds only while the table is unchanged.
const BDMVPlaylistInfo* CDiscnav::FindRecord(uint16_t number, uint16_t mark) const {
    for (const BDMVPlaylistInfo& r : m_table)
        if (r.number == number && (mark == kNone || r.mark == mark)) return &r;
    return nullptr;
}

void CDiscnav::SetPinPositions(REFERENCE_TIME duration) {
    for (int i = 0; i < kPinSlots; ++i) {
        CSplitterOutputPin* pin = Slot(static_cast<PinSlot>(i));
        if (!pin) continue;
        CSplitterPinSeeking* seeking = pin->Seeking();
        // A duration of -1 means unknown; the stop position then comes from the pin's present
        // duration, read before SetDuration is given the -1.
        REFERENCE_TIME stop = duration == -1 ? seeking->Duration() : duration;
        seeking->SetSegment(0, stop);
        seeking->SetDuration(duration);
    }
}

STDMETHODIMP CDiscnav::SetPlaylist(uint16_t number, uint16_t mark) {
    DebugPrintLine("[BDMV Filter] CDiscnav::SetPlaylist start!");
    CAutoLock lock(&m_engineLock);
    m_list.clear();
    // The default is looked up before the second test for kNone, because it can itself be kNone.
    if (number == kNone) number = DefaultPlaylist();
    if (!m_avchd) mark = kNone;
    if (number == kNone) return NotifyInvalidSelection();
    m_listMode = 0;
    m_timelineOffset = 0;
    m_listIndex = 0;
    HRESULT hr = SetPlaylistInt(number, mark, 0);
    if (FAILED(hr)) return hr;
    m_seekBasePts = 0;
    m_stopLimit = -1;
    m_noDataYet = 1;
    const BDMVPlaylistInfo* record = FindRecord(number, mark);
    // Converts 45 kHz ticks to units of 100 ns: 45000 ticks * 10000 / 45 = 10000000, one second.
    // Multiplying first keeps the precision.
    SetPinPositions(record ? static_cast<REFERENCE_TIME>(record->duration) * 10000 / 45 : -1);
    REFERENCE_TIME start = 0, stop = -1;
    SeekTo(SEEK_ABSOLUTE, &start, &stop);
    m_playlistJustSet = 1;
    return S_OK;
}

STDMETHODIMP CDiscnav::SetPlaylistByTimes(uint32_t count, BDMVPlaylistSel* entries) {
    CAutoLock lock(&m_engineLock);
    m_list.clear();
    if (count && !entries) return E_POINTER;
    // A list that cannot be copied is not used.
    try {
        m_list.assign(entries, entries + count);
    } catch (const std::bad_alloc&) {
        m_list.clear();
        return E_OUTOFMEMORY;
    }
    m_listMode = 1;
    m_timelineOffset = 0;
    m_listIndex = 0;
    BeginFlush();
    EndFlush();
    uint64_t total = 0;
    // The whole list is checked before its first playlist is opened, so a bad entry further down
    // is reported at once and not in the middle of playback.
    for (BDMVPlaylistSel& e : m_list) {
        if (e.number == kNone) e.number = DefaultPlaylist();
        if (!m_avchd) e.mark = kNone;
        const BDMVPlaylistInfo* r = e.number == kNone ? nullptr : FindRecord(e.number, e.mark);
        if (!r) return NotifyInvalidSelection();
        // Stream numbers count from 1. With two audio streams 1, 2, kNone and kOff pass, while 0
        // and 3 are refused.
        if (e.audio != kNone && e.audio != kOff && (e.audio == 0 || e.audio > r->audioCount))
            return NotifyInvalidSelection();
        if (e.graphics != kNone && e.graphics != kOff &&
            (e.graphics == 0 || e.graphics > r->graphicsCount))
            return NotifyInvalidSelection();
        total += r->duration;
    }
    // A count of 0 passes the earlier pointer check even with null entries and is turned away
    // here.
    if (m_list.empty()) return NotifyInvalidSelection();
    HRESULT hr = SetPlaylistInt(m_list[0].number, m_list[0].mark, 0);
    if (FAILED(hr)) return hr;
    // These have to follow SetPlaylistInt, which makes its own stream choice and would overwrite
    // the entry's.
    ChangePA(m_list[0].audio);
    ChangePG(m_list[0].graphics);
    m_noDataYet = 1;
    m_seekBasePts = 0;
    m_stopLimit = -1;
    // The pins get the length of all entries together, so the list appears as one timeline.
    SetPinPositions(static_cast<REFERENCE_TIME>(total) * 10000 / 45);
    REFERENCE_TIME start = 0, stop = -1;
    SeekTo(SEEK_ABSOLUTE, &start, &stop);
    m_playlistJustSet = 1;
    return S_OK;
}

STDMETHODIMP CDiscnav::BDMVTimeSearch(REFERENCE_TIME* time, REFERENCE_TIME*) {
    DebugPrintLine("[BDMV Filter] CDiscnav::BDMVTimeSearch start!");
    const REFERENCE_TIME t = time ? *time : 0;
    // From 100 ns units to 45 kHz ticks, rounded down: 10000000 becomes 45000. A null time
    // searches to the start.
    int64_t ticks = t * 45 / 10000;
    CAutoLock lock(&m_engineLock);
    uint32_t r = m_engine ? BDNAV_TimeSearch(m_engine, &ticks) : kBdnavFail;
    DebugPrintLine("[BDMV Filter] BDMVTimeSearch time=%lld", static_cast<long long>(t));
    DebugPrintLine("[BDMV Filter] CDiscnav::BDMVTimeSearch end!");
    return r == 0 ? S_OK : E_FAIL;
}

STDMETHODIMP CDiscnav::ChangePA(uint16_t number) {
    DebugPrintLine("[BDMV Filter] CDiscnav::ChangePA start!");
    CAutoLock lock(&m_engineLock);
    // kNone and kOff send the engine the same 0xFF; turning audio off is recorded in m_audioOn
    // alone.
    uint8_t stream = number == kNone || number == kOff ? 0xFF : static_cast<uint8_t>(number);
    m_audioOn = number == kOff ? 0 : 1;
    uint32_t r = m_engine ? BDNAV_ChangePA(m_engine, &stream, 0, 0) : kBdnavFail;
    DebugPrintLine("[BDMV Filter] CDiscnav::ChangePA end!");
    return r == 0 || r == kAlreadySelected ? S_OK : E_FAIL;
}

STDMETHODIMP CDiscnav::ChangePG(uint16_t number) {
    DebugPrintLine("[BDMV Filter] CDiscnav::ChangePG start!");
    CAutoLock lock(&m_engineLock);
    uint16_t stream = kNoGraphics;
    if (number == kOff) {
        m_graphicsOn = 0;
    } else if (number == kNone) {
        m_graphicsOn = 1;
    } else if (number == kNoGraphics || (number >= 1 && number <= 255)) {
        m_graphicsOn = 1;
        stream = number;
    } else {
        // Numbers such as 0 or 256 are refused without asking the engine, but graphics are
        // switched on all the same.
        m_graphicsOn = 1;
        return E_FAIL;
    }
    uint32_t mode = 0;
    uint32_t r = m_engine ? BDNAV_ChangePG(m_engine, &stream, &mode) : kBdnavFail;
    DebugPrintLine("[BDMV Filter] CDiscnav::ChangePG end!");
    return r == 0 || r == kAlreadySelected ? S_OK : E_FAIL;
}

STDMETHODIMP CDiscnav::GetTimes(REFERENCE_TIME* runTime, REFERENCE_TIME* firstPts) {
    CAutoLock lock(&m_engineLock);
    // Until m_ptsOrigin has left -1 there are no times to report, and the outputs stay untouched.
    if (!runTime || !firstPts || m_ptsOrigin == -1) return E_FAIL;
    *runTime = m_runTime;
    *firstPts = m_firstPts;
    return S_OK;
}

STDMETHODIMP CDiscnav::GetPosition(REFERENCE_TIME* position) {
    CSplitterOutputPin* video = Slot(SLOT_VIDEO);
    if (!position || !video || !video->IsConnected()) return E_FAIL;
    *position = m_lastTime[0];
    return S_OK;
}

STDMETHODIMP CDiscnav::GetState(uint32_t* state) {
    if (!state) return E_FAIL;
    *state = static_cast<uint32_t>(m_starved.load());
    return S_OK;
}

STDMETHODIMP CDiscnav::SetCallback(BDMVCallback function, uintptr_t context, uintptr_t parameter) {
    if (!function || !context) return E_FAIL;
    CAutoLock lock(&m_engineLock);
    // The three values are replaced together under the lock, so code that holds it sees a matching
    // set. Null is refused for the function and the context, so a callback can be replaced here
    // but not removed.
    m_callback = function;
    m_callbackContext = context;
    m_callbackParameter = parameter;
    return S_OK;
}

STDMETHODIMP CDiscnav::IsAVCHD(int32_t* flag) {
    if (!flag || !m_engine) return E_FAIL;
    CAutoLock lock(&m_engineLock);
    *flag = BDNAV_IsAVCHD(m_engine);
    return S_OK;
}

// With openOnly the playlist is opened and positioned, but the stream choice, the announced
// attributes and m_current stay as they are.
HRESULT CDiscnav::SetPlaylistInt(uint16_t number, uint16_t mark, int openOnly) {
    DebugPrintLine("[BDMV Filter] CDiscnav::SetPlaylistInt start!");
    CAutoLock lock(&m_engineLock);
    if (!m_engine || BDNAV_OpenPlayList(m_engine, number) != 0) return E_FAIL;
    // Normal speed comes first because the engine refuses stream requests at other rates, and
    // ChangePA and ChangePG follow below.
    BDNAV_SetRate(m_engine, 1.0, 0);
    uint32_t r;
    int64_t time = 0;
    if (m_avchd && mark != kNone)
        r = BDNAV_PlayMK(m_engine, kMarkAny, mark, &time);
    else
        r = BDNAV_TimeSearch(m_engine, &time);
    if (openOnly) return r == 0 ? S_OK : E_FAIL;
    if (r != 0) {
        DebugPrintLine("[BDMV Filter] CDiscnav::SetPlaylistInt error!");
        return E_FAIL;
    }
    // Chooses the first audio stream, the one whose attributes are announced from audio[0] below.
    ChangePA(1);
    ChangePG(kNone);
    uint8_t aspect = 0, caption = 0;
    // Of these two the caption is used; the aspect and the other video attributes come from the
    // table record.
    BDNAV_GetVideoAttr(m_engine, &aspect, &caption);
    const BDMVPlaylistInfo* record = FindRecord(number, mark);
    if (!record) return E_FAIL;
    BdVideoAttr attr{};
    attr.coding = record->videoCoding;
    attr.frameRate = record->frameRate;
    attr.format = record->videoFormat;
    attr.aspect = record->aspect;
    attr.size = BdPictureSize(attr.format);
    attr.caption = caption;
    // The comparison needs the former attributes, so m_video is not replaced until the new ones
    // have been applied.
    attr.aspectChanged = attr.aspect != m_video.aspect;
    attr.changed = attr.aspectChanged || attr.coding != m_video.coding ||
                   attr.format != m_video.format || attr.size != m_video.size ||
                   attr.frameRate != m_video.frameRate;
    ApplyVideoAttributes(attr);
    // A playlist without audio leaves m_audio at the attributes of the one before.
    if (record->audioCount && record->audio) {
        BdAudioAttr audio{record->audio[0].codingType, record->audio[0].samplingFrequency,
                          record->audio[0].presentationType, 0};
        std::memcpy(&audio.language, record->audio[0].language, 3);
        ApplyAudioAttributes(audio);
        m_audio = audio;
    }
    m_video = attr;
    // The record lies inside m_table, so the distance from its start is the record's index.
    m_current = static_cast<int32_t>(record - m_table.data());
    m_newSegment = 1;
    DebugPrintLine("[BDMV Filter] CDiscnav::SetPlaylistInt suc!");
    return S_OK;
}
