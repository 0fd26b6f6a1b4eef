// The MXF demultiplexer filter: the splitter framework over the MXF reader,
// with program and track switching and extra stream pins.
#pragma once

#include "demux/base_splitter.h"
#include "essencedemux/essencedemux.h"
#include "mxf_parser_adapter.h"

// Registration data of the filter.
extern const AMOVIESETUP_FILTER g_MxfSplitterSetup;

class CMXFSplitter : public demux::CBaseSplitter, public IMXFSplitter, public IMultiStreamDemuxer {
public:
    // The constructor traces these four parts joined by dots, as 2.0.0.10.
    static constexpr DWORD kVersion[4] = {2, 0, 0, 10};

    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);
    CMXFSplitter(LPUNKNOWN pUnk, HRESULT* phr);
    ~CMXFSplitter() override;

    // The IUnknown methods arrive through the base filter and both interfaces; the macro overrides
    // them once, so all share one reference count.
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    const AMOVIESETUP_FILTER* GetSetupData() override;

    // IMXFSplitter
    STDMETHODIMP SetParameter(int code, void* value) override;
    STDMETHODIMP GetParameter(int code, void** out) override;
    // IMultiStreamDemuxer
    STDMETHODIMP AddStreamPin(int code, IPin** ppPin) override;
    STDMETHODIMP BindStreamPin(IPin* pin, int trackId) override;
    STDMETHODIMP RemoveStreamPin(IPin* pin) override;

    // Nothing is added at this hook, so it just reports success.
    HRESULT SplitterHook(void*) override { return S_OK; }
    demux::ISplitterParser* CreateParser() override;
    HRESULT BuildMediaType(int streamIndex, CMediaType* pmt) override;

    // Callers of the interface reach this through SetParameter with kMxfSwitchProgram.
    HRESULT SwitchProg(const demux::ProgramSwitchRequest& request);

private:
    StreamRecord* Record(int index);
    HRESULT BuildProgramTable();
    void MarkCurrentTracks();
    HRESULT BuildStreamTable();
    demux::CSplitterOutputPin* OwnOutputPin(IPin* pin);

    // Both tables are null until first requested and owned by the filter. Callers keep the raw
    // pointers, so change a table in place and never replace it.
    demux::SplitterProgramInfo* m_pProgramTable = nullptr;
    demux::SplitterStreamList* m_pStreamTable = nullptr;
};
