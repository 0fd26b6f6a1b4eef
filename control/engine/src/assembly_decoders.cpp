// Behind the splitter: decoders (prescribed or the defaults), the windowless
// video renderer and the audio renderer, wired pin by pin; what stayed
// unused leaves the graph.
#include "interfaces/ravoengine.h"
#include "outside_decoders/decoder_interfaces.h"
#include "plovexengine/assembly.h"
#include "plovexengine/compositor.h"
#include "plovexengine/wiring.h"

// Builds the rendering half of a player's graph and prunes it afterwards. BuildDecoderGraph adds
// the decoders and renderers first, ConnectDecoders then offers them to the splitter's output
// pins, and RemoveIfUnused takes out those left without a connection. The player object is the
// shared state: it is told about each decoder as it is added and told to drop it again if pruning
// removes it. The local COM pointers are only borrowed for the length of the build.
RAVO_DEFINE_GUID(CLSID_VideoMixingRenderer7, 0xB87BEB7B, 0x8D29, 0x423F, 0xAE, 0x4D, 0x65, 0x82,
                 0xC1, 0x01, 0x75, 0xAC);

namespace {

constexpr DWORD kDecoderOption = 0xFFFC;
constexpr DWORD kAudioDecoderOption = 17;
constexpr DWORD kWindowlessMode = 2;  // VMR9Mode_Windowless

template <class T>
void ReleaseSet(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// Both tests matter: a prescribed decoder counts only when the call succeeded and a filter really
// came back.
bool Added(HRESULT hr, IBaseFilter* f) { return SUCCEEDED(hr) && f; }

}  // namespace

// The single assembly is created on the first call and belongs to this function, so callers must
// not delete it.
IGraphAssembly* DefaultGraphAssembly() {
    static CPlayerAssembly assembly;
    return &assembly;
}

HRESULT DShowPlayer::AddVideoRenderer(IBaseFilter** out) {
    *out = nullptr;
    // The newer renderer is tried first. The older one is returned just as it was added, without
    // the windowless setup below.
    HRESULT hr =
        AddFilterByClsid(m_builder, &CLSID_VideoMixingRenderer9, out, u"Video Mixing Renderer");
    if (FAILED(hr))
        return AddFilterByClsid(m_builder, &CLSID_VideoMixingRenderer7, out,
                                u"Video Mixing Renderer");
    // The order is fixed: the renderer offers its windowless interface only once windowless mode
    // is set, and the mode must be set before any pin is connected. Each step runs only if the one
    // before it succeeded.
    IVMRFilterConfig9* config = nullptr;
    IVMRWindowlessControl9* windowless = nullptr;
    hr = (*out)->QueryInterface(__uuidof(IVMRFilterConfig9), reinterpret_cast<void**>(&config));
    if (SUCCEEDED(hr)) hr = config->SetRenderingMode(kWindowlessMode);
    if (SUCCEEDED(hr))
        hr = (*out)->QueryInterface(__uuidof(IVMRWindowlessControl9),
                                    reinterpret_cast<void**>(&windowless));
    if (SUCCEEDED(hr)) hr = windowless->SetVideoClippingWindow(m_videoWindow);
    if (SUCCEEDED(hr)) hr = windowless->SetAspectRatioMode(0);
    if (SUCCEEDED(hr)) {
        // An existing compositor is reused with an extra reference, so it survives
        // ReplaceRendererParts; a new one already carries the reference from Create. Either way
        // exactly one reference is dropped afterwards.
        CVideoCompositor9* compositor = m_compositor;
        if (compositor)
            compositor->AddRef();
        else
            compositor = CVideoCompositor9::Create();
        ReplaceRendererParts(windowless, compositor);
        ReleaseSet(compositor);
        // The boxes reach the picture only through an attached compositor.
        if (m_compositor) config->SetImageCompositor(m_compositor);
    } else {
        ReplaceRendererParts(nullptr, m_compositor);
    }
    ReleaseSet(windowless);
    ReleaseSet(config);
    // On failure *out may still hold the renderer, so the caller has to release it in both cases.
    return hr;
}

// Removes the filter when FindPin reports no connected pin in the given direction. The result is
// S_OK either way; the outcome is told through removed, which is also 0 for a null filter.
HRESULT RemoveIfUnused(CRavoGraphBuilder* graph, IBaseFilter* filter, int* removed,
                       PIN_DIRECTION direction) {
    if (removed) *removed = 0;
    if (!filter) return S_OK;
    IPin* pin = nullptr;
    if (SUCCEEDED(FindPin(filter, 1, direction, &pin)) && pin) {
        pin->Release();
        return S_OK;
    }
    graph->RemoveFilter(filter);
    if (removed) *removed = 1;
    return S_OK;
}

// Counts the splitter outputs that found a taker in *count. One such pin is enough for S_OK; with
// none, the error of the last attempt is returned.
HRESULT ConnectDecoders(CRavoGraphBuilder* graph, IBaseFilter* splitter, IBaseFilter* video,
                        IBaseFilter* audio, IBaseFilter* subtitle, IBaseFilter* videoRenderer,
                        IBaseFilter* audioRenderer, int* count) {
    *count = 0;
    IEnumPins* pins = nullptr;
    HRESULT hr = splitter->EnumPins(&pins);
    if (FAILED(hr)) return hr;
    bool usedVideo = false, usedAudio = false, usedSubtitle = false;
    int index = 0;
    HRESULT last = VFW_E_CANNOT_RENDER;
    for (IPin* pin = nullptr; pins->Next(1, &pin, nullptr) == S_OK; pin->Release()) {
        PIN_DIRECTION dir;
        // The continue still runs the loop's pin->Release(), and skipped input pins do not advance
        // index.
        if (FAILED(pin->QueryDirection(&dir)) || dir != PINDIR_OUTPUT) continue;
        struct Target {
            IBaseFilter* filter;
            bool* used;
        };
        const Target first[] = {
            {video, &usedVideo}, {audio, &usedAudio}, {subtitle, &usedSubtitle}};
        const Target second[] = {
            {audio, &usedAudio}, {video, &usedVideo}, {subtitle, &usedSubtitle}};
        const Target later[] = {
            {subtitle, &usedSubtitle}, {audio, &usedAudio}, {video, &usedVideo}};
        // The pin's position only decides who is asked first: output 0 tries video, output 1
        // audio, later ones subtitle. If output 0 carries audio, the video decoder refuses it and
        // the audio decoder is asked next.
        const Target* order = index == 0 ? first : index == 1 ? second : later;
        ++index;
        bool handled = false;
        for (int i = 0; i < 3 && !handled; ++i) {
            if (!order[i].filter) continue;
            last = ConnectPinDirectToFilter(graph, pin, order[i].filter);
            if (SUCCEEDED(last)) handled = *order[i].used = true;
        }
        // When none of the three decoders accepts the pin, the graph builder may render it with
        // filters of its own choice.
        if (!handled) handled = SUCCEEDED(last = graph->Render(pin));
        if (handled) ++*count;
    }
    pins->Release();
    // The decoders' outputs are joined only after all splitter pins are placed. These results are
    // not checked here; the caller's pruning acts on whatever stayed unconnected.
    if (usedVideo) ConnectFilterToFilter(graph, video, videoRenderer);
    if (usedAudio) ConnectFilters(graph, audio, audioRenderer);
    if (usedSubtitle) ConnectFilters(graph, subtitle, videoRenderer);
    return *count > 0 ? S_OK : last;
}

HRESULT CPlayerAssembly::BuildDecoderGraph(DShowPlayer* p, IBaseFilter* last,
                                           const GUID* videoClsid, const GUID* audioClsid) {
    CRavoGraphBuilder* g = p->Builder();
    IBaseFilter *video = nullptr, *audio = nullptr, *videoRenderer = nullptr,
                *audioRenderer = nullptr;
    HRESULT hr = E_FAIL;
    int handled = 0, removed = 0;

    if (videoClsid && *videoClsid != GUID_NULL)
        hr = AddFilterByClsid(g, videoClsid, &video, u"Video Decoder");
    // The default decoder also steps in when a prescribed one could not be added. Only the default
    // gets the option and control setup.
    if (!Added(hr, video)) {
        hr = AddFilterByClsid(g, &CLSID_VelquinVideoDecoder, &video, u"Velquin Video Decoder");
        if (FAILED(hr)) goto done;
        IVideoDecoderInfo* info = nullptr;
        if (SUCCEEDED(video->QueryInterface(__uuidof(IVideoDecoderInfo),
                                            reinterpret_cast<void**>(&info)))) {
            info->SetOption(kDecoderOption);
            info->Release();
        }
        IVideoDecoderControl* control = nullptr;
        video->QueryInterface(__uuidof(IVideoDecoderControl), reinterpret_cast<void**>(&control));
        // The player receives the control before the local reference goes, and VDPARAM_INIT is
        // sent before the stored parameters are repeated.
        p->SetVideoDecoder(video, control);
        if (control) {
            int one = 1;
            control->SetParameter(VDPARAM_INIT, &one, nullptr);
            control->Release();
            p->ResendDecoderParameters();
        }
    } else {
        p->SetVideoDecoder(video, nullptr);
    }

    // Clears the success left by the video part, so a missing audio class leads to the default
    // decoder.
    hr = E_FAIL;
    if (audioClsid && *audioClsid != GUID_NULL)
        hr = AddFilterByClsid(g, audioClsid, &audio, u"Audio Decoder");
    if (!Added(hr, audio)) {
        hr = AddFilterByClsid(g, &CLSID_VelquinAudioDecoder, &audio, u"Velquin Audio Decoder");
        if (FAILED(hr)) goto done;
        IAudioDecoderControl* level = nullptr;
        if (SUCCEEDED(audio->QueryInterface(__uuidof(IAudioDecoderControl),
                                            reinterpret_cast<void**>(&level)))) {
            level->SetOption(kAudioDecoderOption);
            p->SetSoundLevel(level);
            level->Release();
        }
    }

    p->AddSubtitleDecoder();
    if (FAILED(hr = p->AddVideoRenderer(&videoRenderer))) goto done;
    // A missing sound device is not fatal: the build goes on without an audio renderer and ends
    // with has-audio false.
    if (FAILED(AddFilterByClsid(g, &CLSID_DSoundRender, &audioRenderer, u"Audio Renderer")))
        audioRenderer = nullptr;

    hr = ConnectDecoders(g, last, video, audio, p->SubtitleDecoder(), videoRenderer, audioRenderer,
                         &handled);
    if (handled == 0) {
        hr = VFW_E_CANNOT_RENDER;
        goto done;
    }
    hr = S_OK;
    // Runs before the pruning, while all the filters added above are still in the graph.
    if (p->ExtSubtitle()) p->InsertExternalSubtitle(0);
    RemoveIfUnused(g, videoRenderer, &removed, PINDIR_INPUT);
    if (removed) p->DropVideoRenderer();
    RemoveIfUnused(g, audioRenderer, &removed, PINDIR_INPUT);
    p->SetHasAudio(audioRenderer && !removed);
    RemoveIfUnused(g, video, &removed, PINDIR_INPUT);
    if (removed) p->DropVideoDecoder();
    // The audio decoder is judged by its output: one that is fed by the splitter but leads nowhere
    // is removed too.
    RemoveIfUnused(g, audio, &removed, PINDIR_OUTPUT);
    if (removed) p->DropSoundLevel();
    RemoveIfUnused(g, p->SubtitleDecoder(), &removed, PINDIR_INPUT);
    if (removed) p->DropSubtitleDecoder();
    RemoveIfUnused(g, last, &removed, PINDIR_OUTPUT);

    if (IVideoDecoderControl* control = p->VideoDecoderControl()) {
        IRavoLastSample* lastSample = nullptr;
        IQualProp* quality = nullptr;
        g->QueryInterface(__uuidof(IRavoLastSample), reinterpret_cast<void**>(&lastSample));
        if (videoRenderer)
            videoRenderer->QueryInterface(__uuidof(IQualProp), reinterpret_cast<void**>(&quality));
        // The decoder gets the last-sample object only when the graph supplies it and the renderer
        // can report quality; one without the other is dropped.
        if (lastSample && quality) {
            lastSample->SetRenderer(quality);
            control->SetParameter(VDPARAM_LAST_SAMPLE, lastSample, nullptr);
        }
        ReleaseSet(lastSample);
        ReleaseSet(quality);
    }
    p->ResendCutImages();
    p->UpdateVideoInfo(nullptr);

// Success and failure both end here. Only the local references are released; filters already added
// are not taken out of the graph.
done:
    ReleaseSet(video);
    ReleaseSet(audio);
    ReleaseSet(videoRenderer);
    ReleaseSet(audioRenderer);
    return hr;
}
