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
#include <functional>
#include <memory>
#include <mutex>

#include "dshow/dshow.h"
#include "plovex/media_streaming.h"
#include "plovex/playback.h"
#include "plovexengine/border_window.h"
#include "plovexengine/classify.h"
#include "plovexengine/graph_builder.h"
#include "plovexengine/subtitles.h"
#include "plovexengine/media_program.h"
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

// The top-level window a window belongs to (null for null).
HWND RootWindowOf(HWND window);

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
    bool HasAudio() const { return m_hasAudio.load(); }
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
    // Reconnects the pins with the graph stopped, shows the position again
    // and restores the play state; the number of pins handled.
    int ReconnectPinsStopped(IPin** pins, int count);
    // Runs work with the graph stopped, then runs or pauses it as before.
    void WithGraphStopped(const std::function<void()>& work);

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
    HRESULT ChangeAspectRatio(int aspectX, int aspectY, int operate, DWORD fillColour);
    HRESULT ApplyTrimout(int left, int top, int right, int bottom);
    HRESULT ChangeBlackMargin(int left, int top, int right, int bottom, DWORD colour);
    HRESULT ApplyMaskout(int left, int top, int right, int bottom, int alpha, DWORD colour);
    HRESULT AddLogoImage(LPCWSTR url, int x, int y, int width, int height, int alpha);
    HRESULT AddMosaicMaskEx(int x, int y, int width, int height, int style, int density, int begin,
                            int end);
    HRESULT ClearMosaicMask();
    HRESULT SetCutTimeImage(LPCWSTR url, int x, int y, int width, int height, int alpha, int mode);
    HRESULT AddCutTime(int begin, int end);
    HRESULT SendCutImage(int refresh);
    HRESULT SetDisplayString(LPCWSTR text, LPCWSTR fontName, int fontSize, DWORD fontColour,
                             int fontAlpha, DWORD backColour, int backAlpha, int x, int y,
                             int width, int height, int destWidth, int destHeight, int startTime,
                             int endTime);
    double GetFrameRate();
    // A new default video decoder gets every kept record again; after the
    // wiring, the cut-time images follow.
    void ResendDecoderParameters();
    void ResendCutImages();
    // The kept records (src/decoder_params.h).
    struct DecoderParams;

    // External and embedded subtitle decoders.
    HRESULT SendSubtitleMargins();
    HRESULT SendFrameInfo();
    // The embedded subtitle decoder for the subtitle decoder kind.
    HRESULT AddSubtitleDecoder();
    // The embedded subtitle decoder in the graph (not referenced) or null;
    // dropping it also clears the subtitle decoder kind.
    IBaseFilter* SubtitleDecoder() const { return m_subtitles.embedded; }
    void DropSubtitleDecoder();
    HRESULT AddExtSubtitle(LPCWSTR path, int position, LPCWSTR fontName, DWORD colour, int fontSize,
                           int delay);
    HRESULT SetExtSubtitlePos(int position);
    HRESULT SetExtSubtitleFont(LPCWSTR fontName, DWORD colour, int fontSize);
    HRESULT SetExtSubtitleOpaque(int opacity);
    HRESULT SetExtSubtitleDelayTime(int delay);
    HRESULT SetExtSubtitleFontInfo(LPCWSTR fontName, int fontSize, LPCWSTR fontName2,
                                   int fontSize2);
    HRESULT SetExtSubtitleBoxInfo(int x, int y, int width, int height);
    HRESULT SetTranscodeOutVideoSize(int width, int height, int aspectX, int aspectY);
    HRESULT InsertExternalSubtitle(int setSegment);
    HRESULT RemoveExternalSubtitle();
    // Reads an http(s) source whole (malloc'd into *outData) and types a
    // subtitle by its content type or extension; a local path is typed
    // only. The extension written holds no path separator.
    static HRESULT ReadSubtitleSource(int* outSize, int* outType, LPCWSTR pathOrUrl, void** outData,
                                      WCHAR* outExtension, int extensionCapacity);
    void SetExtSubtitlesEnabled(int enabled) { m_subtitles.enabled = enabled ? 1 : 0; }
    const ExternalSubtitle* ExtSubtitle() const { return m_subtitles.record; }
    // Releases the subtitle filters with the graph (under the engine lock).
    void ReleaseSubtitleFilters();
    // Tells the external subtitle parser where a seek landed.
    void NotifySubtitleSegment(LONGLONG position);
    // The margin record of the decoder parameters, or null.
    const VDMarginRecord* BlackMarginRecord() const;

    // Programs and tracks. Without a program helper or disc source the
    // counts answer E_NOTIMPL and the texts null; texts are the caller's to
    // free (std::free).
    int MediaProgramCount();
    WCHAR* MediaProgramDesc(int index);
    int CurrentMediaProgram();
    int MediaAudioCount(int program);
    WCHAR* MediaAudioLanguage(int program, int audio);
    int MediaAudioPID(int program, int audio);
    int CurrentMediaAudio(int program);
    HRESULT SelectMediaTrack(int program, int video, int audio, int subtitle);
    HRESULT SelectTrackByID(int program, int video, int audio, int subtitle);
    // Null clears the selection.
    HRESULT SetTrackSelection(const TrackSelection* selection);
    HRESULT AddComposeTitle(int title, int video, int audio, int subtitle);
    // A negative title clears the list.
    HRESULT RemoveComposeTitle(int title);
    const std::vector<ComposeTitle>& ComposeTitles() const { return m_composeTitles; }
    // The playlist identifier, or a failure (negative).
    int PlaylistIdAt(int index);
    // Takes ownership of the helper (null drops the current one).
    void SetProgramHelper(CMediaProgram* helper);
    CMediaProgram* ProgramHelper() const { return m_program; }
    // SelectTrackByID's three paths and their shared steps (engine lock held).
    HRESULT SelectWithHelper(const TrackSelection& previous);
    HRESULT SelectOnBluray(const TrackSelection& previous);
    HRESULT SelectOnDvd(const TrackSelection& previous);
    // Stops a running or paused graph; the play state it had.
    int StopForSwitch();
    // New video information, seeking capabilities and duration (notification 7).
    void AfterSwitch();
    void ResumeAfterSwitch(int state, bool keepPosition);
    // A disc source's switch: its outputs disconnected around select().
    template <class Select>
    HRESULT SwitchDiscSource(IUnknown* control, int subtitleKind, bool keepPosition, Select select);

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
    struct FreeDecoderParams {
        void operator()(DecoderParams* params) const;
    };
    std::unique_ptr<DecoderParams, FreeDecoderParams> m_params;
    // Null only when out of memory.
    DecoderParams* Params();
    // The refresh and reconnect rules around one SetParameter.
    HRESULT SendRefreshing(DWORD code, void* in);
    HRESULT SendReconnecting(DWORD code, void* in);
    void RefreshPicture();

    // External subtitle record and the subtitle filters.
    SubtitleParts m_subtitles;

    // Program helper and compose titles.
    CMediaProgram* m_program = nullptr;
    std::vector<ComposeTitle> m_composeTitles;
    // A switch found a new duration: notification 7 once the lock is left.
    std::atomic<bool> m_durationNotice{false};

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
