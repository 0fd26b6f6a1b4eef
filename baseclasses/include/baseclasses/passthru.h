// Seeking pass-through: IMediaSeeking and IMediaPosition of a filter that
// does not seek by itself, forwarded to the pin upstream of its input.
#pragma once

#include "baseclasses/combase.h"
#include "baseclasses/wxutil.h"
#include "dshow/dshow.h"

// Answers both seeking interfaces by asking the same interface of a peer. CMediaPosition supplies
// the IMediaPosition identity and its automation methods, CPosPassThru adds IMediaSeeking and
// finds the peers from its stored pin, and CRendererPosPassThru replaces GetMediaTime with an
// answer of its own. CSeekingPassThru is the creatable wrapper: it is built without a pin and gets
// one through Init, which has to come before its seeking interfaces are used.
class CMediaPosition : public IMediaPosition, public CUnknown {
public:
    CMediaPosition(CObjectName name, LPUNKNOWN pUnk);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // No automation.
    STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override;
    // IMediaPosition derives from IDispatch, so these methods must exist for the class to be
    // instantiable.
    STDMETHODIMP GetTypeInfo(UINT iTInfo, DWORD lcid, ITypeInfo** ppTInfo) override;
    STDMETHODIMP GetIDsOfNames(REFIID riid, OLECHAR** rgszNames, UINT cNames, DWORD lcid,
                               DISPID* rgDispId) override;
    STDMETHODIMP Invoke(DISPID dispIdMember, REFIID riid, DWORD lcid, WORD wFlags,
                        tagDISPPARAMS* pDispParams, tagVARIANT* pVarResult,
                        tagEXCEPINFO* pExcepInfo, UINT* puArgErr) override;
};

class CPosPassThru : public IMediaSeeking, public CMediaPosition {
public:
    CPosPassThru(CObjectName name, LPUNKNOWN pUnk, HRESULT* phr, IPin* pPin);

    // Needed again here: IMediaSeeking brings a second IUnknown base that the overrides in
    // CMediaPosition do not cover. One set of methods now serves both bases and sends every count
    // to the owner.
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IMediaSeeking
    STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP CheckCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP IsFormatSupported(const GUID* pFormat) override;
    STDMETHODIMP QueryPreferredFormat(GUID* pFormat) override;
    STDMETHODIMP GetTimeFormat(GUID* pFormat) override;
    STDMETHODIMP IsUsingTimeFormat(const GUID* pFormat) override;
    // The format set here is the unit of the LONGLONG positions in the other IMediaSeeking calls.
    STDMETHODIMP SetTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP GetDuration(LONGLONG* pDuration) override;
    STDMETHODIMP GetStopPosition(LONGLONG* pStop) override;
    STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;
    STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                   const GUID* pSourceFormat) override;
    STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                              DWORD dwStopFlags) override;
    STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
    STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
    STDMETHODIMP SetRate(double dRate) override;
    STDMETHODIMP GetRate(double* pdRate) override;
    STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override;
    virtual HRESULT GetMediaTime(LONGLONG* pStartTime, LONGLONG* pEndTime);

    // IMediaPosition
    STDMETHODIMP get_Duration(REFTIME* plength) override;
    // REFTIME is a double in seconds, unlike the LONGLONG positions above. In 100 ns units, 1.5
    // seconds is 15,000,000.
    STDMETHODIMP put_CurrentPosition(REFTIME llTime) override;
    STDMETHODIMP get_CurrentPosition(REFTIME* pllTime) override;
    STDMETHODIMP get_StopTime(REFTIME* pllTime) override;
    STDMETHODIMP put_StopTime(REFTIME llTime) override;
    STDMETHODIMP get_PrerollTime(REFTIME* pllTime) override;
    STDMETHODIMP put_PrerollTime(REFTIME llTime) override;
    STDMETHODIMP put_Rate(double dRate) override;
    STDMETHODIMP get_Rate(double* pdRate) override;
    STDMETHODIMP CanSeekForward(LONG* pCanSeekForward) override;
    STDMETHODIMP CanSeekBackward(LONG* pCanSeekBackward) override;

private:
    HRESULT GetPeerSeeking(IMediaSeeking** pp);
    HRESULT GetPeerPosition(IMediaPosition** pp);

    // Since no reference keeps the pin alive, it must outlive this object.
    IPin* m_pPin;  // not referenced
};

class CRendererPosPassThru : public CPosPassThru {
public:
    CRendererPosPassThru(CObjectName name, LPUNKNOWN pUnk, HRESULT* phr, IPin* pPin);
    HRESULT GetMediaTime(LONGLONG* pStartTime, LONGLONG* pEndTime) override;

private:
    CCritSec m_PositionLock;
    LONGLONG m_StartMedia = 0;
    LONGLONG m_EndMedia = 0;
    // Starts TRUE while both times are 0, which keeps "no time yet" apart from a real position of
    // 0.
    BOOL m_bReset = TRUE;
};

class CSeekingPassThru : public ISeekingPassThru, public CUnknown {
public:
    // Has the signature of LPFNNewCOMObject, so it can serve as m_lpfnNew of a factory template.
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);
    CSeekingPassThru(CObjectName name, LPUNKNOWN pUnk, HRESULT* phr);
    ~CSeekingPassThru() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP Init(BOOL bSupportRendering, IPin* pPin) override;

private:
    // Stays null until Init.
    CPosPassThru* m_pPosPassThru = nullptr;
};
