// The source side of a medium: phase 1 by network kind (the URL source
// filter), phase 2 the stream job (push or URL stream source), phase 3 the
// splitter by media kind, then the connection and the fallback to the
// general demultiplexer.
#include <cstdlib>
#include <cstring>
#include <string>

#include "dvdsource/dvd_video_ctrl.h"
#include "neighbour_interfaces.h"
#include "omnidemux/omnidemux.h"
#include "outside_decoders/decoder_interfaces.h"
#include "outside_splitters/splitter_interfaces.h"
#include "plovexengine/assembly.h"
#include "plovexengine/services.h"
#include "plovexengine/wiring.h"
#include "webfetch/webfetch.h"
#include "win32/file.h"
#include "win32/text.h"

// Turns a URL into a graph that ends in one splitter filter, which the caller receives with its
// reference. BuildSourceGraph creates a SourceBuild for a single run, and Run drives the phases:
// the media kind found by an early phase decides whether the stream job is needed and which
// splitter the last phase adds. The phases share the media kind, the live flag and two owned
// filter slots, source_ and splitter_. A phase that gives up a filter must empty its slot, because
// later steps take a filled slot as a filter still in use. If the build fails, the stream job is
// dropped and a remaining splitter is removed from the graph.
RAVO_DEFINE_GUID(CLSID_DvdSource, 0xD0EBD135, 0xC235, 0x493B, 0xB1, 0x9D, 0x47, 0xDA, 0xE6, 0x7A,
                 0x6B, 0x15);

const WCHAR kNameUrlSourceFilter[] = u"Velquin Source Filter";
const WCHAR kNameOmnidemux[] = u"Velquin Omnidemux";
const WCHAR kNameDemuxer[] = u"Velquin Demuxer";

namespace {

// Keys for the stream job's ParameterOperate, whose second argument is an INT_PTR. Mode, timeout
// and network kind travel as plain numbers; the others pass an address.
enum ProtocolParam : int {
    kJobTimeSink = 41,
    kJobMode = 2,
    kJobTimeout = 5,
    kJobNetworkKind = 11,
    kJobDrmKey = 9,
    kJobProtocolInfo = 21,
    kJobFetchProtocolInfo = 22,
    kJobLive = 25,
};
enum HttpSrcParam : int { kHttpOpenRecord = 2, kHttpTimeout = 5 };
enum : int { kOmniLive = 1, kDemuxerLive = 28 };
enum : int { kRtpPayloadTransport = 1 };
enum : LONG { kEventStreamStarted = 0x2000000 };
constexpr int kFetchedInfoChars = 1024;  // zeroed; read to the first zero
// The key must be shorter than this, so at most 255 bytes plus the closing zero are handed on.
constexpr int kDrmKeyBytes = 256;
constexpr int kPushTimeoutMs = 15000, kUrlTimeoutMs = 20000, kUdpTimeoutMs = 15000;

// Returns a new reference that the caller has to release, or null when the object is null or lacks
// the interface.
template <class I>
I* Query(IUnknown* from) {
    I* out = nullptr;
    if (from) from->QueryInterface(__uuidof(I), reinterpret_cast<void**>(&out));
    return out;
}

template <class T>
void ReleaseSet(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// A decimal number right after the key, or fallback when there is none.
int NumberAfter(LPCWSTR text, const char* key, int fallback) {
    // With the key "rate=", the text "rate=44100;channels=2" gives 44100, while "rate=x" or a null
    // text gives the fallback.
    LPCWSTR at = text ? FindAscii(text, key) : nullptr;
    if (!at) return fallback;
    at += std::strlen(key);
    if (*at < u'0' || *at > u'9') return fallback;
    long long v = 0;
    // The loop stops once the value reaches the int limit, so the 64-bit sum cannot overflow
    // however many digits follow. For example, 3000000000 is returned as 2147483647.
    for (; *at >= u'0' && *at <= u'9' && v < 0x7FFFFFFF; ++at) v = v * 10 + (*at - u'0');
    return static_cast<int>(v > 0x7FFFFFFF ? 0x7FFFFFFF : v);
}

// One medium's build: the fields the three phases share.
class SourceBuild {
public:
    // Empty protocol information is stored as null, so the phases need only one test for "none
    // given".
    SourceBuild(DShowPlayer* player, LPCWSTR url, WCHAR* info, int networkType, int networkKind)
        : p_(player),
          g_(player->Builder()),
          url_(url),
          info_(info && *info ? info : nullptr),
          networkType_(networkType),
          networkKind_(networkKind) {}
    // After a successful run both slots are already empty. After a failed one this releases the
    // splitter that Run has taken out of the graph.
    ~SourceBuild() {
        ReleaseSet(source_);
        ReleaseSet(splitter_);
    }

    HRESULT Run(IBaseFilter** last, GUID* video, GUID* audio);

private:
    HRESULT Add(const GUID& clsid, LPCWSTR name, IBaseFilter** out) {
        return AddFilterByClsid(g_, &clsid, out, name);
    }
    // Takes the filter out of the graph as well as dropping the reference; a plain
    // ReleaseSet(source_) leaves the filter in the graph.
    void RemoveSource() {
        if (!source_) return;
        DisconnectAndRemoveFilter(g_, source_);
        ReleaseSet(source_);
    }
    // Keeps the local kind and the player's copy in step, so kind_ and sub_ should not be set
    // directly.
    void SetKind(int kind, int sub = 0) {
        kind_ = kind;
        sub_ = sub;
        p_->SetMediaKind(kind, sub);
    }
    void SetLive() {
        live_ = true;
        p_->SetLive(true);
    }

    void Phase1();
    HRESULT Phase2();
    HRESULT AddStreamSource(bool push, LPCWSTR info, const WCHAR* dtcpHost, int dtcpPort);
    HRESULT Phase3(GUID* video, GUID* audio, bool* fallback);
    HRESULT LoadUrlInto(IBaseFilter* filter);
    HRESULT ProgramSetup(ProgramHelperKind helperKind);
    void ApplyRememberedSelection(int wanted);
    void ForgetSelection();
    HRESULT TransportChain();
    HRESULT DvdSetup();
    HRESULT BluraySetup();
    void LpcmSetup();
    HRESULT Fallback();

    // The player, its builder and the URL are borrowed and have to outlive the build.
    DShowPlayer* p_;
    CRavoGraphBuilder* g_;
    LPCWSTR url_;
    // Writable on purpose: Phase2 cuts the key off this text in place.
    WCHAR* info_;
    int networkType_, networkKind_;
    int kind_ = 0, sub_ = 0;
    bool live_ = false;
    // Owned reference to the filter that feeds the splitter. It stays null when the splitter opens
    // the URL by itself.
    IBaseFilter* source_ = nullptr;
    bool sourceFromPhase1_ = false;
    IBaseFilter* splitter_ = nullptr;
    // Set only for a push source and released by Run, not by the destructor.
    IPushHttpSrc* push_ = nullptr;
};

// Settles the kind where the network kind already tells it. UDP, FTP and RTMP go on to open the
// URL and ask for its content type; the default case leaves the kind open, which sends Run to
// Phase2.
void SourceBuild::Phase1() {
    switch (networkKind_) {
        case kNetBluray:
            SetKind(kMediaBluray);
            return;
        case kNetDvd:
            SetKind(kMediaDvd);
            return;
        case kNetRtsp:
            SetKind(kMediaRtspSession);
            return;
        case kNetRtp:
            SetKind(kMediaRtpStream);
            SetLive();
            return;
        // Only the live flag is known here. The kind stays kMediaNone, so Phase2 still runs.
        case kNetMediaServiceUdp:
            SetLive();
            return;
        case kNetSessionDescription:
            SetKind(kMediaSdpSession);
            SetLive();
            return;
        case kNetUdp:
            SetLive();
            break;
        case kNetFtp:
        case kNetRtmp:
            break;
        default:
            return;
    }
    // A failure in these steps is not returned. It leaves kind_ at kMediaNone, which the test
    // after this block turns into the plain stream kind.
    HRESULT hr = Add(CLSID_VqUrlSrcFilter, kNameUrlSourceFilter, &source_);
    IFileSourceFilter* file = SUCCEEDED(hr) ? Query<IFileSourceFilter>(source_) : nullptr;
    hr = file ? file->Load(url_, nullptr) : E_NOINTERFACE;
    ReleaseSet(file);
    if (SUCCEEDED(hr)) {
        if (IHttpSrc* http = Query<IHttpSrc>(source_)) {
            int timeout = kUdpTimeoutMs;
            if (networkKind_ == kNetUdp) http->SetParameter(kHttpTimeout, &timeout);
            // The open record: {1, block}; the block's words 1, 9 and 10 are
            // the URL, a zeroed 964-byte buffer and its size.
            uintptr_t block[11] = {};
            BYTE buffer[964] = {};
            uintptr_t record[2] = {1, reinterpret_cast<uintptr_t>(block)};
            block[1] = reinterpret_cast<uintptr_t>(url_);
            block[9] = reinterpret_cast<uintptr_t>(buffer);
            block[10] = sizeof buffer;
            if (networkKind_ == kNetRtmp) http->SetParameter(kHttpOpenRecord, record);
            int type = 0;
            if (SUCCEEDED(http->GetContentType(&type))) {
                int sub = 0;
                int kind = MapContentTypeToMediaKind(&sub, type);
                SetKind(kind, sub);
            }
            if (http->IsLive()) SetLive();
            http->Release();
        }
    }
    // Without a usable kind the URL source is of no use. It is removed, and the kind becomes the
    // protocol's own, for which Phase3 lets the splitter load the URL. An FTP file of unknown type
    // thus becomes kMediaFtpStream.
    if (kind_ == kMediaNone || (kind_ == kMediaHlsPlaylist && sub_ != kSubKindHls)) {
        RemoveSource();
        SetKind(networkKind_ == kNetFtp    ? kMediaFtpStream
                : networkKind_ == kNetRtmp ? kMediaRtmpStream
                                           : kMediaUdpStream);
        return;
    }
    // Tells Phase3 that a URL source is in the graph, so the kinds whose splitter opens the URL
    // itself can remove it first.
    sourceFromPhase1_ = true;
    p_->SetDurationSource(kDurationFromGraph);
}

// Adds the push or the URL source and registers its stream job with the player. On failure source_
// may already be set; Run releases it.
HRESULT SourceBuild::AddStreamSource(bool push, LPCWSTR info, const WCHAR* dtcpHost, int dtcpPort) {
    HRESULT hr;
    if (push) {
        p_->SetRefreshWhenStopped(false);
        hr = Add(CLSID_RelayfeedPushSource, u"Velquin Push Source Filter", &source_);
        if (FAILED(hr)) return hr;
        push_ = Query<IPushHttpSrc>(source_);
        if (dtcpHost) {
            if (IDTCPIP_API* dtcp = Query<IDTCPIP_API>(source_)) {
                dtcp->Set_Dtct_IP_Port(win32::Narrow(dtcpHost).c_str(), dtcpPort);
                dtcp->Release();
            }
        }
        // Information without a duration, or with one below 1, marks the push stream as live.
        if (info && push_) {
            int seconds = NumberAfter(info, ";duration=", 0);
            if (seconds >= 1)
                push_->SetDuration(static_cast<LONGLONG>(seconds) * 10000);
            else
                SetLive();
        }
    } else {
        hr = Add(CLSID_LinkfetchSource, u"Velquin URL Source Filter", &source_);
        if (FAILED(hr)) return hr;
    }
    // The player gets the job before the local reference is released, which is why the next call
    // goes through the player.
    IVqMediaStreaming* job = Query<IVqMediaStreaming>(source_);
    if (!job) return E_NOINTERFACE;
    p_->SetStreamJob(job);
    job->Release();
    return p_->StreamJob()->InitStreamJob(url_, 0, p_, nullptr);
}

HRESULT SourceBuild::Phase2() {
    // A playlist recognised by its extension needs no stream job; Phase3 opens it with its own
    // source.
    if (IsPlaylistExtension(url_)) {
        SetKind(kMediaHlsPlaylist, kSubKindHls);
        return S_OK;
    }
    std::u16string fetched;
    WCHAR* info = info_;  // this build's own text: OpenMedia's copy or the fetched one
    HRESULT hr = S_OK;
    // The second pass happens only when no information was given, the first source was a URL
    // source and the server's fetched information asks for push. The graph is then rebuilt with
    // the push source. The second pass has information, so it cannot lead to a third.
    for (int pass = 0; pass < 2; ++pass) {
        int port = -1;
        WCHAR* host = ParseDtcpHost(url_, &port);
        // A host in the URL wins over one in the information. Either makes this a push source, as
        // does the DLNA flag.
        if (!host && info) host = ParseDtcpHost(info, &port);
        const bool push = host || (info && FindAscii(info, "DLNA.ORG_CI=1"));
        hr = AddStreamSource(push, info, host, port);
        std::free(host);
        if (FAILED(hr)) return hr;
        IVqMediaStreaming* job = p_->StreamJob();
        job->ParameterOperate(kJobTimeSink,
                              reinterpret_cast<INT_PTR>(static_cast<IStreamingTime*>(p_)));
        job->ParameterOperate(kJobMode, 1);
        job->ParameterOperate(kJobTimeout, push ? kPushTimeoutMs : kUrlTimeoutMs);
        // A negative network type is passed as 3; otherwise only the low 16 bits count, so 0x10002
        // becomes 2.
        job->ParameterOperate(kJobNetworkKind, networkType_ < 0 ? 3 : (networkType_ & 0xFFFF));
        // The DRM key is cut from the information in use, the fetched one
        // on the push retry too.
        if (WCHAR* key = info ? const_cast<WCHAR*>(FindAscii(info, ";{WMDRM-ND}=")) : nullptr) {
            // The marker is 12 characters long, so key + 12 is the first character of the key.
            // Writing the zero at the marker ends the text there, and the protocol information
            // passed on below no longer contains the key.
            std::string utf8 = win32::Narrow(key + 12);
            *key = 0;
            if (utf8.size() < kDrmKeyBytes)
                job->ParameterOperate(kJobDrmKey, reinterpret_cast<INT_PTR>(utf8.c_str()));
        }
        job->ParameterOperate(kJobProtocolInfo, reinterpret_cast<INT_PTR>(info));
        int kind = 0, sub = 0;
        hr = job->PreprocessStreamJob(&kind, &sub);
        SetKind(kind, sub);
        if (FAILED(hr)) return hr;
        // Playlists and session descriptions are opened by other filters in Phase3. Job and source
        // are removed here, and the early return keeps the job from being started.
        if ((kind == kMediaHlsPlaylist && sub == kSubKindHls) || kind == kMediaSdpSession) {
            if (kind == kMediaSdpSession) SetLive();
            p_->DropStreamJob();
            RemoveSource();
            ReleaseSet(push_);
            return hr;
        }
        if (push || info || pass == 1) break;
        std::u16string buffer(kFetchedInfoChars, u'\0');
        // A nonzero result means nothing was fetched, and the build goes on with the source it
        // has.
        if (job->ParameterOperate(kJobFetchProtocolInfo, reinterpret_cast<INT_PTR>(buffer.data())))
            break;
        // The buffer always holds 1024 characters; this trims it to the text before the first
        // zero.
        buffer.resize(std::char_traits<char16_t>::length(buffer.c_str()));
        int p2 = -1;
        WCHAR* h2 = ParseDtcpHost(buffer.c_str(), &p2);
        const bool toPush = h2 || FindAscii(buffer.c_str(), "DLNA.ORG_CI=1");
        std::free(h2);
        if (!toPush) break;
        // The player lets go of the job before the filter that supplied it leaves the graph.
        p_->DropStreamJob();
        RemoveSource();
        fetched = buffer;
        // fetched is declared outside the loop, so this pointer stays valid for the second pass,
        // where the key may be cut from it.
        info = fetched.data();
    }
    if (push_ && kind_ != kMediaNone) push_->SetMediaKind(kind_, sub_);
    if (IVqMediaStreaming* job = p_->StreamJob()) {
        int live = 0;
        job->ParameterOperate(kJobLive, reinterpret_cast<INT_PTR>(&live));
        if (live) SetLive();
        // The event goes out before the job starts, after the live state is known.
        p_->SendEvent(kEventStreamStarted, 2, 0);
        hr = job->StartStreamJob();
    }
    return hr;
}

// Lets a filter open the URL itself, for splitters that have no separate source in front of them.
HRESULT SourceBuild::LoadUrlInto(IBaseFilter* filter) {
    IFileSourceFilter* file = Query<IFileSourceFilter>(filter);
    if (!file) return E_NOINTERFACE;
    WCHAR* rewritten = EscapeMediaServiceUrl(url_);
    HRESULT hr;
    if (!rewritten) {
        hr = E_OUTOFMEMORY;
    } else if (kind_ == kMediaSdpSession &&
               (StartsWithNoCase(url_, "http:") || StartsWithNoCase(url_, "https:"))) {
        WCHAR* path = DownloadSessionDescription(url_);
        hr = path ? file->Load(path, nullptr) : E_FAIL;
        if (path) {
            DeleteFileW(path);
            std::free(path);
        }
    } else {
        hr = file->Load(rewritten, nullptr);
    }
    // EscapeMediaServiceUrl may hand back the URL it was given; only a new string may be freed.
    if (rewritten != url_) std::free(rewritten);
    file->Release();
    return hr;
}

// MP4, MXF, Matroska and the general demultiplexer: the program helper,
// the connection and the remembered selection.
HRESULT SourceBuild::ProgramSetup(ProgramHelperKind helperKind) {
    // The helper is created on the splitter before the connection, and the selection is applied
    // after it. Without a source, as with a UDP stream, the splitter has loaded the URL already
    // and the connection step is skipped.
    p_->SetProgramHelper(CreateMediaProgram(helperKind, splitter_));
    const int wanted = p_->SubtitleWanted(networkType_);
    HRESULT hr = source_ ? ConnectFilters(g_, source_, splitter_) : S_OK;
    if (FAILED(hr)) {
        ForgetSelection();
        return hr;
    }
    ApplyRememberedSelection(wanted);
    // Stays 0, no subtitle decoder, when there is no helper or when Matroska subtitles are not
    // wanted. Matroska derives the kind from the track type; the other helpers report it through
    // the pointer.
    int kind = 0;
    if (CMediaProgram* helper = p_->ProgramHelper()) {
        if (helperKind == kProgramHelperMkv) {
            helper->SetSubtitleEnabled(wanted, nullptr);
            if (wanted)
                kind = helper->SubtitleDecoderKind(
                    helper->SubtitleTrackType(-1, helper->SubtitleIdAt(-1, -1)));
        } else {
            helper->SetSubtitleEnabled(wanted, &kind);
        }
    }
    p_->SetSubtitleDecoderKind(kind);
    ReleaseSet(source_);
    return hr;
}

void SourceBuild::ApplyRememberedSelection(int wanted) {
    // Failure means there is nothing to restore, and the helper's current tracks stay.
    if (FAILED(p_->RestoreSelection(wanted))) return;
    const TrackSelection& s = p_->Selection();
    if (CMediaProgram* helper = p_->ProgramHelper())
        helper->ApplyTrackSelection(s.program, s.video, s.audio, s.subtitle);
}

// Takes back what was set up before a failed connection, so the player keeps no helper for a
// splitter that is about to be replaced.
void SourceBuild::ForgetSelection() {
    p_->SetProgramHelper(nullptr);
    p_->Selection() = TrackSelection{};
    p_->SetSubtitleDecoderKind(0);
}

// Tries this engine's demuxer first and then, except for UDP, the Windows ones in order. The live
// flag and the subtitle choice are set before the connection is made.
HRESULT SourceBuild::TransportChain() {
    HRESULT hr = Add(CLSID_VelquinDemuxer, kNameDemuxer, &splitter_);
    if (FAILED(hr)) return hr;
    if (live_) SetDemuxerLive(splitter_, 1);
    p_->SetProgramHelper(CreateMediaProgram(kProgramHelperBase, splitter_));
    const int wanted = p_->SubtitleWanted(networkType_);
    if (CMediaProgram* helper = p_->ProgramHelper()) {
        int kind = 0;
        helper->SetSubtitleEnabled(wanted, &kind);
        p_->SetSubtitleDecoderKind(kind);
    }
    hr = source_ ? ConnectFilters(g_, source_, splitter_) : S_OK;
    if (SUCCEEDED(hr)) {
        ApplyRememberedSelection(wanted);
    } else {
        ForgetSelection();
        if (networkKind_ != kNetUdp) {
            struct {
                const GUID* clsid;
                LPCWSTR name;
            } const chain[] = {{&CLSID_WindowsMpeg2Demultiplexer, u"Windows Mpeg2 Demultiplexer"},
                               {&CLSID_WindowsMpeg2Splitter, u"Windows Mpeg2 Splitter"},
                               {&CLSID_WindowsMpeg1Splitter, u"Windows Mpeg1 Splitter"}};
            // Each round removes the splitter that failed before adding the next, and the first
            // that connects ends the loop. If all three fail, the last stays in splitter_, which
            // is what makes Run turn to Fallback.
            for (size_t i = 0; i < std::size(chain) && FAILED(hr); ++i) {
                DisconnectAndRemoveFilter(g_, splitter_);
                ReleaseSet(splitter_);
                hr = Add(*chain[i].clsid, chain[i].name, &splitter_);
                if (FAILED(hr)) return hr;
                hr = ConnectFilters(g_, source_, splitter_);
            }
        }
    }
    // On any other result the source is kept, because Fallback needs the pointer to take the
    // filter out of the graph.
    if (hr == S_OK) ReleaseSet(source_);
    return hr;
}

// The disc filter is source and splitter in one, so it goes straight into splitter_ and source_
// stays null. The directory has to be set before titles are chosen.
HRESULT SourceBuild::DvdSetup() {
    HRESULT hr = Add(CLSID_DvdSource, u"DVD Source Filter", &splitter_);
    if (FAILED(hr)) return hr;
    IVQDVDVideoCtrl* dvd = Query<IVQDVDVideoCtrl>(splitter_);
    p_->SetDvdControl(dvd);
    if (!dvd) return E_NOINTERFACE;
    dvd->Release();
    hr = p_->DvdControl()->SetDVDDirectory(url_);
    if (FAILED(hr)) return hr;
    p_->SetSubtitleDecoderKind(p_->SubtitleWanted(networkType_) ? 2 : 0);
    // An explicit list of titles takes precedence; the remembered selection is only consulted when
    // the list is empty.
    if (!p_->ComposeTitles().empty()) {
        std::vector<BYTE> records = BuildDvdComposeRecords(p_->ComposeTitles());
        p_->DvdControl()->SelectTitleEx(static_cast<int32_t>(p_->ComposeTitles().size()),
                                        reinterpret_cast<DvdTitleSelection*>(records.data()));
    } else if (SUCCEEDED(p_->RestoreSelection(p_->SubtitleWanted(networkType_)))) {
        const TrackSelection& s = p_->Selection();
        // Negative track numbers become 0 and larger ones keep their low byte, so -1 gives 0 and 3
        // stays 3.
        auto byte = [](int v) { return static_cast<int32_t>(static_cast<uint8_t>(v < 0 ? 0 : v)); };
        p_->DvdControl()->SelectTitle(s.program, byte(s.video), byte(s.audio), byte(s.subtitle));
    }
    p_->SetDurationSource(kDurationFromGraph);
    return S_OK;
}

HRESULT SourceBuild::BluraySetup() {
    HRESULT hr = Add(CLSID_Discnav, u"BDMV Source Filter", &splitter_);
    if (FAILED(hr)) return hr;
    IVelBDMVSourceControl* bd = Query<IVelBDMVSourceControl>(splitter_);
    p_->SetBdmvControl(bd);
    if (!bd) return E_NOINTERFACE;
    bd->Release();
    // The local reference is gone, so the pointer is fetched again from the player, which holds
    // the control from here on.
    bd = p_->BdmvControl();
    hr = bd->InitBDMV(url_);
    if (FAILED(hr)) return hr;
    int32_t avchd = 0;
    bd->IsAVCHD(&avchd);
    p_->SetSubtitleDecoderKind(p_->SubtitleWanted(networkType_) ? 1 : 0);
    if (!p_->ComposeTitles().empty()) {
        std::vector<BYTE> records = BuildBlurayComposeRecords(p_->ComposeTitles(), avchd != 0);
        bd->SetPlaylistByTimes(static_cast<uint32_t>(p_->ComposeTitles().size()),
                               reinterpret_cast<BDMVPlaylistSel*>(records.data()));
    } else if (SUCCEEDED(p_->RestoreSelection(p_->SubtitleWanted(networkType_)))) {
        const TrackSelection& s = p_->Selection();
        // For AVCHD the stored program packs two 16-bit numbers: 0x00020005 is passed as 2 and 5.
        // Otherwise only the low 16 bits name the playlist.
        if (avchd)
            bd->SetPlaylist(static_cast<uint16_t>(static_cast<uint32_t>(s.program) >> 16),
                            static_cast<uint16_t>(s.program));
        else
            bd->SelectPlaylist(static_cast<uint16_t>(s.program));
        // The stored track numbers are shifted up by one: track 0 is passed as 1, and -1 as 0.
        bd->ChangePA(static_cast<uint16_t>(s.audio + 1));
        bd->ChangePG(static_cast<uint16_t>(s.subtitle + 1));
    }
    p_->SetDurationSource(kDurationFromGraph);
    return S_OK;
}

// Raw samples carry no header, so channels and rate are read from the protocol information.
// "rate=44100;channels=1" changes both defaults, while missing entries keep 2 channels and 48000.
void SourceBuild::LpcmSetup() {
    std::u16string fetched;
    LPCWSTR info = info_;
    IVqMediaStreaming* job = p_->StreamJob();
    // With neither information nor a job, info stays null; NumberAfter then returns the defaults.
    if (!info && job) {
        fetched.assign(kFetchedInfoChars, u'\0');
        // If the fetch fails, the splitter is left without a SetMode call.
        if (job->ParameterOperate(kJobFetchProtocolInfo, reinterpret_cast<INT_PTR>(fetched.data())))
            return;
        info = fetched.c_str();
    }
    IAmrPcmSplitter* pcm = Query<IAmrPcmSplitter>(splitter_);
    if (!pcm) return;
    AmrPcmFormat format{2, 16, 48000};
    format.channels = static_cast<SHORT>(NumberAfter(info, "channels=", format.channels));
    format.sampleRate = NumberAfter(info, "rate=", format.sampleRate);
    LONGLONG total = 0, unused = 0;
    if (job) job->GetDataSize(&total, &unused);
    pcm->SetMode(2, &format, total);
    pcm->Release();
}

// Adds the splitter for the kind. Setting *connect leaves the link between source and splitter to
// Run, which can still fall back if it fails; the other cases make their own link or need none.
HRESULT SourceBuild::Phase3(GUID* video, GUID* audio, bool* connect) {
    HRESULT hr;
    *connect = false;
    switch (kind_) {
        case kMediaWave:
            *connect = true;
            return Add(CLSID_WAVEParser, u"Windows Wave Parser", &splitter_);
        case kMediaAsf:
        case kMediaAsfFile:
            hr = Add(CLSID_VelWmdemux, u"Velquin Asf Splitter", &splitter_);
            if (FAILED(hr)) return hr;
            if (SUCCEEDED(hr = ConnectFilters(g_, source_, splitter_))) break;
            // The refused splitter must leave the graph and the slot before the WMV case below
            // fills splitter_ again.
            DisconnectAndRemoveFilter(g_, splitter_);
            ReleaseSet(splitter_);
            [[fallthrough]];
        case kMediaWmv:
            hr = Add(CLSID_VelquinWMVSplitter, u"Velquin WMV Splitter", &splitter_);
            if (FAILED(hr)) return hr;
            if (FAILED(hr = ConnectFilters(g_, source_, splitter_))) {
                DisconnectAndRemoveFilter(g_, splitter_);
                ReleaseSet(splitter_);
                hr = Add(CLSID_WindowsMpeg1Splitter, u"Windows Mpeg1 Splitter", &splitter_);
                if (FAILED(hr)) return hr;
                hr = ConnectFilters(g_, source_, splitter_);
                // Once the MPEG-1 splitter has accepted the stream, the audio decoder is
                // prescribed to match.
                if (SUCCEEDED(hr) && audio) *audio = CLSID_MpegAudioDecoder;
            }
            ReleaseSet(source_);
            return hr;
        case kMediaMp4:
        case kMediaMp4File:
        case kMediaMp4Stream:
            hr = Add(CLSID_VelquinMP4Splitter, u"Velquin MP4 Splitter", &splitter_);
            return FAILED(hr) ? hr : ProgramSetup(kProgramHelperMP4);
        case kMediaMxf:
            hr = Add(CLSID_VelquinMXFSplitter, u"Velquin MXF Splitter", &splitter_);
            return FAILED(hr) ? hr : ProgramSetup(kProgramHelperMxf);
        case kMediaMatroska:
        case 275:
            hr = Add(CLSID_VelquinMatroskaSplitter, u"Velquin Matroska Splitter", &splitter_);
            return FAILED(hr) ? hr : ProgramSetup(kProgramHelperMkv);
        case 5:
        case 8:
        case kMediaAvi:
        case 265:
        case 269:
        case kMediaUdpStream:
        case kMediaFtpStream:
        case kMediaRtspSession:
        case kMediaRtpStream:
        case kMediaRtmpStream:
        case kMediaSdpSession: {
            // The splitters of this group open the URL themselves, so a source left from Phase1
            // would stay in the graph with no use.
            if (sourceFromPhase1_) RemoveSource();
            const bool rtp = kind_ == kMediaRtspSession || kind_ == kMediaSdpSession;
            hr = rtp ? Add(CLSID_VelPacketdemux, u"Velquin Packetdemux", &splitter_)
                     : Add(CLSID_VelOmnidemux, kNameOmnidemux, &splitter_);
            if (FAILED(hr)) return hr;
            if (!rtp && live_) {
                if (IOmnidemux* omni = Query<IOmnidemux>(splitter_)) {
                    int one = 1;
                    omni->SetParameter(kOmniLive, &one);
                    omni->Release();
                }
            }
            if (FAILED(hr = LoadUrlInto(splitter_))) return hr;
            if (kind_ == kMediaUdpStream) return ProgramSetup(kProgramHelperSp);
            if (kind_ == kMediaRtspSession) {
                IRTPControl* rtpControl = Query<IRTPControl>(splitter_);
                int payload = 0;
                if (rtpControl && SUCCEEDED(rtpControl->GetPayloadType(&payload)) &&
                    payload == kRtpPayloadTransport) {
                    // The session carries a transport stream, so the packet demuxer becomes the
                    // source and a second demuxer is added behind it. The reference moves from one
                    // slot to the other without AddRef; Run then connects the two.
                    source_ = splitter_;
                    splitter_ = nullptr;
                    hr = Add(CLSID_VelquinDemuxer, kNameDemuxer, &splitter_);
                    *connect = SUCCEEDED(hr);
                }
                ReleaseSet(rtpControl);
            }
            return hr;
        }
        case kMediaLpcm:
            hr = Add(CLSID_VelAmrPcmSplitter, u"Velquin PCM Splitter", &splitter_);
            if (SUCCEEDED(hr)) LpcmSetup();
            *connect = true;
            return hr;
        case kMediaTransport:
        case 267:
        case 268:
        case 278:
            hr = Add(CLSID_VelquinDemuxer, kNameDemuxer, &splitter_);
            if (SUCCEEDED(hr) && live_) SetDemuxerLive(splitter_, 1);
            *connect = true;
            return hr;
        case kMediaAmr:
            *connect = true;
            return Add(CLSID_VelAmrPcmSplitter, u"Velquin AMR Splitter", &splitter_);
        case kMediaMpeg2Transport:
            return TransportChain();
        case kMediaDvrMs:
            *connect = true;
            return Add(CLSID_VelquinDvrMsSplitter, u"Velquin dvr-ms splitter", &splitter_);
        case kMediaH265: {
            // This filter reads the URL itself as well, so the earlier source goes first.
            if (sourceFromPhase1_) RemoveSource();
            hr = Add(CLSID_H265SourceFilter, u"H265 Source Filter", &splitter_);
            if (FAILED(hr)) return hr;
            IFileSourceFilter* file = Query<IFileSourceFilter>(splitter_);
            hr = file ? file->Load(url_, nullptr) : E_NOINTERFACE;
            ReleaseSet(file);
            if (SUCCEEDED(hr)) {
                // Prescribes the matching video decoder only after the file has loaded.
                if (video) *video = CLSID_VelquinH265Decoder;
                p_->SetDurationSource(kDurationFromGraph);
            }
            return hr;
        }
        case kMediaDvd:
            return DvdSetup();
        case kMediaBluray:
            return BluraySetup();
        case kMediaFlv:
            hr = Add(CLSID_VelquinFLVSplitter, u"Velquin FLV Splitter", &splitter_);
            if (SUCCEEDED(hr) && live_) SetFlvLive(splitter_, 1);
            *connect = true;
            return hr;
        case kMediaHlsPlaylist:
            if (sub_ != kSubKindHls) return E_NOTIMPL;
            // Phase1 may already have opened the playlist. After Phase2 the slot is empty and the
            // source is created here.
            if (!source_) {
                hr = Add(CLSID_VqUrlSrcFilter, kNameUrlSourceFilter, &source_);
                if (FAILED(hr)) return hr;
                IFileSourceFilter* file = Query<IFileSourceFilter>(source_);
                hr = file ? file->Load(url_, nullptr) : E_NOINTERFACE;
                ReleaseSet(file);
                if (FAILED(hr)) return hr;
                if (IHttpSrc* http = Query<IHttpSrc>(source_)) {
                    if (http->IsLive()) SetLive();
                    http->Release();
                }
            }
            hr = Add(CLSID_VelquinDemuxer, kNameDemuxer, &splitter_);
            if (FAILED(hr)) return hr;
            if (live_) SetDemuxerLive(splitter_, 1);
            hr = ConnectFilters(g_, source_, splitter_);
            ReleaseSet(source_);
            if (SUCCEEDED(hr)) p_->SetDurationSource(kDurationFromGraph);
            return hr;
        default:
            return E_NOTIMPL;
    }
    // Reached only when the ASF splitter connected at the first try; the other cases return on
    // their own.
    ReleaseSet(source_);
    return hr;
}

// Clears away job, source and splitter, then lets the general demultiplexer open the URL from the
// start. Both slots must still point to the filters for them to leave the graph.
HRESULT SourceBuild::Fallback() {
    p_->DropStreamJob();
    RemoveSource();
    if (splitter_) {
        DisconnectAndRemoveFilter(g_, splitter_);
        ReleaseSet(splitter_);
    }
    HRESULT hr = Add(CLSID_VelOmnidemux, kNameOmnidemux, &splitter_);
    return FAILED(hr) ? hr : LoadUrlInto(splitter_);
}

// Old state is cleared before the first phase, so the player does not keep the kind or the job of
// an earlier medium.
HRESULT SourceBuild::Run(IBaseFilter** last, GUID* video, GUID* audio) {
    SetKind(kMediaNone);
    if (video) *video = GUID_NULL;
    if (audio) *audio = GUID_NULL;
    p_->DropStreamJob();

    Phase1();
    HRESULT hr = S_OK;
    if (kind_ == kMediaNone) hr = Phase2();
    if (SUCCEEDED(hr)) {
        bool connect = false;
        hr = Phase3(video, audio, &connect);
        bool fallback = false;
        if (SUCCEEDED(hr) && connect && source_ && splitter_) {
            hr = ConnectFilters(g_, source_, splitter_);
            // Success codes other than S_OK also count as a failed link here.
            fallback = hr != S_OK;
        } else if (kind_ == kMediaMpeg2Transport && hr != S_OK && splitter_) {
            // TransportChain does its own connecting, so its failure is recognised by the result.
            // If a replacement could not even be added, splitter_ is null and the error stands.
            fallback = true;
        }
        if (fallback) hr = Fallback();
    }
    ReleaseSet(push_);
    ReleaseSet(source_);
    if (FAILED(hr)) goto fail;
    *last = splitter_;
    // The reference now belongs to the caller. Emptying the slot keeps the destructor from
    // releasing it.
    splitter_ = nullptr;
    return hr;

fail:
    p_->DropStreamJob();
    // Only the graph is cleaned here; the destructor drops the reference.
    if (splitter_) DisconnectAndRemoveFilter(g_, splitter_);
    return hr;
}

}  // namespace

HRESULT CPlayerAssembly::BuildSourceGraph(DShowPlayer* player, LPCWSTR url, WCHAR* protocolInfo,
                                          int networkType, int networkKind, IBaseFilter** last,
                                          GUID* video, GUID* audio) {
    // *last is cleared before the other arguments are checked, so the caller finds null after any
    // failure.
    if (!last) return E_POINTER;
    *last = nullptr;
    if (!player || !url || !player->Builder()) return E_POINTER;
    SourceBuild build(player, url, protocolInfo, networkType, networkKind);
    return build.Run(last, video, audio);
}

// Sets the live flag through the splitter's parameter interface; a filter without it returns the
// query's error and is left unchanged.
HRESULT SetDemuxerLive(IBaseFilter* filter, int live) {
    if (!filter) return E_POINTER;
    ISplitterParam* param = nullptr;
    HRESULT hr = filter->QueryInterface(__uuidof(ISplitterParam), reinterpret_cast<void**>(&param));
    if (FAILED(hr)) return hr;
    hr = param->Set(kDemuxerLive, &live);
    param->Release();
    return hr;
}

// The FLV splitter takes the flag through its time-information interface instead, and a null
// filter gives E_INVALIDARG rather than E_POINTER.
HRESULT SetFlvLive(IBaseFilter* filter, int live) {
    if (!filter) return E_INVALIDARG;
    ISplitterTimeInfo* info = nullptr;
    HRESULT hr =
        filter->QueryInterface(__uuidof(ISplitterTimeInfo), reinterpret_cast<void**>(&info));
    if (FAILED(hr)) return hr;
    hr = info->Query(SPLITTER_TIME_LIVE, &live, nullptr);
    info->Release();
    return hr;
}
