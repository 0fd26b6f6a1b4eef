#include "journal_fakes.h"

#include <algorithm>
#include <cstdio>

#include "interfaces/ravoengine.h"
#include "plovexengine/graph_builder.h"
#include "win32/file.h"
#include "win32/text.h"

namespace enginetest {

// Every interface the assembly drives, on one object that forwards its
// lifetime to the mock filter.
class JournalFake final : public IFileSourceFilter,
                          public IHttpSrc,
                          public IVqMediaStreaming,
                          public IPushHttpSrc,
                          public IOmnidemux,
                          public IRTPControl,
                          public IAmrPcmSplitter,
                          public ISplitterParam,
                          public ISplitterTimeInfo,
                          public IVideoDecoderControl,
                          public IVideoDecoderInfo,
                          public IAudioDecoderControl,
                          public IVMRFilterConfig9,
                          public IVMRWindowlessControl9,
                          public IQualProp,
                          public ISubtitleSplitter2,
                          public ITextSTControl {
public:
    JournalFake(JournalLedger* ledger, const std::string& name)
        : m_ledger(ledger), m_name(name), m_script(ledger->Script(name)) {}

    IUnknown* Answer(REFIID riid) {
        if (riid == __uuidof(IFileSourceFilter)) return static_cast<IFileSourceFilter*>(this);
        if (riid == __uuidof(IHttpSrc)) return static_cast<IHttpSrc*>(this);
        if (riid == __uuidof(IVqMediaStreaming)) return static_cast<IVqMediaStreaming*>(this);
        if (riid == __uuidof(IPushHttpSrc)) return static_cast<IPushHttpSrc*>(this);
        if (riid == __uuidof(IOmnidemux)) return static_cast<IOmnidemux*>(this);
        if (riid == __uuidof(IRTPControl)) return static_cast<IRTPControl*>(this);
        if (riid == __uuidof(IAmrPcmSplitter)) return static_cast<IAmrPcmSplitter*>(this);
        if (riid == __uuidof(ISplitterParam)) return static_cast<ISplitterParam*>(this);
        if (riid == __uuidof(ISplitterTimeInfo)) return static_cast<ISplitterTimeInfo*>(this);
        if (m_name.find("Dec") != std::string::npos) {
            if (riid == __uuidof(IVideoDecoderControl))
                return static_cast<IVideoDecoderControl*>(this);
            if (riid == __uuidof(IVideoDecoderInfo)) return static_cast<IVideoDecoderInfo*>(this);
            if (riid == __uuidof(IAudioDecoderControl))
                return static_cast<IAudioDecoderControl*>(this);
        }
        if (m_name == "Vmr9") {
            if (riid == __uuidof(IVMRFilterConfig9)) return static_cast<IVMRFilterConfig9*>(this);
            if (riid == __uuidof(IVMRWindowlessControl9))
                return static_cast<IVMRWindowlessControl9*>(this);
            if (riid == IID_IQualProp) return static_cast<IQualProp*>(this);
        }
        if (m_name == "SubParser" &&
            (riid == __uuidof(ISubtitleSplitter2) || riid == __uuidof(ISubtitleSplitter)))
            return static_cast<ISubtitleSplitter2*>(this);
        if (m_name == "TextSub" && riid == __uuidof(ITextSTControl))
            return static_cast<ITextSTControl*>(this);
        return nullptr;
    }
    MockFilter* owner = nullptr;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        return owner->QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return owner->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return owner->Release(); }

    // IFileSourceFilter
    STDMETHODIMP Load(LPCOLESTR name, const AM_MEDIA_TYPE*) override {
        std::string path = win32::Narrow(name);
        if (path.size() > 4 && path.compare(path.size() - 4, 4, ".sdp") == 0) {
            m_ledger->loadedFile = name;
            HANDLE file = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      0, nullptr);
            char text[256] = {};
            DWORD got = 0;
            if (file != INVALID_HANDLE_VALUE) {
                ReadFile(file, text, sizeof text, &got, nullptr);
                CloseHandle(file);
            }
            m_ledger->loadedText.assign(text, got);
            path = "<downloaded .sdp>";
        }
        Note("Load " + path);
        return m_script.load;
    }
    STDMETHODIMP GetCurFile(LPOLESTR*, AM_MEDIA_TYPE*) override { return E_NOTIMPL; }

    // IHttpSrc (and IOmnidemux's SetParameter, which has the same shape)
    STDMETHODIMP GetContentType(int* type) override {
        Note("ContentType");
        *type = m_script.contentType;
        return S_OK;
    }
    STDMETHODIMP_(BYTE) IsLive() override { return m_script.httpLive ? 1 : 0; }
    STDMETHODIMP SetNoDataWarnings(int, int) override { return S_OK; }
    STDMETHODIMP SetParameter(int code, void* value) override {
        if (code == HTTPSRC_OPEN_LIST) return Note("Set 2 " + OpenRecord(value)), S_OK;
        Note("Set " + std::to_string(code) + "=" + std::to_string(*static_cast<int*>(value)));
        return S_OK;
    }
    // The open record {1, block}: the block's words 1, 9 and 10 hold the
    // URL, a zeroed 964-byte buffer and 964; every other word is 0.
    static std::string OpenRecord(void* value) {
        const auto* record = static_cast<const uintptr_t*>(value);
        const auto* block = reinterpret_cast<const uintptr_t*>(record[1]);
        if (record[0] != 1 || !block || !block[1] || !block[9] || block[10] != 964)
            return "bad record";
        for (int i : {0, 2, 3, 4, 5, 6, 7, 8})
            if (block[i]) return "bad record";
        const auto* buffer = reinterpret_cast<const BYTE*>(block[9]);
        if (!std::all_of(buffer, buffer + 964, [](BYTE b) { return b == 0; }))
            return "buffer not zeroed";
        return win32::Narrow(reinterpret_cast<LPCWSTR>(block[1]));
    }
    STDMETHODIMP GetParameter(int, void*) override { return E_NOTIMPL; }
    STDMETHODIMP GetParameter(int, void**) override { return E_NOTIMPL; }

    // IVqMediaStreaming
    STDMETHODIMP InitStreamJob(LPCWSTR url, DWORD, IStreamingState* listener,
                               const AM_MEDIA_TYPE*) override {
        Note("Init " + win32::Narrow(url) + (listener ? " with the player" : ""));
        return S_OK;
    }
    STDMETHODIMP ParameterOperate(int code, INT_PTR value) override {
        std::string line = "Param " + std::to_string(code);
        switch (code) {
            case 9:
                line += "=" + std::string(reinterpret_cast<const char*>(value));
                break;
            case 21:
                line += "=" + (value ? win32::Narrow(reinterpret_cast<LPCWSTR>(value))
                                     : std::string("null"));
                break;
            case 22: {
                // 1024 zeroed characters come in; at most 1023 and a zero go out.
                constexpr size_t kChars = 1024;
                auto* out = reinterpret_cast<char16_t*>(value);
                if (!std::all_of(out, out + kChars, [](char16_t c) { return c == 0; }))
                    line += " not zeroed";
                const size_t n = std::min(m_script.fetchedInfo.size(), kChars - 1);
                std::copy(m_script.fetchedInfo.begin(), m_script.fetchedInfo.begin() + n, out);
                out[n] = 0;
                break;
            }
            case 25:
                *reinterpret_cast<int*>(value) = m_script.jobLive;
                break;
            case 41:
                break;
            default:
                line += "=" + std::to_string(value);
        }
        Note(line);
        return S_OK;
    }
    STDMETHODIMP PreprocessStreamJob(int* kind, int* sub) override {
        Note("Preprocess");
        *kind = m_script.kind;
        *sub = m_script.subKind;
        return m_script.preprocess;
    }
    STDMETHODIMP StartStreamJob() override { return Note("Start"), S_OK; }
    STDMETHODIMP StopStreamJob() override { return S_OK; }
    STDMETHODIMP ExitStreamJob() override { return S_OK; }
    STDMETHODIMP IsReadyToOutput() override { return S_OK; }
    STDMETHODIMP SpeedupStreamJob() override { return S_OK; }
    STDMETHODIMP GetDataSize(LONGLONG* total, LONGLONG* buffered) override {
        if (total) *total = m_script.total;
        if (buffered) *buffered = m_script.total;
        return S_OK;
    }
    STDMETHODIMP SetPlayState(int) override { return S_OK; }
    STDMETHODIMP CloseStreamJob() override { return Note("Close"), S_OK; }

    // IPushHttpSrc
    STDMETHODIMP SetDuration(LONGLONG duration) override {
        return Note("Duration " + std::to_string(duration)), S_OK;
    }
    STDMETHODIMP ReadAtPos(LONGLONG, LONG, BYTE*, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP SetMediaKind(int kind, int sub) override {
        return Note("Kind " + std::to_string(kind) + "/" + std::to_string(sub)), S_OK;
    }

    // IRTPControl
    STDMETHODIMP GetPayloadType(int* type) override {
        *type = m_script.payload;
        return Note("Payload"), S_OK;
    }
    STDMETHODIMP NotImplemented(INT_PTR, INT_PTR, INT_PTR, INT_PTR, INT_PTR) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP NoOperation(INT_PTR) override { return S_OK; }
    STDMETHODIMP GetStreamInfo(int, RtpProgramInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP LoadSDP(LPCOLESTR, LPCOLESTR) override { return E_NOTIMPL; }

    // IAmrPcmSplitter
    STDMETHODIMP Reserved(int) override { return S_OK; }
    STDMETHODIMP GetMode(int*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTotalLength(LONGLONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetMode(int mode, const AmrPcmFormat* f, LONGLONG total) override {
        Note("Mode " + std::to_string(mode) + " " + std::to_string(f->channels) + "ch " +
             std::to_string(f->bitsPerSample) + "bit " + std::to_string(f->sampleRate) + "Hz " +
             std::to_string(total));
        return S_OK;
    }

    // ISplitterParam, ISplitterTimeInfo
    STDMETHODIMP Set(DWORD code, void* value) override {
        Note("Set " + std::to_string(code) + "=" + std::to_string(*static_cast<int*>(value)));
        return S_OK;
    }
    STDMETHODIMP Get(DWORD, void*) override { return E_NOTIMPL; }
    STDMETHODIMP Query(DWORD code, void* value, void*) override {
        Note("Query " + std::to_string(code) + "=" + std::to_string(*static_cast<int*>(value)));
        return S_OK;
    }

    // IVideoDecoderControl, IVideoDecoderInfo, IAudioDecoderControl
    STDMETHODIMP SetParameter(DWORD code, void* in, void*) override {
        char line[64];
        std::snprintf(line, sizeof line, "Param 0x%X%s", static_cast<unsigned>(code),
                      code == VDPARAM_INIT ? (*static_cast<int*>(in) == 1 ? "=1" : "=?") : "");
        return Note(line), S_OK;
    }
    STDMETHODIMP GetCodecId(INT32*) override { return E_NOTIMPL; }
    STDMETHODIMP_(const VIDEOINFOHEADER2*) GetVideoInfo() override { return &m_script.videoInfo; }
    STDMETHODIMP GetFrameCounts(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetInputType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP GetLastFrameTime(REFERENCE_TIME*) override { return E_NOTIMPL; }
    STDMETHODIMP GetNotifyCount(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetOption(DWORD option) override {
        return Note("Option " + std::to_string(option)), S_OK;
    }
#define JOURNAL_UNUSED_SLOT(n) \
    STDMETHODIMP Reserved##n() override { return E_NOTIMPL; }
    RAVO_AUDIO_DECODER_RESERVED_SLOTS(JOURNAL_UNUSED_SLOT)
#undef JOURNAL_UNUSED_SLOT
    STDMETHODIMP GetSoundLevel(INT32* count, INT32*) override {
        *count = 0;
        return S_OK;
    }

    // IVMRFilterConfig9
    STDMETHODIMP SetImageCompositor(IVMRImageCompositor9* compositor) override {
        return Note(compositor ? "Compositor" : "No compositor"), S_OK;
    }
    STDMETHODIMP SetNumberOfStreams(DWORD) override { return S_OK; }
    STDMETHODIMP GetNumberOfStreams(DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP SetRenderingPrefs(DWORD) override { return S_OK; }
    STDMETHODIMP GetRenderingPrefs(DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP SetRenderingMode(DWORD mode) override {
        return Note("Mode " + std::to_string(mode)), S_OK;
    }
    STDMETHODIMP GetRenderingMode(DWORD*) override { return E_NOTIMPL; }

    // IVMRWindowlessControl9
    STDMETHODIMP GetNativeVideoSize(LONG* w, LONG* h, LONG*, LONG*) override {
        *w = m_script.nativeWidth;
        *h = m_script.nativeHeight;
        return S_OK;
    }
    STDMETHODIMP GetMinIdealVideoSize(LONG*, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetMaxIdealVideoSize(LONG*, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetVideoPosition(const RECT*, const RECT* d) override {
        return Note("Position " + std::to_string(d->left) + "," + std::to_string(d->top) + "," +
                    std::to_string(d->right) + "," + std::to_string(d->bottom)),
               S_OK;
    }
    STDMETHODIMP GetVideoPosition(RECT* s, RECT* d) override {
        *s = m_script.source;
        *d = m_script.destination;
        return S_OK;
    }
    STDMETHODIMP GetAspectRatioMode(DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP SetAspectRatioMode(DWORD mode) override {
        return Note("Aspect " + std::to_string(mode)), S_OK;
    }
    STDMETHODIMP SetVideoClippingWindow(HWND) override { return Note("Clip"), S_OK; }
    STDMETHODIMP RepaintVideo(HWND, HDC) override { return S_OK; }
    STDMETHODIMP DisplayModeChanged() override { return S_OK; }
    STDMETHODIMP GetCurrentImage(BYTE**) override { return E_NOTIMPL; }
    STDMETHODIMP SetBorderColor(RAVO_COLORREF) override { return S_OK; }
    STDMETHODIMP GetBorderColor(RAVO_COLORREF*) override { return E_NOTIMPL; }

    // IQualProp
    STDMETHODIMP get_FramesDroppedInRenderer(int* n) override { return *n = 0, S_OK; }
    STDMETHODIMP get_FramesDrawn(int* n) override { return *n = 0, S_OK; }
    STDMETHODIMP get_AvgFrameRate(int* n) override { return *n = 0, S_OK; }
    STDMETHODIMP get_Jitter(int* n) override { return *n = 0, S_OK; }
    STDMETHODIMP get_AvgSyncOffset(int* n) override { return *n = 0, S_OK; }
    STDMETHODIMP get_DevSyncOffset(int* n) override { return *n = 0, S_OK; }

    // ISubtitleSplitter2 (times in ms); SetTimeOffset serves ITextSTControl too.
    STDMETHODIMP Init(REFERENCE_TIME, REFERENCE_TIME, double, double) override { return S_OK; }
    STDMETHODIMP SetNewSegment(REFERENCE_TIME time, REFERENCE_TIME duration, double rate,
                               double frameRate) override {
        char line[96];
        std::snprintf(line, sizeof line, "Segment %lld %lld %g %g",
                      static_cast<long long>(time / 10000),
                      static_cast<long long>(duration / 10000), rate, frameRate);
        return Note(line), S_OK;
    }
    STDMETHODIMP SetTimeOffset(LONG ms) override {
        return Note("Offset " + std::to_string(ms)), S_OK;
    }
    STDMETHODIMP GetProperty(LONG, LONG, void*) override { return E_NOTIMPL; }
    STDMETHODIMP SetProperty(LONG, void*, LONG) override { return E_NOTIMPL; }

    // ITextSTControl
    STDMETHODIMP SetFontName(LPCWSTR key) override {
        return Note("Font " + (key ? win32::Narrow(key) : std::string("null"))), S_OK;
    }
    STDMETHODIMP SetRelativeFontSize(INT) override { return E_NOTIMPL; }
    STDMETHODIMP SetAbsoluteFontSize(INT pixels) override {
        return Note("Size " + std::to_string(pixels)), S_OK;
    }
    STDMETHODIMP SetBorderThickness(INT) override { return E_NOTIMPL; }
    STDMETHODIMP SetSubtitleColor(DWORD text, DWORD border) override {
        char line[48];
        std::snprintf(line, sizeof line, "Colour %06X %X", static_cast<unsigned>(text),
                      static_cast<unsigned>(border));
        return Note(line), S_OK;
    }
    STDMETHODIMP SetSubtitleTransparency(INT alpha) override {
        return Note("Alpha " + std::to_string(alpha)), S_OK;
    }
    STDMETHODIMP SetSubtitleVerticalPos(INT percent, BOOL whole) override {
        return Note("Pos " + std::to_string(percent) + (whole ? " whole" : "")), S_OK;
    }
    STDMETHODIMP SetVideoFrameInfo(const TextSTFrameInfo* f) override {
        return Note("Frame " + std::to_string(f->width) + "x" + std::to_string(f->height) + " " +
                    std::to_string(f->aspectX) + ":" + std::to_string(f->aspectY)),
               S_OK;
    }
    STDMETHODIMP SetVerticalMargins(const INT* m) override {
        return Note("Margins " + std::to_string(m[0]) + "," + std::to_string(m[1]) + "," +
                    std::to_string(m[2]) + "," + std::to_string(m[3])),
               S_OK;
    }
    STDMETHODIMP SetFontInfo(LPCWSTR key1, INT size1, LPCWSTR key2, INT size2) override {
        return Note("Fonts " + win32::Narrow(key1 ? key1 : u"null") + " " + std::to_string(size1) +
                    " " + win32::Narrow(key2 ? key2 : u"null") + " " + std::to_string(size2)),
               S_OK;
    }
    STDMETHODIMP SetTextboxInfo(INT x, INT y, INT w, INT h) override {
        return Note("Box " + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) +
                    "," + std::to_string(h)),
               S_OK;
    }

private:
    void Note(const std::string& call) { m_ledger->m_log.Add(m_name + "." + call); }

    JournalLedger* m_ledger;
    std::string m_name;
    FakeScript& m_script;
};

namespace {

struct FakeClass {
    const GUID* clsid;
    const char* name;
};

const FakeClass kClasses[] = {
    {&CLSID_VqUrlSrcFilter, "Webfetch"},
    {&CLSID_LinkfetchSource, "Linkfetch"},
    {&CLSID_RelayfeedPushSource, "Relayfeed"},
    {&CLSID_WAVEParser, "Wave"},
    {&CLSID_VelWmdemux, "Wmdemux"},
    {&CLSID_VelquinWMVSplitter, "Wmv"},
    {&CLSID_WindowsMpeg1Splitter, "Mpeg1"},
    {&CLSID_VelquinMP4Splitter, "Mp4"},
    {&CLSID_VelquinMXFSplitter, "Mxf"},
    {&CLSID_VelquinMatroskaSplitter, "Mkv"},
    {&CLSID_VelquinDemuxer, "Demuxer"},
    {&CLSID_WindowsMpeg2Demultiplexer, "Mpeg2Demux"},
    {&CLSID_WindowsMpeg2Splitter, "Mpeg2Split"},
    {&CLSID_VelOmnidemux, "Omni"},
    {&CLSID_VelPacketdemux, "Packet"},
    {&CLSID_VelAmrPcmSplitter, "Speech"},
    {&CLSID_VelquinFLVSplitter, "Flv"},
    {&CLSID_H265SourceFilter, "H265"},
    {&CLSID_VelquinVideoDecoder, "VideoDec"},
    {&CLSID_VelquinH265Decoder, "H265Dec"},
    {&CLSID_VelquinAudioDecoder, "AudioDec"},
    {&CLSID_VideoMixingRenderer9, "Vmr9"},
    {&CLSID_DSoundRender, "AudioRen"},
    {&CLSID_SubtitleSplitter, "SubParser"},
    {&CLSID_TextSTDecoder, "TextSub"},
    {&CLSID_Bdgraphics, "PgSub"},
    {&CLSID_SubPicFilter, "SubpicSub"},
};

}  // namespace

JournalLedger::JournalLedger() {
    // Sources have no input; the stream-source and session splitters load
    // their locations themselves.
    for (const char* source :
         {"Webfetch", "Linkfetch", "Relayfeed", "Omni", "Packet", "H265", "SubParser"})
        m_scripts[source].inputs = 0;
    // The mixer takes the video and the subtitles; the renderers end the chain.
    m_scripts["Vmr9"].inputs = 2;
    m_scripts["Vmr9"].outputs = 0;
    m_scripts["AudioRen"].outputs = 0;
    for (const FakeClass& c : kClasses) {
        const std::string name = c.name;
        m_ledger.AddFactory(*c.clsid, [this, name](REFIID riid, void** ppv) {
            const FakeScript& script = m_scripts[name];
            MockFilter* filter =
                MockFilter::Create(name.c_str(), script.inputs, script.outputs, 0, &m_log);
            auto fake = std::make_shared<JournalFake>(this, name);
            fake->owner = filter;
            filter->extraInterface = [fake](REFIID iid) { return fake->Answer(iid); };
            HRESULT hr = filter->QueryInterface(riid, ppv);
            filter->Release();
            return hr;
        });
    }
    IRavoledger* real = ComponentManager();
    m_ledger.AddFactory(CLSID_RavoFilterGraph, [real](REFIID riid, void** ppv) {
        return real ? real->CreateInstance(CLSID_RavoFilterGraph, nullptr, nullptr, 1, riid, ppv)
                    : E_NOTIMPL;
    });
    m_real = UseComponentManager(&m_ledger);
}

JournalLedger::~JournalLedger() { UseComponentManager(m_real); }

std::vector<std::string> JournalLedger::Journal() { return m_log.Calls(); }

}  // namespace enginetest
