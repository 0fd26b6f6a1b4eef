// The DVD-Video source: a disc folder's title (or list of titles) delivered
// pack by pack on three pins, with seeking on the title list's time line.
#pragma once

#include <vector>

#include "dvdengine/dvmc.h"
#include "dvdnavbase/nav_filter.h"
#include "dvdsource/dvd_video_ctrl.h"

extern const AMOVIESETUP_FILTER g_DvdVideoSourceSetup;

RAVO_DEFINE_GUID(MEDIASUBTYPE_DTS, 0xE06D8033, 0xDB46, 0x11CF, 0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C,
                 0xBB, 0xEA);
RAVO_DEFINE_GUID(MEDIASUBTYPE_SDDS, 0xE06D8034, 0xDB46, 0x11CF, 0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C,
                 0xBB, 0xEA);
RAVO_DEFINE_GUID(MEDIATYPE_DvdSubpicture, 0x32718ADB, 0xCFAC, 0x40D5, 0xAD, 0x15, 0xC6, 0x80, 0x28,
                 0xCE, 0xBD, 0xCB);
RAVO_DEFINE_GUID(MEDIASUBTYPE_DvdSubpicture, 0x57A52BCC, 0x98A4, 0x47DA, 0xAE, 0x44, 0xC2, 0xAF,
                 0xB9, 0xD3, 0xF8, 0x34);

// The trailer after the pack in each buffer.
// TRAILER_TITLE_MOVED (in the trailer's spare word) holds the new-title flag
// as it stood when the pack was read: read at delivery, it raced with the
// pull thread moving on to the next title.
enum DvdTrailer : int {
    TRAILER_LENGTH = 2048,
    TRAILER_END = 2050,
    TRAILER_TITLE_MOVED = 2052,
    TRAILER_KIND = 2056
};

// Pending-segment bits of the delivery state.
enum DvdPendingBit : DWORD { PENDING_VIDEO = 1, PENDING_AUDIO = 2, PENDING_SUBPICTURE = 8 };

// Lock order: the filter's locks (base), then m_stateLock; m_notifyLock
// guards only the call into the downstream video decoder.
class CDvdVideoSource final : public CBaseNavFilter, public IVQDVDVideoCtrl {
public:
    static CUnknown* WINAPI CreateInstance(LPUNKNOWN outer, HRESULT* phr);
    ~CDvdVideoSource() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP GetState(DWORD msecs, FILTER_STATE* state) override;

    // IVQDVDVideoCtrl
    STDMETHODIMP SetDVDDirectory(LPCWSTR folder) override;
    STDMETHODIMP SelectTitle(int32_t title, int32_t angle, int32_t audio,
                             int32_t subpicture) override;
    STDMETHODIMP GetTitleCount(int32_t* count) override;
    STDMETHODIMP GetTitleInfo(int32_t title, DvdTitleInfo* info) override;
    STDMETHODIMP GetRecommendedTitle(int32_t* title) override;
    STDMETHODIMP GetPosition(LONGLONG* position) override;
    STDMETHODIMP GetState(int32_t* state) override;
    STDMETHODIMP SetCallback(DvdSourceCallback function, void* context, uintptr_t value) override;
    STDMETHODIMP SelectTitleEx(int32_t count, DvdTitleSelection* selections) override;

    BOOL PrepareStreaming() override;
    HRESULT ProcessSample(IMediaSample* sample) override;
    BOOL CanSeek(CNavOutputPin* pin) override;
    HRESULT SeekTo(REFERENCE_TIME start, REFERENCE_TIME stop) override;

    static LONG PreDeliver(IMediaSample* sample, void* filter);

private:
    CDvdVideoSource(LPUNKNOWN outer, HRESULT* phr);
    HRESULT CreatePins();
    HRESULT SeekToLocked(REFERENCE_TIME start, REFERENCE_TIME stop);
    // Moves the reading to `start` on the title list's time line with its
    // segment; S_FALSE (the end reached) when the engine cannot seek there.
    HRESULT Reposition(REFERENCE_TIME start, REFERENCE_TIME stop);
    HRESULT SelectTitleInt(int32_t title, uint8_t angle, uint8_t audio, uint8_t subpicture);
    // Corrects the choices against the title's counts; false for a title out of range.
    bool CorrectChoices(int32_t title, uint8_t* angle, uint8_t* audio, uint8_t* subpicture,
                        bool logMissingSubpicture);
    HRESULT Fail(LONG event);
    void SetPinDurations(REFERENCE_TIME duration);
    // Segment from 0 to the current title's end, no seek or stop, new title.
    void ResetPositions();
    void ResetDelivery();
    bool DeliverPack(IMediaSample* sample, const DvmcPackInfo& info);
    void SendSubpictureSettings(bool stamped);
    void NotifyVideoDecoder();
    REFERENCE_TIME ListDuration(size_t entries);
    CMediaType VideoType(bool withTitle);
    CMediaType AudioType(bool withTitle);

    CNavOutputPin* m_video = nullptr;
    CNavOutputPin* m_audio = nullptr;
    CNavOutputPin* m_subtitle = nullptr;
    DvmcContext* m_context = nullptr;

    // Delivery state. Sample times count from m_refPts (90 kHz on the list's
    // time line); m_basePts is what a restart of delivery takes: after a
    // seek its target, so the pictures before it come early and are not
    // shown; else -1, taken from the first stamped pack.
    LONGLONG m_refPts = -1;
    LONGLONG m_basePts = -1;
    // The reading is not where the position was last set (packs read, or
    // the seek failed): a restart from stopped seeks there again.
    bool m_rewind = false;
    DWORD m_pending = 0;
    CNavOutputPin* m_currentPin = nullptr;

    CCritSec m_stateLock;
    CCritSec m_notifyLock;
    CCritSec m_spare;  // kept for the third of the filter's own locks

    std::vector<DvdTitleSelection> m_list;
    int32_t m_listIndex = 0;
    int32_t m_listMode = 0;
    LONGLONG m_listOffset = 0;  // 90 kHz
    std::atomic<int32_t> m_newTitle{1};

    REFERENCE_TIME m_segStart = 0, m_segStop = -1, m_seekStart = 0, m_requestedStop = -1;
    LONGLONG m_stopPts = -1;
    DvmcTitle m_title{};
    bool m_titleSelected = false;
    uint8_t m_audioPos = 255, m_subpicturePos = 255;
    std::atomic<LONGLONG> m_position{-1};

    DvdSourceCallback m_callback = nullptr;
    void* m_callbackContext = nullptr;
    uintptr_t m_callbackValue = 0;
};
