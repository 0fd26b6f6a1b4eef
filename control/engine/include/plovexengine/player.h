// The playback engine: one graph and everything built into it for one
// medium, its play states, transport, events and durations.
//
// Locking: one engine lock (recursive) serialises every transport command
// with open, close and graph release, so a command from the worker thread
// never uses an interface a close released and the graph never sees two
// commands at once. The sink is always called with the lock not held.
// Values read across threads without the lock are atomics.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <mutex>

#include "dshow/dshow.h"
#include "plovex/media_streaming.h"
#include "plovex/playback.h"
#include "plovexengine/border_window.h"
#include "plovexengine/classify.h"
#include "plovexengine/graph_builder.h"
#include "win32/sync.h"

enum PlayState : int {
    kStateClosed = 0,
    kStateStopped = 1,
    kStatePaused = 2,
    kStateRunning = 3,
    kStateOpening = 4,
};

enum AllowedAction : int {
    kActionPlay = 1,
    kActionStop = 2,
    kActionPause = 4,
    kActionSeek = 8,
};

// Seek flag of the engine's own refreshes (beside AM_SEEKING_*).
constexpr int kSeekInternal = 0x1000000;
constexpr int kSeekRefresh = kSeekInternal | AM_SEEKING_AbsolutePositioning;
constexpr int kDurationFromGraph = 5;
// A positive fetch answer that is no success.
constexpr HRESULT kStillImageFetchFailed = static_cast<HRESULT>(0xE8000010u);

class DShowPlayer;
class CVideoCompositor9;
struct IVQDVDVideoCtrl;
struct IVelBDMVSourceControl;
struct IVideoDecoderControl;
struct IAudioDecoderControl;
struct IVMRWindowlessControl9;

// The remembered track choice (state 0 none, 1 identifiers valid, 2
// indexes pending until a medium opens).
struct TrackSelection {
    int state = 0;
    int program = -1, video = -1, audio = -1, subtitle = -2;
};

// The video description: display size (as presented), the decoder's
// picture size, aspect, frame rate and bit rate.
struct VideoInfo {
    int displayWidth = -1, displayHeight = -1;
    int videoWidth = 0, videoHeight = 0;
    int aspectX = 0, aspectY = 0;
    double frameRate = 0;
    int bitRate = 0;
};

// Coordinate modes of the box and point operations.
enum BoxMode : int { kBoxVideo = 1, kBoxDisplay = 2 };

// How a medium's graph is assembled: the source side, then decoders and
// renderers. The default answers E_NOTIMPL.
struct IGraphAssembly {
    virtual HRESULT BuildSourceGraph(DShowPlayer* player, LPCWSTR url, WCHAR* protocolInfo,
                                     int networkType, int networkKind, IBaseFilter** lastFilter,
                                     GUID* videoClsid, GUID* audioClsid) = 0;
    virtual HRESULT BuildDecoderGraph(DShowPlayer* player, IBaseFilter* lastFilter,
                                      const GUID* videoClsid, const GUID* audioClsid) = 0;
};
// The player's own assembly: source and splitter by network and media
// kind, then decoders and renderers.
IGraphAssembly* DefaultGraphAssembly();

// Percentage 0..100 to IBasicAudio units (-10000..0) and back.
LONG VolumePercentToUnits(int percent);
int VolumeUnitsToPercent(LONG units);

class DShowPlayer : public IStreamingState, public IStreamingTime {
public:
    // IStreamingState, IStreamingTime (the stream job's threads).
    int STDMETHODCALLTYPE OnStreamingEvent(int type, ...) override;
    int STDMETHODCALLTYPE OnStreamingInfo(int code, INT_PTR value1, INT_PTR value2) override;
    int STDMETHODCALLTYPE OnStreamingTime(int first, int second) override;
    virtual ~DShowPlayer();

    ULONG AddRef();
    ULONG Release();

    int SetState(int state);
    int State() const { return m_state.load(); }
    int IsActionAllowed(int action);
    int IsSeekable();

    HRESULT Play();
    HRESULT Pause();
    HRESULT StopPlayback();
    HRESULT Seek(int positionLow, int positionHigh, int flags, int* outPositionMs);
    HRESULT SetMute(int mute);
    HRESULT SetVolumeUnits(LONG units);
    HRESULT CanStep(int multiple);
    HRESULT Step(int frames);

    HRESULT GetDurationMs(int* outMs);
    HRESULT GetPositionMs(int* outMs);
    HRESULT GetDurations(int* shown, int* graph);

    HRESULT SetNotifyWindow(HWND window, UINT message);
    void SetVideoWindow(HWND window);
    HWND VideoWindow() const { return m_videoWindow; }
    HRESULT PumpGraphEvents();
    HRESULT ForwardWindowEvent(LONG_PTR value);
    HRESULT DisplayModeChanged() { return S_OK; }
    int HasVideoRenderer() { return 0; }

    HRESULT OpenMedia(LPCWSTR url, LPCWSTR protocolInfo, int networkType);
    HRESULT OpenMediaLocked(LPCWSTR url, WCHAR* protocolInfo, int networkType, int networkKind);
    HRESULT CloseMedia();
    void ReleaseGraph();
    int IsCurrentMedia(LPCWSTR url);
    HRESULT OpenStillImage(LPCWSTR url, char* protocolInfo, int protocolInfoSize);
    bool IsStillImage() const { return m_stillImage.load() != nullptr; }
    // Paints the still image into the video window by the resize mode.
    HRESULT DrawStillImage();
    // The encoded still image while one is shown (under the engine lock).
    const BYTE* StillImageData() const { return m_stillImage.load(); }
    LONGLONG StillImageSize() const { return m_stillImageSize; }

    // For the graph assembly and the control logic.
    void SetSink(IPlaybackEvent* sink) { m_sink.store(sink); }
    void SetGraphAssembly(IGraphAssembly* assembly) {
        m_assembly = assembly ? assembly : DefaultGraphAssembly();
    }
    CRavoGraphBuilder* Builder() { return m_builder; }
    void SetMediaKind(int kind, int subKind) {
        m_mediaKind = kind;
        m_subKind = subKind;
    }
    int GetMediaKind() const { return m_mediaKind.load(); }
    int GetNetworkKind() const { return m_networkKind.load(); }
    void SetHasAudio(bool hasAudio) { m_hasAudio = hasAudio; }
    void SetLive(bool live) { m_live = live; }
    bool IsLive() const { return m_live.load(); }
    // Takes a reference; the graph release closes and drops it.
    void SetStreamJob(IVqMediaStreaming* job);
    void SetDurationSource(int source) { m_durationSource = source; }
    int GetDurationSource() const { return m_durationSource.load(); }
    HRESULT LastFailure() const { return m_lastFailure.load(); }
    int Muted() const { return m_mute.load(); }
    LONG VolumeUnits() const { return m_volume.load(); }
    int ResizeMode() const { return m_resizeMode.load(); }
    void SetResizeModeValue(int mode) { m_resizeMode = mode; }
    void SendEvent(LONG code, LONG_PTR param1, LONG_PTR param2);
    void SendNotify(int code, int post);
    CRITICAL_SECTION* Lock() { return &m_lock; }
    void SetRefreshWhenStopped(bool refresh) { m_refreshWhenStopped = refresh; }
    IVqMediaStreaming* StreamJob() const { return m_streamJob; }
    // Closes and drops the stream job (under the engine lock).
    void DropStreamJob();

    // Tracks and discs (the parts opening a medium needs).
    TrackSelection& Selection() { return m_selection; }
    int SubtitleWanted(int networkType) const;
    HRESULT RestoreSelection(int subtitlesWanted);
    int SubtitleDecoderKind() const { return m_subtitleKind; }
    void SetSubtitleDecoderKind(int kind) { m_subtitleKind = kind; }
    void SetDvdControl(IVQDVDVideoCtrl* control);
    void SetBdmvControl(IVelBDMVSourceControl* control);
    IVQDVDVideoCtrl* DvdControl() const { return m_dvd; }
    IVelBDMVSourceControl* BdmvControl() const { return m_bdmv; }

    // Decoders, renderers and the picture's layout.
    HRESULT AddVideoRenderer(IBaseFilter** out);
    void SetVideoDecoder(IBaseFilter* decoder, IVideoDecoderControl* control);
    void SetSoundLevel(IAudioDecoderControl* level);
    IVideoDecoderControl* VideoDecoderControl() const { return m_decoderControl; }
    IVMRWindowlessControl9* Windowless() const { return m_windowless; }
    CVideoCompositor9* Compositor() const { return m_compositor; }
    // Drops what a removed renderer or decoder leaves in the player.
    void DropVideoRenderer();
    void DropVideoDecoder();
    void DropSoundLevel();
    HRESULT UpdateVideoInfo(const VIDEOINFOHEADER2* info);
    const VideoInfo& GetVideoInfo() const { return m_videoInfo; }
    HRESULT LayoutVideo(const RECT* target, int erase);
    HRESULT RepaintVideo(HDC hdc);
    HRESULT GetVideoPosition(RECT* source, RECT* destination);
    HRESULT GetSoundLevel(INT32* count, INT32* levels);
    int GetDisplayWidth();
    int GetDisplayHeight();

    // Overlay boxes (in the compositor).
    HRESULT AddRectBox(DWORD type, const RECT* rect, int inMode, int outMode, int lineX, int lineY,
                       DWORD colour, int show, int replace);
    HRESULT GetRectBox(DWORD type, RECT* out, int outMode);
    HRESULT RemoveRectBox(DWORD mask, LONG left, LONG top);
    HRESULT RemoveRectBoxWithType(DWORD mask);
    HRESULT ShowRectBox(DWORD mask, int show);
    HRESULT ReportSelPoint(int x, int y, int inMode, int outMode, int flag);
    // Video pixels to display pixels (toDisplay) or back, when both sizes
    // are known and differ.
    void ConvertBoxPoint(LONG* x, LONG* y, bool toDisplay) const;

    // The selection box and the border window that follows it on screen.
    void SetBorderWindowFactory(BorderWindowFactory factory);
    HRESULT SetSelectionBox(const RECT* rect, int inMode, int outMode, DWORD colour);
    HRESULT PlaceBorderWindow(int flag);
    // Stops the tracking and destroys the border window.
    void CloseBorderWindow();
    bool HasBorderWindow();
    bool IsTracking() const { return m_trackThread.load() != nullptr; }

    // Video decoder parameters: aspect, trims, margins, mask-out, logos,
    // mosaics, text overlays, cut-time images, frame rate.
    double GetFrameRate();

    // External and embedded subtitle decoders.
    HRESULT SendSubtitleMargins();
    HRESULT SendFrameInfo();
    // The embedded subtitle decoder for the subtitle decoder kind.
    HRESULT AddSubtitleDecoder();

    // Programs and tracks.

    // Snapshots and fetched images.
    enum SnapshotFormat : int { kSnapshotBmp = 1, kSnapshotJpeg = 2 };
    // The picture on screen as a BMP (format 1, or any picture not of 24 or
    // 32 bits) or a JPEG, into the file or into a malloc'ed buffer the
    // caller frees; a running graph is paused for the capture.
    HRESULT TakeSnapshot(int format, FILE* file, void** outBuffer, int* outSize);
    // To a file (written under a temporary name, renamed when whole) or
    // posted to an "http:"/"https:" URL (the answer's number is the result).
    HRESULT SaveSnapshot(LPCWSTR pathOrUrl, int format, int width, int height);
    HRESULT GetSnapshotData(void** outBuffer, int* outSize, int format, int width, int height);
    // How long a snapshot post waits for its answer (tests shorten it).
    static void SetSnapshotPostLimitMs(DWORD ms);
    HRESULT FetchImage(int* outSize, int* outType, LPCWSTR url, void** outData);
    // 1 when the data was long enough to test, else 0.
    static int ImageSignatureType(const void* data, int size, int* outType);

protected:
    DShowPlayer();
    void ApplyVolume();
    LONGLONG CurrentPosition();
    bool Closing() const { return m_closing.load(); }

private:
    void FreeStillImage();
    void ReleaseMediaParts();
    // Drops the renderer's interfaces under the border lock (the tracking
    // thread reads them).
    void ReplaceRendererParts(IVMRWindowlessControl9* windowless, CVideoCompositor9* compositor);
    void StartTracking();
    void StopTracking();
    static DWORD WINAPI TrackingThread(void* self);

    std::atomic<int> m_state{kStateClosed};
    std::atomic<int> m_durationSource{0};
    std::atomic<bool> m_closing{false};
    HWND m_videoWindow = nullptr;
    HWND m_notifyWindow = nullptr;
    UINT m_notifyMessage = 0;
    std::atomic<DWORD> m_capabilities{0};
    std::atomic<bool> m_pausedSinceSeek{false};
    std::atomic<bool> m_hasAudio{false};
    std::atomic<LONG> m_volume{0};
    std::atomic<int> m_mute{0};
    std::atomic<bool> m_refreshWhenStopped{true};
    std::atomic<bool> m_live{false};
    std::atomic<IPlaybackEvent*> m_sink{nullptr};
    IGraphAssembly* m_assembly;

    // Graph interfaces: set and cleared under the engine lock.
    CRavoGraphBuilder* m_builder = nullptr;
    IMediaControl* m_control = nullptr;
    IMediaEventEx* m_events = nullptr;
    IMediaSeeking* m_seeking = nullptr;
    IVideoFrameStep* m_frameStep = nullptr;
    IBasicAudio* m_basicAudio = nullptr;
    IVqMediaStreaming* m_streamJob = nullptr;
    std::atomic<unsigned> m_graphGeneration{0};

    WCHAR* m_url = nullptr;
    std::atomic<int> m_networkKind{kNetUnknown};
    std::atomic<int> m_mediaKind{kMediaNone};
    std::atomic<int> m_subKind{0};
    std::atomic<BYTE*> m_stillImage{nullptr};
    LONGLONG m_stillImageSize = 0;
    std::atomic<int> m_resizeMode{0};
    TrackSelection m_selection;
    int m_subtitleKind = 0;
    IVQDVDVideoCtrl* m_dvd = nullptr;
    IVelBDMVSourceControl* m_bdmv = nullptr;
    IBaseFilter* m_videoDecoder = nullptr;
    IVideoDecoderControl* m_decoderControl = nullptr;
    IAudioDecoderControl* m_soundLevel = nullptr;
    IVMRWindowlessControl9* m_windowless = nullptr;
    CVideoCompositor9* m_compositor = nullptr;
    // Decoder parameter records (kept across media).

    // External subtitle record and the subtitle filters.

    // Program helper and compose titles.

    // Lock order: the engine lock, then m_borderLock. The tracking thread
    // takes only m_borderLock, so the engine may stop it under its lock.
    std::mutex m_borderLock;
    BorderWindowFactory m_borderFactory;
    CBorderWnd* m_border = nullptr;
    DWORD m_borderColour = 0x0000FFFF;
    // Each handle is taken out by an exchange before it is closed, so the
    // thread and the stopper close each exactly once.
    std::atomic<HANDLE> m_trackEvent{nullptr};
    std::atomic<HANDLE> m_trackThread{nullptr};
    VideoInfo m_videoInfo;
    std::atomic<int> m_streamFirstMs{0};
    std::atomic<int> m_durationMs{0};
    CRITICAL_SECTION m_lock;
    std::atomic<HRESULT> m_lastFailure{S_OK};
    LONG m_ref = 1;
};

class CUMPlayer : public DShowPlayer, public IPlaybackAction {
public:
    // Made with one reference; null when out of memory.
    static CUMPlayer* Create(IPlaybackEvent* sink);

    HRESULT STDMETHODCALLTYPE Open(LPCWSTR url, LPCWSTR protocolInfo, int networkType,
                                   int startMode) override;
    HRESULT STDMETHODCALLTYPE SetPlayState(int state, int value) override;
    HRESULT STDMETHODCALLTYPE Stop(int positionLow, int positionHigh, int value) override;
    HRESULT STDMETHODCALLTYPE Close() override;
    HRESULT STDMETHODCALLTYPE SetFullScreen(int mode) override;
    HRESULT STDMETHODCALLTYPE IsAudioMeterHidden() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetAudioMeter(int, int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Seek(int positionLow, int positionHigh, int flags, int* outPositionMs,
                                   int value) override;
    HRESULT STDMETHODCALLTYPE SeekNoResult(int positionLow, int positionHigh, int mode,
                                           int flags) override;
    int STDMETHODCALLTYPE GetMute() override { return Muted(); }
    HRESULT STDMETHODCALLTYPE SetMute(int mute) override { return DShowPlayer::SetMute(mute); }
    int STDMETHODCALLTYPE GetVolume() override { return VolumeUnitsToPercent(VolumeUnits()); }
    HRESULT STDMETHODCALLTYPE SetVolume(int percent) override;
    int STDMETHODCALLTYPE GetResizeMode() override { return ResizeMode(); }
    HRESULT STDMETHODCALLTYPE SetResizeMode(int mode) override;
    int STDMETHODCALLTYPE IsNotLive() override { return IsLive() ? 0 : 1; }

    HRESULT HoldOn(int flag);

private:
    CUMPlayer() = default;
    std::atomic<int> m_savedState{kStateClosed};
};
