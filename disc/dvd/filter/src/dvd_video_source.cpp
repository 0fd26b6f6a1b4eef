// Construction, the control interface and title selection.
#include "dvd_video_source.h"

#include <cstring>

#include "dvdnavbase/puller.h"

namespace {

const AMOVIESETUP_MEDIATYPE kVideoTypes[] = {
    {&MEDIATYPE_DVD_ENCRYPTED_PACK, &MEDIASUBTYPE_MPEG2_VIDEO}};
const AMOVIESETUP_MEDIATYPE kAudioTypes[] = {
    {&MEDIATYPE_DVD_ENCRYPTED_PACK, &MEDIASUBTYPE_DOLBY_AC3},
    {&MEDIATYPE_DVD_ENCRYPTED_PACK, &MEDIASUBTYPE_MPEG2_AUDIO},
    {&MEDIATYPE_DVD_ENCRYPTED_PACK, &MEDIASUBTYPE_DVD_LPCM_AUDIO},
    {&MEDIATYPE_DVD_ENCRYPTED_PACK, &MEDIASUBTYPE_DTS},
    {&MEDIATYPE_DVD_ENCRYPTED_PACK, &MEDIASUBTYPE_SDDS}};
const AMOVIESETUP_MEDIATYPE kSubpictureTypes[] = {
    {&MEDIATYPE_DvdSubpicture, &MEDIASUBTYPE_DvdSubpicture},
    {&MEDIATYPE_DVD_ENCRYPTED_PACK, &MEDIASUBTYPE_DVD_SUBPICTURE}};
// The number before each type table must match that table's length.
const AMOVIESETUP_PIN kPins[] = {
    {u"Video Output", FALSE, TRUE, TRUE, FALSE, &GUID_NULL, nullptr, 1, kVideoTypes},
    {u"Audio Output", FALSE, TRUE, TRUE, FALSE, &GUID_NULL, nullptr, 5, kAudioTypes},
    {u"Subtitle Output", FALSE, TRUE, TRUE, FALSE, &GUID_NULL, nullptr, 2, kSubpictureTypes},
};

// Turns the interface's negative choices into byte codes: -1 becomes 255, -2 becomes 254 and -3
// becomes 253, the values CorrectChoices tests for.
uint8_t Low(int32_t v) { return static_cast<uint8_t>(v & 0xFF); }

}  // namespace

// A const at namespace scope is private to its source file by default; extern makes it visible to
// the others.
extern const AMOVIESETUP_FILTER g_DvdVideoSourceSetup = {&CLSID_DvdVideoSource, kDvdVideoSourceName,
                                                         0x600000, 3, kPins};

// The nothrow form returns null when memory runs out, reported through `phr`. A failure inside the
// constructor is reported there as well, with the object still returned.
CUnknown* WINAPI CDvdVideoSource::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
    auto* filter = new (std::nothrow) CDvdVideoSource(outer, phr);
    if (!filter) *phr = E_OUTOFMEMORY;
    return filter;
}

CDvdVideoSource::CDvdVideoSource(LPUNKNOWN outer, HRESULT* phr) : CBaseNavFilter(outer, phr) {
    DvdLog("[DVDSourceFilter] CDvdVideoSource::CDvdVideoSource start");
    if (FAILED(CreatePins()) && phr) *phr = E_FAIL;
    DvdLog("[DVDSourceFilter] CDvdVideoSource::CDvdVideoSource end");
}

CDvdVideoSource::~CDvdVideoSource() {
    DvdLog("[DVDSourceFilter] CDvdVideoSource::~CDvdVideoSource");
    // The pull thread calls this object's operations: stop it first.
    RemoveAllPins();
    if (m_puller) {
        CAutoLock lock(&m_puller->m_AccessLock);
        m_puller->Stop();
    }
    // Freed last, since ProcessSample reads from the context on the pull thread.
    DVMC_Free(m_context);
}

// Adds the three pins with one hook record, whose last field hands this filter to PreDeliver. The
// pins offer general types at first. SelectTitleInt later replaces those of video and audio, while
// the subtitle pin keeps the one set here.
HRESULT CDvdVideoSource::CreatePins() {
    NavHookRecord hooks{&CDvdVideoSource::PreDeliver, nullptr, 0, this};
    m_video = AddPin(u"Video", hooks);
    m_audio = AddPin(u"Audio", hooks);
    m_subtitle = AddPin(u"Subtitle", hooks);
    if (!m_video || !m_audio || !m_subtitle) return E_FAIL;
    m_video->SetOfferedType(VideoType(false));
    m_audio->SetOfferedType(AudioType(false));
    CMediaType sub;
    sub.SetType(&MEDIATYPE_DvdSubpicture);
    sub.SetSubtype(&MEDIASUBTYPE_DvdSubpicture);
    sub.SetVariableSize();
    sub.SetFormatType(&FORMAT_MPEG2Video);
    sub.AllocFormatBuffer(sizeof(MPEG2VIDEOINFO));
    // The format block is not cleared when it is allocated, and the allocation can fail.
    if (sub.Format()) std::memset(sub.Format(), 0, sizeof(MPEG2VIDEOINFO));
    m_subtitle->SetOfferedType(sub);
    return S_OK;
}

STDMETHODIMP CDvdVideoSource::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IVQDVDVideoCtrl) return GetInterface(static_cast<IVQDVDVideoCtrl*>(this), ppv);
    return CBaseNavFilter::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CDvdVideoSource::GetState(DWORD, FILTER_STATE* state) {
    CheckPointer(state, E_POINTER);
    *state = m_State;
    if (m_State == State_Stopped) return S_OK;
    // While running or paused, an empty video or audio queue is reported as unable to cue. The
    // subtitle pin is not asked, as a title may go a long time without a sub-picture.
    return m_video->QueueIdle() || m_audio->QueueIdle() ? VFW_S_CANT_CUE : S_OK;
}

// Sends the event to the application and gives the caller its return value in one step.
HRESULT CDvdVideoSource::Fail(LONG event) {
    NotifyEvent(event, 0, 0);
    return E_FAIL;
}

// Replaces the open disc. The old context is freed before the new one is opened, so a failure
// leaves no disc open rather than the earlier one.
STDMETHODIMP CDvdVideoSource::SetDVDDirectory(LPCWSTR folder) {
    DvdLog("[DVDSourceFilter] CDvdVideoSource::SetDVDDirectory start");
    if (!folder) return E_INVALIDARG;
    CAutoLock lock(&m_receiveLock);
    DVMC_Free(m_context);
    m_context = DVMC_Init(folder);
    // Makes Reposition refuse to seek until a title of the new disc has been selected.
    m_titleSelected = false;
    if (!m_context) {
        DvdLog("[DVDSourceFilter] CDvdVideoSource::SetDVDDirectory DVMC_Init failed");
        return Fail(DVD_EVENT_INIT_FAILED);
    }
    if (!DVMC_Load(m_context)) {
        DVMC_Free(m_context);
        // The other methods test the pointer to see whether a disc is open, and the next call
        // would otherwise free the context twice.
        m_context = nullptr;
        DvdLog("[DVDSourceFilter] CDvdVideoSource::SetDVDDirectory DVMC_Load failed");
        return Fail(DVD_EVENT_LOAD_FAILED);
    }
    m_context->recommendedTitle = DVMC_GetRecommendedTitle(m_context);
    if (m_context->titles.empty()) return Fail(DVD_EVENT_NO_TITLE);
    DvdLog("[DVDSourceFilter] CDvdVideoSource::SetDVDDirectory suc");
    return S_OK;
}

// Brings the choices into the title's range, in place. False means the title itself does not
// exist; choices that do not fit are replaced, not refused. An angle or audio number out of range
// becomes 0, so audio 5 in a title with two streams selects stream 0. With no audio streams it
// becomes 255, which stands for none.
bool CDvdVideoSource::CorrectChoices(int32_t title, uint8_t* angle, uint8_t* audio,
                                     uint8_t* subpicture, bool logMissingSubpicture) {
    if (title < 0 || static_cast<size_t>(title) >= m_context->titles.size()) return false;
    const DvmcTitle& t = m_context->titles[title];
    if (*angle == 255 || *angle >= t.angleCount) *angle = 0;
    if (t.audioCount) {
        if (*audio == 255 || *audio >= t.audioCount) {
            DvdLog(
                "[DVDSourceFilter] CDvdVideoSource::SelectTitle AudioId(%d, %d) error, reset to 0",
                *audio, t.audioCount);
            *audio = 0;
        }
    } else if (*audio != 255) {
        DvdLog("[DVDSourceFilter] CDvdVideoSource::SelectTitle AudioId(%d, %d) error, reset to -1",
               *audio, t.audioCount);
        *audio = 255;
    }
    uint8_t sub = *subpicture;
    if (t.subpictureCount) {
        // 254 asks for the first sub-picture stream and 253 for none.
        if (sub == 254) {
            *subpicture = 0;
        } else if (sub == 253) {
            *subpicture = 255;
        } else if (sub >= t.subpictureCount) {
            DvdLog(
                "[DVDSourceFilter] CDvdVideoSource::SelectTitle SubtitleId(%d, %d) error, "
                "reset to 0",
                sub, t.subpictureCount);
            *subpicture = 255;
        }
    } else {
        if (logMissingSubpicture && sub != 254 && sub != 253)
            DvdLog(
                "[DVDSourceFilter] CDvdVideoSource::SelectTitle SubtitleId(%d, %d) error, reset "
                "to -1",
                sub, t.subpictureCount);
        *subpicture = 255;
    }
    return true;
}

// Puts the time line at the start of the selected title. It reads m_title, so it must run after
// SelectTitleInt. In list mode m_title is the first entry, so the segment ends with that entry. A
// value of -1 stands for no stop, or for a reference not yet known.
void CDvdVideoSource::ResetPositions() {
    m_segStart = 0;
    m_segStop = REFERENCE_TIME(m_title.durationMs) * 10000;
    m_seekStart = 0;
    m_requestedStop = -1;
    m_stopPts = -1;
    m_newTitle = 1;
    m_basePts = -1;
    // Nothing has been read from the new title, so PrepareStreaming can start without a seek.
    m_rewind = false;
}

void CDvdVideoSource::SetPinDurations(REFERENCE_TIME duration) {
    for (CNavOutputPin* pin : {m_video, m_audio, m_subtitle}) pin->Seeking()->SetDuration(duration);
}

// Selects a single title and leaves list mode. The choices are checked before the flush, so a
// title number that does not exist does not disturb the samples already queued.
STDMETHODIMP CDvdVideoSource::SelectTitle(int32_t title, int32_t angleIn, int32_t audioIn,
                                          int32_t subpictureIn) {
    DvdLog(
        "[DVDSourceFilter] CDvdVideoSource::SelectTitle, titleId(%d), angleId(%d), audioId(%d), "
        "subtitleId(%d)",
        title, angleIn, audioIn, subpictureIn);
    if (!m_context) return E_FAIL;
    {
        CAutoLock lock(&m_receiveLock);
        m_list.clear();
        m_listMode = 0;
        m_listOffset = 0;
        m_listIndex = 0;
    }
    // -1 asks for the recommended title. That can be -1 itself, and then the selection fails with
    // an event.
    if (title == -1) title = m_context->recommendedTitle;
    if (title == -1) return Fail(DVD_EVENT_SELECT_FAILED);
    uint8_t angle = Low(angleIn), audio = Low(audioIn), subpicture = Low(subpictureIn);
    if (!CorrectChoices(title, &angle, &audio, &subpicture, true)) return E_FAIL;
    // Drops what is still queued from the earlier title before the new one is selected.
    BeginFlush();
    EndFlush();
    CAutoLock lock(&m_receiveLock);
    if (FAILED(SelectTitleInt(title, angle, audio, subpicture))) return E_FAIL;
    // Milliseconds to units of 100 ns: a title of 90 minutes, 5,400,000 ms, gives 54,000,000,000.
    SetPinDurations(REFERENCE_TIME(m_title.durationMs) * 10000);
    ResetPositions();
    return S_OK;
}

// The common step behind SelectTitle, SelectTitleEx, a seek into another list entry and playing on
// to the next one. It changes neither the segment nor the list position; callers set those
// themselves.
HRESULT CDvdVideoSource::SelectTitleInt(int32_t title, uint8_t angle, uint8_t audio,
                                        uint8_t subpicture) {
    DvdLog(
        "[DVDSourceFilter] CDvdVideoSource::SelectTitleInt start, titleId(%d), angleId(%d), "
        "audioId(%d), subtitleId(%d)",
        title, angle, audio, subpicture);
    if (!DVMC_SelectTitle(title, m_context, angle, audio, subpicture)) {
        DvdLog("[DVDSourceFilter] CDvdVideoSource::SelectTitleInt failed");
        m_titleSelected = false;
        NotifyEvent(DVD_EVENT_SELECT_FAILED, 0, 0);
        return E_FAIL;
    }
    // The title and the audio position are stored before the types are built, because VideoType
    // and AudioType read them.
    m_title = m_context->titles[title];
    m_titleSelected = true;
    m_audioPos = audio;
    m_subpicturePos = subpicture;
    // Stamps of another title have their own origin, so the old reference is dropped.
    m_refPts = -1;
    m_pending = 0;
    m_video->SetOfferedType(VideoType(true));
    m_audio->SetOfferedType(AudioType(true));
    DvdLog("[DVDSourceFilter] CDvdVideoSource::SelectTitleInt suc");
    return S_OK;
}

// Adds up the first `entries` titles of the list. ListDuration(i) is therefore the time at which
// entry i starts, and the list's size gives the total.
REFERENCE_TIME CDvdVideoSource::ListDuration(size_t entries) {
    REFERENCE_TIME sum = 0;
    for (size_t i = 0; i < entries && i < m_list.size(); ++i)
        sum += REFERENCE_TIME(m_context->titles[m_list[i].title].durationMs) * 10000;
    return sum;
}

// Selects several titles to be played as one time line. The entries are checked before the list is
// stored, so an invalid one leaves the list empty and list mode off. Corrected choices are written
// back into the caller's array.
STDMETHODIMP CDvdVideoSource::SelectTitleEx(int32_t count, DvdTitleSelection* selections) {
    if (!m_context) return E_FAIL;
    if (count <= 0 || !selections) return E_INVALIDARG;
    {
        CAutoLock lock(&m_receiveLock);
        m_list.clear();
        m_listMode = 0;
    }
    BeginFlush();
    EndFlush();
    for (int32_t i = 0; i < count; ++i) {
        DvdTitleSelection& s = selections[i];
        if (!CorrectChoices(s.title, &s.angle, &s.audio, &s.subpicture, false)) return E_FAIL;
        const DvmcTitle& t = m_context->titles[s.title];
        if (s.angle >= t.angleCount || (s.audio != 255 && s.audio >= t.audioCount) ||
            (s.subpicture != 255 && s.subpicture >= t.subpictureCount)) {
            DvdLog("[DVDSourceFilter] CDvdVideoSource::SelectTitle audioId or subtitleId is error");
            return Fail(DVD_EVENT_SELECT_FAILED);
        }
    }
    CAutoLock lock(&m_receiveLock);
    // The list is copied, so the caller's array is not needed after the call.
    m_list.assign(selections, selections + count);
    m_listIndex = 0;
    m_listOffset = 0;
    m_listMode = 1;
    const DvdTitleSelection& first = m_list[0];
    if (FAILED(SelectTitleInt(first.title, first.angle, first.audio, first.subpicture)))
        return E_FAIL;
    // Seeking covers the whole list, although the first segment ends with the first entry.
    SetPinDurations(ListDuration(m_list.size()));
    ResetPositions();
    return S_OK;
}

STDMETHODIMP CDvdVideoSource::GetTitleCount(int32_t* count) {
    if (!count) return E_INVALIDARG;
    if (!m_context) return E_FAIL;
    *count = static_cast<int32_t>(m_context->titles.size());
    return S_OK;
}

STDMETHODIMP CDvdVideoSource::GetRecommendedTitle(int32_t* title) {
    DvdLog("[DVDSourceFilter] CDvdVideoSource::GetRecommendedTitle start");
    if (!m_context) return E_FAIL;
    if (!title) return E_INVALIDARG;
    *title = m_context->recommendedTitle;
    DvdLog("[DVDSourceFilter] CDvdVideoSource::GetRecommendedTitle suc (%d)", *title);
    return S_OK;
}

// Gives the time of the last stamped video pack sent by DeliverPack. It counts from the segment's
// reference, not from the start of the title, and needs a connected video pin.
STDMETHODIMP CDvdVideoSource::GetPosition(LONGLONG* position) {
    if (!position || !m_video->IsConnected()) return E_FAIL;
    *position = m_position;
    return S_OK;
}

// The control interface's own GetState: it reports m_starved, not whether the filter is running.
STDMETHODIMP CDvdVideoSource::GetState(int32_t* state) {
    if (!state) return E_FAIL;
    *state = m_starved;
    return S_OK;
}

// DeliverPack calls the function for stamped sub-picture packs and hands `context` and `value`
// back unchanged. A null function or context is refused, so a callback once set can be replaced
// but not removed here.
STDMETHODIMP CDvdVideoSource::SetCallback(DvdSourceCallback function, void* context,
                                          uintptr_t value) {
    if (!function || !context) return E_FAIL;
    m_callback = function;
    m_callbackContext = context;
    m_callbackValue = value;
    return S_OK;
}

// One pin alone accepts seeks, audio if it is connected and otherwise video. A player sends the
// same seek through each renderer, and the filter should move just once.
BOOL CDvdVideoSource::CanSeek(CNavOutputPin* pin) {
    DvdLog("[DVDSourceFilter]  CDvdVideoSource::CanSeek start");
    CNavOutputPin* seeking = m_audio->IsConnected() ? m_audio : m_video;
    DvdLog(pin == seeking
               ? (seeking == m_audio ? "[DVDSourceFilter]  CDvdVideoSource::CanSeek end true"
                                     : "[DVDSourceFilter]  CDvdVideoSource::CanSeek end true1")
               : "[DVDSourceFilter]  CDvdVideoSource::CanSeek end false1");
    return pin == seeking;
}
