/*
 * Puts the splitter framework over the MXF reader: it supplies the parser, turns stream records
 * into media types, and answers parameter, track switch and extra pin calls. The parser's stream
 * records are the shared state. Their selected flags, the current video and audio track ids and
 * the track id given to an output pin belong together, and SwitchProg moves them as one. The
 * program and stream tables are made from the same records on first request and kept until the
 * filter is destroyed; a first request fails while there is no parser.
 */
#include "mxf_splitter.h"

#include <libavcodec/codec_id.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mxfreader/mxf_video_form.h"
#include "baseclasses/trace.h"
#include "mxf_media_types.h"
#include "precise_seek_setting.h"
#include "sourcecommon/settings_reader.h"

using namespace demux;

namespace {

// Keeps only the low 32 bits where pointers are wider, so the result is a label and cannot be
// turned back into a pointer.
DWORD Id(const void* p) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(p)); }

// Returns a malloc copy with its terminating zero, or null when memory runs out. The caller owns
// it; the tables that take these strings are made with calloc, so all of it is C heap memory.
char* CopyText(const std::string& s) {
    char* p = static_cast<char*>(std::malloc(s.size() + 1));
    if (p) std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

// The settings file beside this module; without a known folder the default stays.
bool ReadPreciseSeekSetting() {
    char folder[4096];
    // The address of this function names the module to look for, so the folder is that of the
    // filter's own library and not of the host program.
    ModuleFolderOf(reinterpret_cast<const void*>(&ReadPreciseSeekSetting), folder, sizeof(folder));
    return !folder[0] || PreciseSeekFromFolder(folder);
}

const AMOVIESETUP_MEDIATYPE kInputTypes[] = {{&MEDIATYPE_Stream, &GUID_NULL}};
const AMOVIESETUP_MEDIATYPE kAudioTypes[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM},
                                             {&MEDIATYPE_Audio, &MEDIASUBTYPE_MPEG1Packet}};
const AMOVIESETUP_MEDIATYPE kVideoTypes[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_MPEG1Payload}};
// After the name come the rendered, output, zero-allowed and many-allowed flags. The counts 1, 2
// and 1 must match the lengths of the type arrays above, as nothing derives them.
const AMOVIESETUP_PIN kPins[] = {
    {u"Input", FALSE, FALSE, FALSE, FALSE, &GUID_NULL, nullptr, 1, kInputTypes},
    {u"Audio Output", FALSE, TRUE, TRUE, FALSE, &GUID_NULL, nullptr, 2, kAudioTypes},
    {u"Video Output", FALSE, TRUE, TRUE, FALSE, &GUID_NULL, nullptr, 1, kVideoTypes},
};

}  // namespace

// The 3 must equal the number of rows in kPins. The merit is one above the library's MERIT_NORMAL.
extern const AMOVIESETUP_FILTER g_MxfSplitterSetup = {&CLSID_VelquinMXFSplitter,
                                                      u"Velquin MXF Splitter", 0x600001, 3, kPins};

// The constructor reports its own failures through phr, but a null from the nothrow new means no
// constructor ran, so that case is reported here. The object starts with no references; the caller
// takes the first.
CUnknown* CMXFSplitter::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    auto* filter = new (std::nothrow) CMXFSplitter(pUnk, phr);
    if (!filter) *phr = E_OUTOFMEMORY;
    return filter;
}

CMXFSplitter::CMXFSplitter(LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseSplitter(NAME("CMXFSplitter"), pUnk, CLSID_VelquinMXFSplitter, phr) {
    // The pin works under the filter's own lock and can report through phr itself; the line below
    // covers only a failed allocation.
    m_pInputPin = new (std::nothrow) CSplitterInputPin(this, &m_csFilter, phr);
    if (!m_pInputPin && phr) *phr = E_OUTOFMEMORY;
    // This is only the starting value: SetParameter with kMxfPreciseSeek overwrites it for this
    // instance.
    m_bPreciseSeek = ReadPreciseSeekSetting() ? TRUE : FALSE;
    TracePrint(4, "0x%x Create: version = %d.%d.%d.%d", Id(this), static_cast<int>(kVersion[0]),
               static_cast<int>(kVersion[1]), static_cast<int>(kVersion[2]),
               static_cast<int>(kVersion[3]));
}

// Table pointers handed out by GetParameter end here, so a caller must not use one after the
// filter is gone. The input pin member belongs to the base class, whose destructor runs later,
// hence it is cleared after the delete.
CMXFSplitter::~CMXFSplitter() {
    delete m_pInputPin;
    m_pInputPin = nullptr;
    FreeProgramTable(m_pProgramTable);
    FreeStreamTable(m_pStreamTable);
    TracePrint(4, "0x%x Destroy", Id(this));
}

// GetInterface adds the reference that the caller must release. The casts matter because each
// interface is a separate base with its own address inside the object.
STDMETHODIMP CMXFSplitter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IMXFSplitter) return GetInterface(static_cast<IMXFSplitter*>(this), ppv);
    if (riid == IID_IMultiStreamDemuxer)
        return GetInterface(static_cast<IMultiStreamDemuxer*>(this), ppv);
    return CBaseSplitter::NonDelegatingQueryInterface(riid, ppv);
}

const AMOVIESETUP_FILTER* CMXFSplitter::GetSetupData() { return &g_MxfSplitterSetup; }

// Record and BuildProgramTable downcast m_pParser with static_cast, which holds only as long as
// this is the concrete type created here. Null means out of memory.
ISplitterParser* CMXFSplitter::CreateParser() {
    return new (std::nothrow) CMxfSplitterParser(this);
}

// A missing parser gives null as well, so callers can pass on the result of FindStream and test
// just the record.
StreamRecord* CMXFSplitter::Record(int index) {
    auto* parser = static_cast<CMxfSplitterParser*>(m_pParser);
    return parser ? parser->Record(index) : nullptr;
}

// Every record that is not video takes the audio path.
HRESULT CMXFSplitter::BuildMediaType(int streamIndex, CMediaType* pmt) {
    StreamRecord* r = Record(streamIndex);
    if (!r) return E_INVALIDARG;
    return r->kind == MxfStreamKind::Video ? BuildMxfVideoType(*r, Id(this), pmt)
                                           : BuildMxfAudioType(*r, pmt);
}

// The code decides how value is read: a ProgramSwitchRequest for a switch, an INT32 for the two
// flags. The type cannot be checked here, so the caller must pair them correctly.
STDMETHODIMP CMXFSplitter::SetParameter(int code, void* value) {
    CheckPointer(value, E_POINTER);
    switch (code) {
        case kMxfSwitchProgram:
            return SwitchProg(*static_cast<ProgramSwitchRequest*>(value));
        case kMxfFastOpen:
            m_bFastOpen = *static_cast<INT32*>(value);
            return S_OK;
        case kMxfPreciseSeek:
            m_bPreciseSeek = *static_cast<INT32*>(value);
            return S_OK;
        default:
            return E_NOTIMPL;
    }
}

// The caller borrows the table and must not free it. When a build fails, the member stays null,
// null is handed out with the error, and the next request tries again. An unknown code leaves the
// output untouched.
STDMETHODIMP CMXFSplitter::GetParameter(int code, void** out) {
    CheckPointer(out, E_POINTER);
    HRESULT hr = S_OK;
    switch (code) {
        case kMxfProgramTable:
            if (!m_pProgramTable) hr = BuildProgramTable();
            // Runs for a cached table too, so its flags match the current track ids at each
            // request; after a failed build it does nothing.
            MarkCurrentTracks();
            *out = m_pProgramTable;
            return hr;
        case kMxfStreamTable:
            if (!m_pStreamTable) hr = BuildStreamTable();
            *out = m_pStreamTable;
            return hr;
        default:
            return E_NOTIMPL;
    }
}

// Makes one program with a track for each video or audio record, in stream order. The member is
// set only when the table is complete, so a failure part way leaves no half-built table behind.
HRESULT CMXFSplitter::BuildProgramTable() {
    if (!m_pParser) return E_FAIL;
    auto* program = static_cast<SplitterProgramInfo*>(std::calloc(1, sizeof(SplitterProgramInfo)));
    if (!program) return E_OUTOFMEMORY;
    auto* parser = static_cast<CMxfSplitterParser*>(m_pParser);
    // Without a material package or a non-empty name, the program's name stays null from calloc.
    if (MXF::CMaterialPackage* package = parser->Engine().FindMaterialPackage();
        package && package->Name && !package->Name.v.empty())
        program->name = CopyText(package->Name.v);
    // Points at the link to fill next: first the head, then the newest track's next. Appending so
    // keeps stream order and needs no special case for an empty list.
    SplitterTrackInfo** tail = &program->firstTrack;
    int videoCount = 0, audioCount = 0;
    for (int i = 0; i < m_pParser->StreamCount(); ++i) {
        StreamRecord* r = Record(i);
        if (!r || (r->kind != MxfStreamKind::Video && r->kind != MxfStreamKind::Audio)) continue;
        auto* track = static_cast<SplitterTrackInfo*>(std::calloc(1, sizeof(SplitterTrackInfo)));
        if (!track) {
            // The tracks made so far are already linked to the program, so this one call receives
            // them all.
            FreeProgramTable(program);
            return E_OUTOFMEMORY;
        }
        const bool video = r->kind == MxfStreamKind::Video;
        // The count rises for named tracks too: an unnamed audio track after a named one becomes
        // "Audio 2", not "Audio 1".
        const int number = video ? ++videoCount : ++audioCount;
        // Switch requests use the track id, while the parser is addressed by index; the two are
        // not interchangeable.
        track->streamId = r->trackId;
        track->streamIndex = i;
        track->kind = video ? kTrackVideo : kTrackAudio;
        const MXF::CTimelineTrack* t = r->sourceTrack;
        std::string name = t && t->TrackName && !t->TrackName.v.empty()
                               ? t->TrackName.v
                               : std::string(video ? "Video " : "Audio ") + std::to_string(number);
        track->name = CopyText(name);
        *tail = track;
        tail = &track->next;
    }
    m_pProgramTable = program;
    MarkCurrentTracks();
    return S_OK;
}

// The table is built once and its pointer kept by callers: a track switch
// renews its current flags in place.
void CMXFSplitter::MarkCurrentTracks() {
    if (!m_pProgramTable) return;
    // Cleared first because the loop only ORs into it. The program ends as current when at least
    // one of its tracks is, and an old 1 would otherwise survive.
    m_pProgramTable->selected = 0;
    for (SplitterTrackInfo* t = m_pProgramTable->firstTrack; t; t = t->next) {
        const int current = t->kind == kTrackVideo ? m_nVideoTrackID : m_nAudioTrackID;
        t->selected = t->streamId == current ? 1 : 0;
        m_pProgramTable->selected |= t->selected;
    }
}

// A record whose descriptor is missing or of the wrong class fails the whole table instead of
// being left out. As with the program table, the member is set only on success.
HRESULT CMXFSplitter::BuildStreamTable() {
    if (!m_pParser) return E_FAIL;
    // Must come before Duration() is read below, so that the entries carry a fresh value.
    RecomputeDuration();
    auto* list = static_cast<SplitterStreamList*>(std::calloc(1, sizeof(SplitterStreamList)));
    if (!list) return E_OUTOFMEMORY;
    list->programNumber = -1;
    list->formatName = CopyText("MXF");
    const REFERENCE_TIME duration = Duration();
    SplitterStreamEntry** tail = &list->firstEntry;
    HRESULT hr = S_OK;
    for (int i = 0; i < m_pParser->StreamCount() && SUCCEEDED(hr); ++i) {
        StreamRecord* r = Record(i);
        if (!r || (r->kind != MxfStreamKind::Video && r->kind != MxfStreamKind::Audio)) continue;
        MxfEssenceContainerRow row{};
        if (r->descriptor) MxfLookupEssenceContainer(r->descriptor->EssenceContainer.data(), &row);
        auto* entry =
            static_cast<SplitterStreamEntry*>(std::calloc(1, sizeof(SplitterStreamEntry)));
        if (!entry) {
            hr = E_OUTOFMEMORY;
            break;
        }
        *tail = entry;
        // The entry is linked before its record exists, so each error exit below leaves it
        // reachable from the list and the one FreeStreamTable call at the end gets it.
        tail = &entry->next;
        if (r->kind == MxfStreamKind::Video) {
            // The cast gives null for a missing descriptor as well as for one of another class, so
            // a single test covers both.
            auto* d = dynamic_cast<MXF::CGenericPictureEssenceDescriptor*>(r->descriptor);
            if (!d) {
                hr = E_INVALIDARG;
                break;
            }
            auto* v = static_cast<SplitterVideoStreamInfo*>(
                std::calloc(1, sizeof(SplitterVideoStreamInfo)));
            if (!v) {
                hr = E_OUTOFMEMORY;
                break;
            }
            // The kind tells a reader which struct the untyped record pointer leads to, so the two
            // are set together.
            entry->kind = kTrackVideo;
            entry->record = v;
            v->streamId = r->trackId;
            v->codec = row.engine;
            // Counted in 100 ns units, so two seconds give 20000000; an unknown or zero duration
            // becomes -1.
            v->duration = duration > 0 ? static_cast<INT32>(duration & 0xFFFFFFFF) : -1;
            auto* mpeg2 = dynamic_cast<MXF::CMPEG2VideoDescriptor*>(d);
            v->bitRate = mpeg2 && mpeg2->BitRate ? static_cast<INT32>(mpeg2->BitRate.v) : 0;
            // Frames per second times 100, rounded down: 30000/1001 gives 3000000 / 1001 = 2997.
            // Multiplying first, in 64 bits, keeps the fraction and avoids overflow. Without a
            // usable edit rate, 25 frames per second is assumed.
            v->frameRate100 = r->editRate.num > 0 && r->editRate.den > 0
                                  ? static_cast<INT32>(r->editRate.num * 100LL / r->editRate.den)
                                  : 2500;
            LONG w = 0, h = 0;
            MxfPictureSize(*d, &w, &h);
            v->width = w;
            v->height = h;
            v->aspectX = d->AspectRatio.num;
            v->aspectY = d->AspectRatio.den;
        } else {
            auto* d = dynamic_cast<MXF::CGenericSoundEssenceDescriptor*>(r->descriptor);
            if (!d) {
                hr = E_FAIL;
                break;
            }
            auto* a = static_cast<SplitterAudioStreamInfo*>(
                std::calloc(1, sizeof(SplitterAudioStreamInfo)));
            if (!a) {
                hr = E_OUTOFMEMORY;
                break;
            }
            entry->kind = kTrackAudio;
            entry->record = a;
            a->streamId = r->trackId;
            a->codec = row.engine;
            LONGLONG d100 = 0;
            // Converts edit units to 100 ns: 50 units at 25/1 give 50 * 1 / 25 * 1e7 = 20000000. A
            // negative duration counts as zero. With no positive numerator the duration is taken
            // as it stands; with only the denominator unusable it stays 0.
            if (r->editRate.num > 0 && r->editRate.den > 0)
                d100 =
                    static_cast<LONGLONG>(static_cast<double>(std::max<LONGLONG>(r->duration, 0)) *
                                          r->editRate.den / r->editRate.num * 1e7);
            else if (r->editRate.num <= 0)
                d100 = std::max<LONGLONG>(r->duration, 0);
            a->duration = static_cast<INT32>(std::max<LONGLONG>(duration, d100) & 0xFFFFFFFF);
            // Whole samples per second; an unusable denominator gives 0 instead of a division by
            // zero.
            const LONG rate = d->AudioSamplingRate.den > 0
                                  ? d->AudioSamplingRate.num / d->AudioSamplingRate.den
                                  : 0;
            // A wave descriptor states bytes per second, hence the factor 8. Otherwise the rate is
            // computed: 2 channels * 16 bits * 48000 = 1536000.
            if (auto* wave = dynamic_cast<MXF::CWaveAudioDescriptor*>(d))
                a->bitRate = static_cast<INT32>(wave->AvgBps * 8);
            else if (d->AudioSamplingRate.den > 0)
                a->bitRate = static_cast<INT32>(d->ChannelCount * d->QuantizationBits * rate);
            a->channels = static_cast<INT32>(d->ChannelCount);
            a->sampleRate = rate;
            a->bitsPerSample = static_cast<INT32>(d->QuantizationBits);
        }
    }
    if (FAILED(hr)) {
        FreeStreamTable(list);
        return hr;
    }
    m_pStreamTable = list;
    return S_OK;
}

// Checks the request, settles the new ids, updates members, table and records, then gives the
// affected pins their new type. S_FALSE means refused with the track ids unchanged. E_POINTER or a
// type error comes after ids and flags have moved, and they are not rolled back.
HRESULT CMXFSplitter::SwitchProg(const ProgramSwitchRequest& request) {
    TracePrint(5,
               "0x%x SwitchProg default: m_nMaterialPackageID is %d ,m_nVideoTrackID is %d,"
               "m_nAudioTrackID is %d",
               Id(this), m_nMaterialPackageID, m_nVideoTrackID, m_nAudioTrackID);
    // A negative id asks to keep the current track. A request negative in all four places is
    // refused, so {-1, 0, -1, -1, -1} gives S_FALSE.
    if (request.programNumber < -2 || request.programId != 0 || request.videoId < -2 ||
        (request.programNumber < 0 && request.videoId < 0 && request.audioId < 0 &&
         request.otherId < 0))
        return S_FALSE;
    // Nothing to switch: the ids are already current, no track is current, or the request names
    // neither kind. The first case also needs a package id of 0; otherwise the call goes on so
    // that it is reset below.
    if ((m_nMaterialPackageID == 0 && request.videoId == m_nVideoTrackID &&
         request.audioId == m_nAudioTrackID) ||
        (m_nVideoTrackID == -1 && m_nAudioTrackID == -1) ||
        (request.videoId == -1 && request.audioId == -1))
        return S_OK;
    if (!m_pParser) return S_FALSE;
    m_nMaterialPackageID = 0;
    auto selectedOf = [&](MxfStreamKind kind) -> StreamRecord* {
        for (int i = 0; i < m_pParser->StreamCount(); ++i)
            if (StreamRecord* r = Record(i); r && r->kind == kind && r->selected) return r;
        return nullptr;
    };
    // The new ids stay in locals until both kinds are accepted, so a refused audio request does
    // not leave the video id changed.
    int newVideo = m_nVideoTrackID, newAudio = m_nAudioTrackID;
    if (request.videoId >= 0) {
        StreamRecord* v = selectedOf(MxfStreamKind::Video);
        // A switch replaces a playing track; a kind with none selected cannot be started this way.
        if (!v) return S_FALSE;
        newVideo = request.videoId;
    }
    if (request.audioId >= 0) {
        StreamRecord* a = selectedOf(MxfStreamKind::Audio);
        if (!a) return S_FALSE;
        newAudio = request.audioId;
    }
    const bool videoChanged = newVideo != m_nVideoTrackID;
    const bool audioChanged = newAudio != m_nAudioTrackID;
    // A kept id compares equal here, so a request for kept video and the same audio ends without
    // touching a pin.
    if (!videoChanged && !audioChanged) return S_OK;
    m_nVideoTrackID = newVideo;
    m_nAudioTrackID = newAudio;
    // The table follows the new ids before they are matched to records, so an unknown audio id
    // clears the flags of all audio tracks.
    MarkCurrentTracks();
    int videoIndex = -1, audioIndex = -1;
    for (int i = 0; i < m_pParser->StreamCount(); ++i) {
        StreamRecord* r = Record(i);
        if (!r) continue;
        if (r->kind == MxfStreamKind::Video) {
            // One pass drops the old track and picks the new one; an id that matches no record
            // leaves its index at -1.
            r->selected = r->trackId == newVideo;
            if (r->selected) videoIndex = i;
        } else if (r->kind == MxfStreamKind::Audio) {
            r->selected = r->trackId == newAudio;
            if (r->selected) audioIndex = i;
        }
    }
    HRESULT hr = S_OK;
    // Each pin of a changed kind moves to the new track, extra audio pins included.
    for (CSplitterOutputPin* pin : OutputPins()) {
        const bool video = pin->StreamKind() == PinStreamKind::Video;
        if (video ? !videoChanged : !audioChanged) continue;
        const int index = video ? videoIndex : audioIndex;
        if (index < 0) return E_POINTER;
        // The old types go first, so that the pin offers only the new track's type.
        pin->ClearOfferedTypes();
        CMediaType mt;
        hr = BuildMediaType(index, &mt);
        if (FAILED(hr)) return hr;
        pin->AddOfferedType(&mt);
        pin->SetTrackId(video ? newVideo : newAudio);
    }
    TracePrint(5,
               "0x%x SwitchProg succeed: m_nMaterialPackageID is %d,m_nVideoTrackID is %d,"
               "m_nAudioTrackID is %d",
               Id(this), m_nMaterialPackageID, m_nVideoTrackID, m_nAudioTrackID);
    RecomputeDuration();
    return hr;
}

// Compares addresses as IPin, because the pin object and its IPin base may differ. The argument is
// never dereferenced, so null, a foreign pin or one already removed simply gives null.
CSplitterOutputPin* CMXFSplitter::OwnOutputPin(IPin* pin) {
    for (CSplitterOutputPin* p : OutputPins())
        if (static_cast<IPin*>(p) == pin) return p;
    return nullptr;
}

// The new pin starts on the current audio track and can be moved with BindStreamPin. The output is
// cleared early, so a failure leaves the caller with null.
STDMETHODIMP CMXFSplitter::AddStreamPin(int code, IPin** ppPin) {
    CheckPointer(ppPin, E_POINTER);
    *ppPin = nullptr;
    if (code != kAddAudioStreamPin) return E_NOTIMPL;
    const int index = FindStream(m_nAudioTrackID);
    StreamRecord* r = Record(index);
    if (!r) {
        TracePrint(5, "0x%x find no audio stream.", Id(this));
        return E_INVALIDARG;
    }
    CMediaType mt;
    HRESULT hr = BuildMediaType(index, &mt);
    if (FAILED(hr)) return hr;
    std::u16string name = r->kind == MxfStreamKind::Video ? u"Video" : u"Audio";
    for (char c : std::to_string(m_nNextStreamNumber)) name.push_back(static_cast<char16_t>(c));
    IPin* pin = nullptr;
    hr = CreateOutputPin(&mt, name.c_str(), &pin);
    if (FAILED(hr)) return hr;
    // Counted only once the pin exists, so a failed attempt uses up no number.
    ++m_nNextStreamNumber;
    // CreateOutputPin is not told the kind, yet SwitchProg and BindStreamPin choose by it, so it
    // must be set before the pin is handed out.
    static_cast<CSplitterOutputPin*>(pin)->SetStreamKind(PinStreamKind::Audio);
    *ppPin = pin;
    return S_OK;
}

// Moves one pin and leaves the current track ids and the other records' flags alone, so two audio
// tracks can be selected at once.
STDMETHODIMP CMXFSplitter::BindStreamPin(IPin* pin, int trackId) {
    CSplitterOutputPin* own = OwnOutputPin(pin);
    const int index = FindStream(trackId);
    StreamRecord* r = Record(index);
    if (!own || !r) return E_INVALIDARG;
    const bool videoPin = own->StreamKind() == PinStreamKind::Video;
    // Checked before anything changes: a video track on an audio pin, or the reverse, is refused
    // with the pin as it was.
    if ((r->kind == MxfStreamKind::Video) != videoPin) return E_INVALIDARG;
    own->ClearOfferedTypes();
    CMediaType mt;
    HRESULT hr = BuildMediaType(index, &mt);
    if (FAILED(hr)) return hr;
    own->SwitchMediaType(&mt);
    own->SetTrackId(trackId);
    r->selected = true;
    own->SetSegment(0, Duration());
    return hr;
}

STDMETHODIMP CMXFSplitter::RemoveStreamPin(IPin* pin) {
    // Other code that takes more than one of these locks must use the same order, or two threads
    // can block each other.
    CAutoLock pins(&m_csPinList);
    CAutoLock filter(&m_csFilter);
    CAutoLock seeking(&m_csSeeking);
    CSplitterOutputPin* own = OwnOutputPin(pin);
    // Tested with the locks held, so no other holder of them can change the state or the pin list
    // before the removal. A second call for the same pin fails here, as it is no longer in the
    // list.
    if (m_State != State_Stopped || !own) return E_FAIL;
    RemoveOutputPin(own);
    return S_OK;
}
