/*
 * Stands in for a video mixer: it accepts overlay bitmaps, stream states and positions, draws
 * nothing, and stores what it was told in one MixerRecord. The pin and the filter both write
 * record_ under mu_ and signal changed_, while lock_ serves the base classes. Bitmap calls first
 * build an entry in Parameters and then pass it to Log, which stamps it with the stream time and
 * appends it. Record() hands out a copy of the result.
 */
#include "testsupport/recording_mixer.h"

#include <cstring>

namespace testsupport {

namespace {
// The call's record without pixels; a disable flag makes it a hide.
MixerBitmap Parameters(const VMR9AlphaBitmap& p, MixerCall otherwise) {
    MixerBitmap entry;
    // The flag outranks the call that was made, so an UpdateAlphaBitmapParameters call carrying it
    // is logged as kHide and turns shown off in Log, whereas an update without it leaves shown
    // alone.
    entry.call = p.dwFlags & VMR9AlphaBitmap_Disable ? MixerCall::kHide : otherwise;
    entry.flags = p.dwFlags;
    entry.source = p.rSrc;
    entry.dest = p.rDest;
    entry.alpha = p.fAlpha;
    entry.filterMode = p.dwFilterMode;
    return entry;
}
}  // namespace

// Keeps shows and hides in call order and drops pure parameter updates: show, update, hide comes
// back as show, hide.
std::vector<MixerBitmap> MixerRecord::Changes() const {
    std::vector<MixerBitmap> out;
    for (const MixerBitmap& c : calls)
        if (c.call != MixerCall::kUpdate) out.push_back(c);
    return out;
}

class RecordingMixer::Pin : public CBaseInputPin,
                            public IVMRVideoStreamControl9,
                            public IMixerPinConfig {
public:
    Pin(RecordingMixer* mixer, HRESULT* phr)
        : CBaseInputPin(NAME("mixer input"), mixer, &mixer->lock_, phr, u"Input"), mixer_(mixer) {}

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        CheckPointer(ppv, E_POINTER);
        // The two extra interfaces are answered before the base class, which knows nothing of
        // them; GetInterface adds the reference the caller must release.
        if (riid == IID_IVMRVideoStreamControl9)
            return GetInterface(static_cast<IVMRVideoStreamControl9*>(this), ppv);
        if (riid == IID_IMixerPinConfig)
            return GetInterface(static_cast<IMixerPinConfig*>(this), ppv);
        return CBaseInputPin::NonDelegatingQueryInterface(riid, ppv);
    }
    HRESULT CheckMediaType(const CMediaType* mt) override {
        // S_FALSE is a refusal here: the base class connects only on S_OK. The format block is not
        // looked at.
        return mt->majortype == MEDIATYPE_Video && mt->subtype == MEDIASUBTYPE_ARGB32 ? S_OK
                                                                                      : S_FALSE;
    }

    STDMETHODIMP EndOfStream() override {
        std::lock_guard<std::mutex> lock(mixer_->mu_);
        ++mixer_->record_.endOfStreams;
        mixer_->changed_.notify_all();
        return S_OK;
    }

    STDMETHODIMP SetStreamActiveState(BOOL active) override {
        std::lock_guard<std::mutex> lock(mixer_->mu_);
        // Only switching off is counted. Switching on still wakes waiters, though the record has
        // not changed.
        if (!active) ++mixer_->record_.deactivations;
        mixer_->changed_.notify_all();
        return S_OK;
    }
    STDMETHODIMP GetStreamActiveState(BOOL* active) override {
        CheckPointer(active, E_POINTER);
        *active = TRUE;
        return S_OK;
    }
    STDMETHODIMP SetRelativePosition(DWORD l, DWORD t, DWORD r, DWORD b) override {
        std::lock_guard<std::mutex> lock(mixer_->mu_);
        MixerRecord& rec = mixer_->record_;
        // The counter tells a position of four zeros from one that was not set, as each call
        // overwrites the last rectangle. All four edges change under one lock, so a reader sees no
        // mixture of two calls.
        ++rec.relativePositionSets;
        rec.relativePosition[0] = l, rec.relativePosition[1] = t;
        rec.relativePosition[2] = r, rec.relativePosition[3] = b;
        mixer_->changed_.notify_all();
        return S_OK;
    }
    STDMETHODIMP GetRelativePosition(DWORD* l, DWORD* t, DWORD* r, DWORD* b) override {
        // Checked before anything is written, so a failed call leaves all four outputs untouched.
        if (!l || !t || !r || !b) return E_POINTER;
        std::lock_guard<std::mutex> lock(mixer_->mu_);
        const DWORD* p = mixer_->record_.relativePosition;
        *l = p[0], *t = p[1], *r = p[2], *b = p[3];
        return S_OK;
    }
    // From here on no value is stored: the setters succeed without effect, except the colour key,
    // and the getters have nothing to return.
    STDMETHODIMP SetZOrder(DWORD) override { return S_OK; }
    STDMETHODIMP GetZOrder(DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP SetColorKey(void*) override { return E_NOTIMPL; }
    STDMETHODIMP GetColorKey(void*, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP SetBlendingParameter(DWORD) override { return S_OK; }
    STDMETHODIMP GetBlendingParameter(DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP SetAspectRatioMode(DWORD) override { return S_OK; }
    STDMETHODIMP GetAspectRatioMode(DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP SetStreamTransparent(BOOL) override { return S_OK; }
    STDMETHODIMP GetStreamTransparent(BOOL*) override { return E_NOTIMPL; }

private:
    // Plain back pointer without a reference. The mixer owns the pin, so a counted reference would
    // form a cycle and keep both alive.
    RecordingMixer* mixer_;
};

RecordingMixer::RecordingMixer(LONG nativeWidth, LONG nativeHeight)
    : CBaseFilter(NAME("recording mixer"), nullptr, &lock_, GUID_NULL),
      nativeWidth_(nativeWidth),
      nativeHeight_(nativeHeight) {
    HRESULT hr = S_OK;
    pin_ = std::make_unique<Pin>(this, &hr);
}

// Stays below the definition of Pin, whose complete type is needed to delete pin_.
RecordingMixer::~RecordingMixer() = default;

// A new base-class object starts with a count of zero; the AddRef gives the caller the one
// reference it must release.
RecordingMixer* RecordingMixer::Create(LONG nativeWidth, LONG nativeHeight) {
    auto* mixer = new RecordingMixer(nativeWidth, nativeHeight);
    mixer->NonDelegatingAddRef();
    return mixer;
}

STDMETHODIMP RecordingMixer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IVMRMixerBitmap9)
        return GetInterface(static_cast<IVMRMixerBitmap9*>(this), ppv);
    if (riid == IID_IVMRWindowlessControl9)
        return GetInterface(static_cast<IVMRWindowlessControl9*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

// The pointer is borrowed: no reference is added, and it is valid only while the mixer lives.
IPin* RecordingMixer::Input() { return pin_.get(); }
CBasePin* RecordingMixer::GetPin(int n) { return n == 0 ? pin_.get() : nullptr; }

MixerRecord RecordingMixer::Record() {
    std::lock_guard<std::mutex> lock(mu_);
    return record_;
}

void RecordingMixer::Log(MixerBitmap entry) {
    REFERENCE_TIME t = -1;
    // Stream time means something only outside the stopped state and with a clock; otherwise the
    // entry keeps its default. The clock is asked before mu_ is taken, so no base-class code runs
    // under that mutex.
    if (m_State != State_Stopped && SUCCEEDED(StreamTime(&t))) entry.streamTime = t;
    std::lock_guard<std::mutex> lock(mu_);
    if (entry.call != MixerCall::kUpdate) record_.shown = entry.call == MixerCall::kShow;
    record_.calls.push_back(std::move(entry));
    changed_.notify_all();
}

STDMETHODIMP RecordingMixer::SetAlphaBitmap(const VMR9AlphaBitmap* p) {
    CheckPointer(p, E_POINTER);
    MixerBitmap entry = Parameters(*p, MixerCall::kShow);
    // A hide skips the surface altogether, so pDDS may be null for it and the entry has no pixels.
    if (entry.call == MixerCall::kShow) {
        D3DSURFACE_DESC desc{};
        D3DLOCKED_RECT locked{};
        // LockRect comes last, so a failure in any of these tests leaves nothing to unlock. The
        // early return also leaves params_ and the record as they were.
        if (!p->pDDS || FAILED(p->pDDS->GetDesc(&desc)) || desc.Format != D3DFMT_A8R8G8B8 ||
            FAILED(p->pDDS->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
            return E_INVALIDARG;
        entry.width = LONG(desc.Width);
        entry.height = LONG(desc.Height);
        entry.pixels.resize(size_t(desc.Width) * desc.Height);
        // Rows are copied one by one because Pitch is in bytes and may exceed the row's width.
        // With width 3 and pitch 16, row 1 is read from byte 16 and its 12 bytes go to pixel 3.
        for (UINT y = 0; y < desc.Height; ++y)
            std::memcpy(&entry.pixels[size_t(y) * desc.Width],
                        static_cast<const BYTE*>(locked.pBits) + size_t(y) * locked.Pitch,
                        size_t(desc.Width) * 4);
        p->pDDS->UnlockRect();
    }
    {
        // The scope ends before Log, which locks mu_ itself; the mutex is not recursive, so
        // holding it across that call would deadlock.
        std::lock_guard<std::mutex> lock(mu_);
        params_ = *p;
        params_.pDDS = nullptr;  // not kept
    }
    Log(std::move(entry));
    return S_OK;
}

STDMETHODIMP RecordingMixer::UpdateAlphaBitmapParameters(const VMR9AlphaBitmap* p) {
    CheckPointer(p, E_POINTER);
    MixerBitmap entry = Parameters(*p, MixerCall::kUpdate);
    Log(std::move(entry));
    return S_OK;
}

STDMETHODIMP RecordingMixer::GetAlphaBitmapParameters(VMR9AlphaBitmap* p) {
    CheckPointer(p, E_POINTER);
    std::lock_guard<std::mutex> lock(mu_);
    *p = params_;
    return S_OK;
}

STDMETHODIMP RecordingMixer::GetNativeVideoSize(LONG* w, LONG* h, LONG* arw, LONG* arh) {
    // Width and height are required, the aspect ratio is optional. The ratio equals the native
    // size, which means square pixels.
    if (!w || !h) return E_POINTER;
    *w = nativeWidth_;
    *h = nativeHeight_;
    if (arw) *arw = nativeWidth_;
    if (arh) *arh = nativeHeight_;
    return S_OK;
}

}  // namespace testsupport
