// The records that shape the whole picture: aspect, trim-out, black margin
// and mask-out.
#include <cstring>

#include "critsec_lock.h"
#include "decoder_params.h"

namespace {

// Stores the records that change the picture as a whole and forwards them to the decoder. Each
// setter works under m_lock: it either resets its optional or fills it, then sends the record's
// address, or null after a reset. Aspect, trim and margin go through SendReconnecting because they
// can change the output size, while the mask-out needs just a refresh. Withdrawing a record that
// is not set returns early, which avoids stopping the graph for nothing.
constexpr int kAspectDelete = -100;
constexpr int kOpaqueAlpha = 255;

// Compares raw bytes, so it suits only plain records without padding or pointers to compared data.
template <class Record>
bool Same(const Record& a, const Record& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

template <class Record>
void* RecordOrNull(std::optional<Record>& r) {
    return r ? &*r : nullptr;
}

}  // namespace

// Unlike the trim and mask-out setters, this one does not look for an unchanged record: repeating
// the same values reconnects the decoder again.
HRESULT DShowPlayer::ChangeAspectRatio(int aspectX, int aspectY, int operate, DWORD fillColour) {
    CritSecLock lock(&m_lock);
    DecoderParams* p = Params();
    if (!p) return E_OUTOFMEMORY;
    if (operate == kAspectDelete) {
        if (!p->aspect) return S_OK;
        p->aspect.reset();
    } else {
        p->aspect = VDAspectRecord{aspectX, aspectY, operate, static_cast<INT32>(fillColour)};
    }
    return SendReconnecting(VDPARAM_ASPECT, RecordOrNull(p->aspect));
}

HRESULT DShowPlayer::ApplyTrimout(int left, int top, int right, int bottom) {
    CritSecLock lock(&m_lock);
    DecoderParams* p = Params();
    if (!p) return E_OUTOFMEMORY;
    // A rectangle equal to the current video size trims nothing and is treated as a removal, like
    // an empty one.
    const bool whole = left == 0 && top == 0 && right == m_videoInfo.videoWidth &&
                       bottom == m_videoInfo.videoHeight;
    if (left == right || top == bottom || whole) {
        if (!p->trim) return S_OK;
        p->trim.reset();
    } else {
        // Edges become origin and size: 10, 20, 110, 220 is stored as 10, 20, 100, 200.
        const VDTrimRecord trim{left, top, right - left, bottom - top};
        if (p->trim && Same(*p->trim, trim)) return S_OK;
        p->trim = trim;
    }
    return SendReconnecting(VDPARAM_TRIMOUT, RecordOrNull(p->trim));
}

HRESULT DShowPlayer::ChangeBlackMargin(int left, int top, int right, int bottom, DWORD colour) {
    CritSecLock lock(&m_lock);
    DecoderParams* p = Params();
    if (!p) return E_OUTOFMEMORY;
    const VDMarginRecord margin{left, top, right, bottom, static_cast<INT32>(colour)};
    bool reshape = true;
    if (left == 0 && top == 0 && right == 0 && bottom == 0) {
        if (!p->margin) return S_OK;
        p->margin.reset();
    } else if (p->margin && p->margin->left == left && p->margin->top == top &&
               p->margin->right == right && p->margin->bottom == bottom) {
        // With sides -10, 0, 0, 0 repeated and a new colour, the new record is stored and sent
        // with a refresh, sparing the stop and reconnection.
        const bool anyNegative = left < 0 || top < 0 || right < 0 || bottom < 0;
        if (p->margin->fillColour == margin.fillColour || !anyNegative) return S_OK;
        // Only the colour of a margin drawn inside the picture: same size.
        p->margin = margin;
        reshape = false;
    } else {
        p->margin = margin;
    }
    if (reshape)
        SendReconnecting(VDPARAM_BLACK_MARGIN, RecordOrNull(p->margin));
    else
        SendRefreshing(VDPARAM_BLACK_MARGIN, RecordOrNull(p->margin));
    // The subtitles are told after the decoder, so they follow the margin just stored.
    SendSubtitleMargins();
    return S_OK;
}

HRESULT DShowPlayer::ApplyMaskout(int left, int top, int right, int bottom, int alpha,
                                  DWORD colour) {
    CritSecLock lock(&m_lock);
    DecoderParams* p = Params();
    if (!p) return E_OUTOFMEMORY;
    if (left == right || top == bottom) {
        if (!p->maskout) return S_OK;
        p->maskout.reset();
    } else {
        // Stored as origin and size like the trim. The last field is 1 at alpha 255 and 0 for any
        // other alpha.
        const VDMaskoutRecord mask{left,
                                   top,
                                   right - left,
                                   bottom - top,
                                   alpha,
                                   static_cast<INT32>(colour),
                                   alpha == kOpaqueAlpha ? 1 : 0};
        // An identical mask ends here, so repeated calls cause no refresh seek.
        if (p->maskout && Same(*p->maskout, mask)) return S_OK;
        p->maskout = mask;
    }
    return SendRefreshing(VDPARAM_MASKOUT, RecordOrNull(p->maskout));
}
