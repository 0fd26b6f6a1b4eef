// The kept decoder parameter records: their lifetime, the refresh and
// reconnect rules, the re-sending to a new decoder and the frame rate.
#include "decoder_params.h"

#include <cstdlib>
#include <new>

#include "critsec_lock.h"
#include "plovexengine/wiring.h"
#include "subtitle_api/text_interfaces.h"

namespace {

// Frees the kept decoder records and carries a changed record to the decoder. SendRefreshing
// serves changes that leave the output size alone, SendReconnecting those that may alter it. With
// no decoder present both return S_OK and the value stays stored, until ResendDecoderParameters or
// ResendCutImages passes it to a later decoder. Params creates the record set on first use and
// returns null when memory runs out, so its result needs a check.
template <class Node>
void FreeNodes(Node*& head, void (*freeOne)(Node*)) {
    while (Node* n = head) {
        // The head moves on before the node is freed, because next cannot be read afterwards; the
        // caller's pointer ends up null.
        head = n->next;
        freeOne(n);
    }
}

}  // namespace

void FreeLogo(VDLogoNode* node) {
    // Image bytes and URL are released with free, the node with delete, matching how AddLogoImage
    // obtains them.
    std::free(const_cast<BYTE*>(node->data));
    std::free(const_cast<WCHAR*>(node->url));
    delete node;
}

void DShowPlayer::DecoderParams::ClearLogos() { FreeNodes<VDLogoNode>(logos, FreeLogo); }

void DShowPlayer::DecoderParams::ClearMosaics() {
    FreeNodes<VDMosaicNode>(mosaics, [](VDMosaicNode* n) { delete n; });
}

void DShowPlayer::DecoderParams::ClearOverlays() {
    FreeNodes<VDTextOverlayNode>(overlays, [](VDTextOverlayNode* n) {
        delete[] n->text;
        delete[] n->fontName;
        delete n;
    });
}

void DShowPlayer::DecoderParams::ClearCutImage() {
    if (!cutImage) return;
    std::free(cutImage->data);
    delete cutImage;
    cutImage = nullptr;
}

DShowPlayer::DecoderParams::~DecoderParams() {
    ClearLogos();
    ClearMosaics();
    ClearOverlays();
    ClearCutImage();
    FreeTimedEntries(&cutTimes);
    // Drops the reference that SetDisplayString got from QueryInterface.
    if (textRender) textRender->Release();
}

void DShowPlayer::FreeDecoderParams::operator()(DecoderParams* params) const { delete params; }

DShowPlayer::DecoderParams* DShowPlayer::Params() {
    if (!m_params) m_params.reset(new (std::nothrow) DecoderParams);
    return m_params.get();
}

void DShowPlayer::RefreshPicture() {
    // Read once, so both comparisons test the same value. A running graph gets no seek.
    const int state = m_state;
    if (state == kStatePaused || state == kStateStopped) Seek(-1, -1, kSeekRefresh, nullptr);
}

HRESULT DShowPlayer::SendRefreshing(DWORD code, void* in) {
    if (!m_decoderControl) return S_OK;
    if (SUCCEEDED(m_decoderControl->SetParameter(code, in, nullptr))) RefreshPicture();
    return S_OK;
}

// The record changes the decoder's output size: its output is connected
// again with the graph stopped, then the play state comes back.
HRESULT DShowPlayer::SendReconnecting(DWORD code, void* in) {
    if (!m_decoderControl || !m_videoDecoder) return S_OK;
    WithGraphStopped([&] {
        // This return leaves just the lambda: a refused record skips the reconnection, and
        // SendReconnecting still returns S_OK.
        if (FAILED(m_decoderControl->SetParameter(code, in, nullptr))) return;
        ReconnectFilter(m_builder, m_videoDecoder);
        UpdateVideoInfo(nullptr);
        Seek(-1, -1, kSeekRefresh, nullptr);
    });
    return S_OK;
}

void DShowPlayer::ResendDecoderParameters() {
    CritSecLock lock(&m_lock);
    DecoderParams* p = m_params.get();
    IVideoDecoderControl* control = m_decoderControl;
    if (!p || !control) return;
    auto send = [control](DWORD code, void* in) {
        // Unset records and empty lists are skipped rather than sent as null, which is the form
        // the setters use to withdraw a value.
        if (in) control->SetParameter(code, in, nullptr);
    };
    send(VDPARAM_ASPECT, p->aspect ? &*p->aspect : nullptr);
    send(VDPARAM_LOGOS, p->logos);
    send(VDPARAM_TEXT_OVERLAYS, p->overlays);
    send(VDPARAM_MOSAICS, p->mosaics);
    send(VDPARAM_MASKOUT, p->maskout ? &*p->maskout : nullptr);
    send(VDPARAM_TRIMOUT, p->trim ? &*p->trim : nullptr);
    send(VDPARAM_BLACK_MARGIN, p->margin ? &*p->margin : nullptr);
}

void DShowPlayer::ResendCutImages() {
    CritSecLock lock(&m_lock);
    // Kept apart from the other records because the timed images need the medium's duration. The 0
    // suppresses the picture refresh.
    if (m_params && m_params->cutImage && m_params->cutTimes) SendCutImage(0);
}

double DShowPlayer::GetFrameRate() {
    CritSecLock lock(&m_lock);
    if (IVideoDecoderControl* control = m_decoderControl) {
        LONGLONG duration = 0;
        // The duration is in 100 ns units: 400000 gives 10000000 / 400000 = 25 frames per second.
        // A failed call or a zero duration falls through to the stored rate.
        if (SUCCEEDED(control->SetParameter(VDPARAM_FRAME_DURATION, nullptr, &duration)) &&
            duration > 0)
            return 10000000.0 / static_cast<double>(duration);
    }
    const double rate = m_videoInfo.frameRate;
    return rate > 0 ? rate : 25.0;
}

// Takes no lock and points into the stored optional, so the pointer is good only until the margin
// is next changed or the records are deleted.
const VDMarginRecord* DShowPlayer::BlackMarginRecord() const {
    return m_params && m_params->margin ? &*m_params->margin : nullptr;
}
