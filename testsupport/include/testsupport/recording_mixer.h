// A renderer stand-in for the overlay decoders: an ARGB32 input pin "Input"
// that answers the Video Mixing Renderer 9 calls they make and logs each
// mixer-bitmap call (the surface's pixels, the rectangles, the filter's
// stream time), the hides, the stream-control calls on its pin and the ends
// of stream.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "baseclasses/amfilter.h"
#include "testsupport/wait.h"
#include "dshow/vmr9.h"

namespace testsupport {

enum class MixerCall {
    kShow,    // SetAlphaBitmap with a surface
    kHide,    // a call carrying VMR9AlphaBitmap_Disable
    kUpdate,  // UpdateAlphaBitmapParameters without the disable flag
};

struct MixerBitmap {
    MixerCall call = MixerCall::kUpdate;
    REFERENCE_TIME streamTime = -1;  // -1 without a clock or before Run
    DWORD flags = 0;
    LONG width = 0, height = 0;    // of the surface
    std::vector<uint32_t> pixels;  // its rows, 0xAARRGGBB
    RECT source{};
    VMR9NormalizedRect dest{};
    float alpha = 0;
    DWORD filterMode = 0;
};

struct MixerRecord {
    std::vector<MixerBitmap> calls;
    bool shown = false;     // a bitmap is on screen after the last call
    int deactivations = 0;  // SetStreamActiveState(FALSE) on the pin
    int endOfStreams = 0;
    int relativePositionSets = 0;
    DWORD relativePosition[4] = {0, 0, 10000, 10000};
    // The shows and hides only, in order.
    std::vector<MixerBitmap> Changes() const;
};

class RecordingMixer : public CBaseFilter, public IVMRMixerBitmap9, public IVMRWindowlessControl9 {
public:
    // With one reference for the caller; the native size is what
    // GetNativeVideoSize reports.
    static RecordingMixer* Create(LONG nativeWidth = 720, LONG nativeHeight = 480);
    ~RecordingMixer() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    IPin* Input();  // not referenced
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;

    MixerRecord Record();
    template <class Pred>
    bool WaitFor(Pred pred, int limitMs = kSinkWaitMs) {
        std::unique_lock<std::mutex> lock(mu_);
        return changed_.wait_for(lock, std::chrono::milliseconds(limitMs),
                                 [&] { return pred(record_); });
    }

    // IVMRMixerBitmap9
    STDMETHODIMP SetAlphaBitmap(const VMR9AlphaBitmap* p) override;
    STDMETHODIMP UpdateAlphaBitmapParameters(const VMR9AlphaBitmap* p) override;
    STDMETHODIMP GetAlphaBitmapParameters(VMR9AlphaBitmap* p) override;
    // IVMRWindowlessControl9: the native size; the rest is not used.
    STDMETHODIMP GetNativeVideoSize(LONG* w, LONG* h, LONG* arw, LONG* arh) override;
    STDMETHODIMP GetMinIdealVideoSize(LONG*, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetMaxIdealVideoSize(LONG*, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetVideoPosition(const RECT*, const RECT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetVideoPosition(RECT*, RECT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetAspectRatioMode(DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP SetAspectRatioMode(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP SetVideoClippingWindow(HWND) override { return E_NOTIMPL; }
    STDMETHODIMP RepaintVideo(HWND, HDC) override { return E_NOTIMPL; }
    STDMETHODIMP DisplayModeChanged() override { return E_NOTIMPL; }
    STDMETHODIMP GetCurrentImage(BYTE**) override { return E_NOTIMPL; }
    STDMETHODIMP SetBorderColor(RAVO_COLORREF) override { return E_NOTIMPL; }
    STDMETHODIMP GetBorderColor(RAVO_COLORREF*) override { return E_NOTIMPL; }

private:
    class Pin;
    friend class Pin;
    RecordingMixer(LONG nativeWidth, LONG nativeHeight);
    void Log(MixerBitmap entry);

    CCritSec lock_;
    std::unique_ptr<Pin> pin_;
    const LONG nativeWidth_, nativeHeight_;
    std::mutex mu_;
    std::condition_variable changed_;
    MixerRecord record_;
    VMR9AlphaBitmap params_{};
};

}  // namespace testsupport
