// The control's command interface (script surface and engine both implement
// it) and the interface through which the engine reports to the control.
// Plain tables without IUnknown: the slot order is the declaration order.
#pragma once

#include "com/com.h"

// Which caller a command or notification comes from: the control itself,
// the page (may be deferred to the command worker) or the worker.
enum PlaybackCaller : int {
    kCallerControl = 0,
    kCallerPage = 1,
    kCallerWorker = 2,
};

struct IPlaybackAction {
    virtual HRESULT STDMETHODCALLTYPE Open(LPCWSTR url, LPCWSTR protocolInfo, int networkType,
                                           int startMode) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPlayState(int state, int value) = 0;
    virtual HRESULT STDMETHODCALLTYPE Stop(int positionLow, int positionHigh, int value) = 0;
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetFullScreen(int mode) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsAudioMeterHidden() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetAudioMeter(int show, int labels) = 0;
    virtual HRESULT STDMETHODCALLTYPE Seek(int positionLow, int positionHigh, int flags,
                                           int* outPositionMs, int value) = 0;
    virtual HRESULT STDMETHODCALLTYPE SeekNoResult(int positionLow, int positionHigh, int mode,
                                                   int flags) = 0;
    virtual int STDMETHODCALLTYPE GetMute() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMute(int mute) = 0;
    virtual int STDMETHODCALLTYPE GetVolume() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetVolume(int percent) = 0;
    virtual int STDMETHODCALLTYPE GetResizeMode() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetResizeMode(int mode) = 0;
    virtual int STDMETHODCALLTYPE IsNotLive() = 0;
};

// Notification codes of OnPlayerNotify.
enum PlayerNotification : int {
    kNotifyOpenStarted = 0,
    kNotifyOpened = 1,
    kNotifyPlayStateDone = 2,
    kNotifyStopDone = 3,
    kNotifyOpenFailed = 5,
    kNotifyClosed = 6,
    kNotifyDurationChanged = 7,
};

// The engine's own event codes, beside the graph's.
enum PlayerEventCode : LONG {
    kEventFullScreen = 0x1000000,
    kEventOpenProgress =
        0x2000000,  // parameter 1: 3 open start, 2 stream job prepared, 0 video window
    kEventCloseStarted = 0x3000000,
};

struct IPlaybackEvent {
    virtual int STDMETHODCALLTYPE OnPlayerNotify(int code, int post) = 0;
    virtual int STDMETHODCALLTYPE OnPlayerInfo(int value1, int value2, int value3) = 0;
    virtual int STDMETHODCALLTYPE OnPlayerEvent(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;
    virtual int STDMETHODCALLTYPE OnSelBoxPosition(int left, int top, int right, int bottom) = 0;
    virtual int STDMETHODCALLTYPE OnSelPointPosition(int x, int y, int flag) = 0;
};
