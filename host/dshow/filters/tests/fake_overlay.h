// An overlay filter as the subtitle decoders are one: an ARGB32 output pin
// that only connects to a renderer input, pictures handed to the renderer
// as its mixer bitmap through the Direct3D 9 subset (display mode, windowed
// device, system-memory surface locked with discard), placed by the
// renderer's native size; at Pause the renderer's stream is switched off.
#pragma once

#include "baseclasses/amfilter.h"
#include "dshow/vmr9.h"

namespace hft {

class FakeOverlay : public CBaseFilter {
public:
    static constexpr LONG kWidth = 320, kHeight = 240;

    static FakeOverlay* Create();  // referenced once
    ~FakeOverlay() override;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;
    STDMETHODIMP Pause() override;

    IPin* Output();
    // Fills `box` (pixels of the renderer's native picture) with `colour`
    // and shows it; each call makes its device, as the decoders do at start.
    HRESULT Show(const RECT& box, D3DCOLOR colour);
    HRESULT Hide();

private:
    FakeOverlay();
    IBaseFilter* Renderer();  // referenced; null when not connected

    CCritSec m_lock;
    CBaseOutputPin* m_pOutput = nullptr;
};

}  // namespace hft
