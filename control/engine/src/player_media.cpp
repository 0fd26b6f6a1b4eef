// What the assembly keeps in the player for one medium: the stream job, the
// disc controls, the track selection, the decoders' interfaces, the
// windowless renderer and the compositor.
#include "critsec_lock.h"
#include "dvdsource/dvd_video_ctrl.h"
#include "neighbour_interfaces.h"
#include "outside_decoders/decoder_interfaces.h"
#include "plovexengine/compositor.h"
#include "plovexengine/player.h"

namespace {
template <class T>
void Replace(T*& field, T* value) {
    if (value) value->AddRef();
    if (field) field->Release();
    field = value;
}
}  // namespace

void DShowPlayer::DropStreamJob() {
    CritSecLock lock(&m_lock);
    IVqMediaStreaming* job = m_streamJob;
    m_streamJob = nullptr;
    if (!job) return;
    job->CloseStreamJob();
    job->Release();
}

void DShowPlayer::SetDvdControl(IVQDVDVideoCtrl* control) { Replace(m_dvd, control); }
void DShowPlayer::SetBdmvControl(IVelBDMVSourceControl* control) { Replace(m_bdmv, control); }

void DShowPlayer::SetVideoDecoder(IBaseFilter* decoder, IVideoDecoderControl* control) {
    Replace(m_videoDecoder, decoder);
    Replace(m_decoderControl, control);
}

void DShowPlayer::SetSoundLevel(IAudioDecoderControl* level) { Replace(m_soundLevel, level); }

void DShowPlayer::ReplaceRendererParts(IVMRWindowlessControl9* windowless,
                                       CVideoCompositor9* compositor) {
    std::lock_guard<std::mutex> border(m_borderLock);
    Replace(m_windowless, windowless);
    Replace(m_compositor, compositor);
}

void DShowPlayer::DropVideoRenderer() { ReplaceRendererParts(nullptr, nullptr); }

void DShowPlayer::DropVideoDecoder() {
    Replace<IVideoDecoderControl>(m_decoderControl, nullptr);
    Replace<IBaseFilter>(m_videoDecoder, nullptr);
}

void DShowPlayer::DropSoundLevel() { Replace<IAudioDecoderControl>(m_soundLevel, nullptr); }

// Before the graph goes: the disc sources close their navigation first, and
// the video decoder lets go of the graph's last-sample interface, or the two
// hold each other and the graph is never destroyed.
void DShowPlayer::ReleaseMediaParts() {
    SetProgramHelper(nullptr);
    if (m_decoderControl) m_decoderControl->SetParameter(VDPARAM_LAST_SAMPLE, nullptr, nullptr);
    if (m_bdmv) m_bdmv->CloseBDMV();
    Replace<IVelBDMVSourceControl>(m_bdmv, nullptr);
    Replace<IVQDVDVideoCtrl>(m_dvd, nullptr);
    DropVideoDecoder();
    DropSoundLevel();
    ReleaseSubtitleFilters();
    ReplaceRendererParts(nullptr, m_compositor);
    m_videoInfo = VideoInfo{};
    m_subtitleKind = 0;
}
