// Construction, registration data, interfaces and the filter operations the
// source overrides.
#include "discnav.h"

#include <cstring>

#include "baseclasses/trace.h"
#include "bdsplitter/debug_print.h"
#include "bdsplitter/sequential_allocator.h"

namespace {

// OnAllocatorReady raises the allocator's buffer size to at least this many bytes; a larger size
// is left alone.
constexpr LONG kMinRegionBuffer = 320;

const AMOVIESETUP_MEDIATYPE kVideoTypes[] = {
    {&MEDIATYPE_DVD_ENCRYPTED_PACK, &MEDIASUBTYPE_BdH264},
    {&MEDIATYPE_DVD_ENCRYPTED_PACK, &MEDIASUBTYPE_MPEG2_VIDEO},
    {&MEDIATYPE_DVD_ENCRYPTED_PACK, &MEDIASUBTYPE_BdVc1}};
const AMOVIESETUP_MEDIATYPE kAudioTypes[] = {
    {&MEDIATYPE_DVD_ENCRYPTED_PACK, &MEDIASUBTYPE_DOLBY_AC3},
    {&MEDIATYPE_DVD_ENCRYPTED_PACK, &MEDIASUBTYPE_MPEG2_AUDIO},
    {&MEDIATYPE_DVD_ENCRYPTED_PACK, &MEDIASUBTYPE_DVD_LPCM_AUDIO}};
const AMOVIESETUP_MEDIATYPE kInteractiveTypes[] = {
    {&MEDIATYPE_MPEG2_PES, &MEDIASUBTYPE_IGStream192}};
const AMOVIESETUP_MEDIATYPE kGraphicsTypes[] = {{&MEDIATYPE_MPEG2_PES, &MEDIASUBTYPE_PGStream192}};
// Registration data only: the filter itself offers Video, Audio and MVPG.
const AMOVIESETUP_PIN kPins[] = {
    {u"Video", FALSE, TRUE, FALSE, FALSE, &GUID_NULL, nullptr, 3, kVideoTypes},
    {u"SecVideo", FALSE, TRUE, FALSE, FALSE, &GUID_NULL, nullptr, 3, kVideoTypes},
    {u"Audio", FALSE, TRUE, FALSE, FALSE, &GUID_NULL, nullptr, 3, kAudioTypes},
    {u"SecAudio", FALSE, TRUE, FALSE, FALSE, &GUID_NULL, nullptr, 3, kAudioTypes},
    {u"MVIG", FALSE, TRUE, FALSE, FALSE, &GUID_NULL, nullptr, 1, kInteractiveTypes},
    {u"MVPG", FALSE, TRUE, FALSE, FALSE, &GUID_NULL, nullptr, 1, kGraphicsTypes},
};

// Stops at the first difference or at the end of the pin's name, so the final comparison holds
// only if both strings ended together: "Audio" against "AudioX" leaves a null facing 'X' and
// fails. Both strings must be non-null and null-terminated.
bool NamedExactly(const CSplitterOutputPin* pin, const char16_t* name) {
    const char16_t* a = pin->Name();
    while (*a && *a == *name) ++a, ++name;
    return *a == *name;
}

}  // namespace

// The pin count of 6 must match the entries in kPins, because the array is passed as a bare
// pointer.
extern const AMOVIESETUP_FILTER g_DiscnavSetup = {&CLSID_Discnav, kDiscnavName, 0x600000, 6, kPins};

// The constructor never writes phr, so the only failure reported through it here is lack of
// memory. In that case the caller gets null.
CUnknown* WINAPI CDiscnav::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
    auto* filter = new (std::nothrow) CDiscnav(outer, phr);
    if (!filter && phr) *phr = E_OUTOFMEMORY;
    return filter;
}

CDiscnav::CDiscnav(LPUNKNOWN outer, HRESULT*) : CBaseSplitterFilter(outer, CLSID_Discnav) {
    TraceStartup();
    DebugPrintLine("[BDMV Filter] CBDMVNavFilter start!");
    m_bMediaStreamEnd = 1;
    // A failure leaves a filter without pins, which cannot be connected.
    CreateAllocator();
    DebugPrintLine("[BDMV Filter] CBDMVNavFilter end!");
}

CDiscnav::~CDiscnav() {
    DebugPrintLine("[BDMV Filter] ~CBDMVNavFilter start!");
    // The pull thread calls into this object: stop it before the engine goes.
    ReleaseResources();
    {
        // Taken only after ReleaseResources has returned. The pull thread takes this lock too, so
        // holding it while waiting for that thread could hang.
        CAutoLock lock(&m_engineLock);
        if (m_engine) BDNAV_Close(m_engine);
        m_engine = nullptr;
        FreeTable();
        m_list.clear();
    }
    DebugPrintLine("[BDMV Filter] ~CBDMVNavFilter End!");
    TraceShutdown();
}

// Adds the disc control interface to those of the base. The cast matters: with two base classes,
// the interface pointer differs from the address of the filter object.
STDMETHODIMP CDiscnav::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IVelBDMVSourceControl) {
        CheckPointer(ppv, E_POINTER);
        return GetInterface(static_cast<IVelBDMVSourceControl*>(this), ppv);
    }
    return CBaseSplitterFilter::NonDelegatingQueryInterface(riid, ppv);
}

// Needs an open engine and fails with E_FAIL otherwise, before the base changes any state.
STDMETHODIMP CDiscnav::Run(REFERENCE_TIME start) {
    DebugPrintLine("[BDMV Filter] Run() BEGIN! tStart = %lld", static_cast<long long>(start));
    if (!m_engine) return E_FAIL;
    HRESULT hr;
    {
        // The state lock comes before the base's filter lock in the order the class declares, so
        // it must be held around the base call, not taken inside it. Stop does the same.
        CAutoLock lock(&m_stateLock);
        hr = CBaseSplitterFilter::Run(start);
    }
    DebugPrintLine("[BDMV Filter] Run() END! hr=0x%x", static_cast<unsigned>(hr));
    return hr;
}

// Resets the loop flags and the reported times before the base stops. Without an engine it returns
// E_FAIL and leaves them all untouched.
STDMETHODIMP CDiscnav::Stop() {
    DebugPrintLine("[BDMV Filter] Stop() BEGIN!");
    if (!m_engine) return E_FAIL;
    m_bMediaStreamEnd = 1;
    m_halt = 0;
    m_flushRequest = 0;
    m_wait = 0;
    m_llLastSampleTime = 0;
    m_runTime = 0;
    m_firstPts = 0;
    HRESULT hr;
    {
        CAutoLock lock(&m_stateLock);
        hr = CBaseSplitterFilter::Stop();
    }
    DebugPrintLine("[BDMV Filter] Stop() END!");
    return hr;
}

// Creates the three pins, gives each a provisional media type and then checks the buffer size. It
// needs m_allocator to exist already. Only the video pin gets a post-delivery callback.
HRESULT CDiscnav::OnAllocatorReady() {
    m_videoNotify = AddPin(u"Video", &CDiscnav::PostDeliver, 0);
    m_audioNotify = AddPin(u"Audio", nullptr, 2);
    m_mvpgNotify = AddPin(u"MVPG", nullptr, 4);
    if (!m_videoNotify || !m_audioNotify || !m_mvpgNotify) return E_FAIL;
    // Placeholder until real stream attributes arrive through ApplyVideoAttributes: H.264, format
    // 4, which is 1920 x 1080, and frame rate 0, which BdFrameDuration turns into 416666.
    BdVideoAttr initial{0x1B, 0, 4, 2, BdPictureSize(4), 0, 1, 0};
    CMediaType video = BdVideoType(initial);
    // Code 0x80 maps to the LPCM subtype.
    CMediaType audio = BdAudioType(0x80);
    CMediaType graphics;
    graphics.SetType(&MEDIATYPE_MPEG2_PES);
    graphics.SetSubtype(&MEDIASUBTYPE_PGStream192);
    graphics.SetFormatType(&FORMAT_None);
    graphics.SetVariableSize();
    if (FAILED(m_videoNotify->AddMediaType(&video)) ||
        FAILED(m_audioNotify->AddMediaType(&audio)) ||
        FAILED(m_mvpgNotify->AddMediaType(&graphics)))
        return E_FAIL;
    ALLOCATOR_PROPERTIES props{};
    HRESULT hr = m_allocator->GetProperties(&props);
    if (FAILED(hr)) return hr;
    // The properties were read first, so raising cbBuffer keeps the allocator's other settings as
    // they are.
    if (props.cbBuffer < kMinRegionBuffer) {
        props.cbBuffer = kMinRegionBuffer;
        ALLOCATOR_PROPERTIES actual{};
        hr = m_allocator->SetProperties(&props, &actual);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// Lets a single pin accept seeks, so that a seek sent through several renderers moves the source
// once. A connected Audio pin wins; otherwise it is Video, connected or not. With both connected,
// Video gets FALSE. A null pin also gets FALSE.
BOOL CDiscnav::CanSeek(CSplitterOutputPin* pin) {
    CSplitterOutputPin* audio = nullptr;
    CSplitterOutputPin* video = nullptr;
    for (int i = 0; i < GetPinCount(); ++i) {
        auto* p = static_cast<CSplitterOutputPin*>(GetPin(i));
        if (!audio && NamedExactly(p, u"Audio")) audio = p;
        if (!video && NamedExactly(p, u"Video")) video = p;
    }
    CSplitterOutputPin* seeker = audio && audio->IsConnected() ? audio : video;
    return pin && pin == seeker;
}

// S_FALSE passes a SUCCEEDED test, yet the requested rate is ignored and playback speed stays as
// it was.
HRESULT CDiscnav::SetRate(double) { return S_FALSE; }

// Also called from the destructor, where the virtual call still resolves to this version because
// the object is still a CDiscnav at that point.
void CDiscnav::ReleaseResources() {
    m_videoNotify = m_audioNotify = m_mvpgNotify = nullptr;
    CBaseSplitterFilter::ReleaseResources();
}
