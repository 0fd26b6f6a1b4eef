// The program table read from a splitter's list, the questions the player
// asks of it, and switching through the base helper's ISplitterParam.
#include "plovexengine/media_program.h"

#include <cstddef>
#include <new>

#include "demux/splitter_tables.h"
#include "outside_splitters/splitter_interfaces.h"
#include "win32/text.h"

// Every splitter of this tree hands out nodes of one layout.
static_assert(offsetof(SplitterProgramInfo, name) == offsetof(demux::SplitterProgramInfo, name) &&
              offsetof(SplitterProgramInfo, firstTrack) ==
                  offsetof(demux::SplitterProgramInfo, firstTrack) &&
              offsetof(SplitterProgramInfo, next) == offsetof(demux::SplitterProgramInfo, next));
// The list arrives as raw pointers and is walked with this file's structs. If a field moved in one
// header alone, it would be read from the wrong place; these checks turn that into a build
// failure.
static_assert(offsetof(SplitterTrackInfo, selected) ==
                  offsetof(demux::SplitterTrackInfo, selected) &&
              offsetof(SplitterTrackInfo, kind) == offsetof(demux::SplitterTrackInfo, kind) &&
              offsetof(SplitterTrackInfo, name) == offsetof(demux::SplitterTrackInfo, name) &&
              offsetof(SplitterTrackInfo, next) == offsetof(demux::SplitterTrackInfo, next));

namespace {

// The class sits in bits 8 to 15 of the type: 769 is 0x301, so its class is 3. Two special types
// are answered with 0 before their bits are looked at.
int ClassOf(int type) {
    if (type == kTrackTypeNotSubtitleA || type == kTrackTypeNotSubtitleB) return 0;
    return (type >> 8) & 0xFF;
}

// The flag keeps a missing name apart from an empty one; without a name the output string is left
// alone.
void Convert(const char* utf8, bool* has, std::u16string* out) {
    *has = utf8 != nullptr;
    if (utf8) *out = win32::Utf8ToUtf16(utf8);
}

}  // namespace

// Holds a reference on the splitter for the object's life. A splitter without ISplitterParam is
// accepted, but reads and switches then answer E_NOINTERFACE.
CMediaProgram::CMediaProgram(IBaseFilter* splitter) : m_splitter(splitter) {
    if (!splitter) return;
    splitter->AddRef();
    if (SUCCEEDED(splitter->QueryInterface(__uuidof(ISplitterParam),
                                           reinterpret_cast<void**>(&m_param)))) {
        // Set takes its value by address, so the constant needs a variable.
        INT32 one = 1;
        m_param->Set(SPLITTER_PARAM_PROGRAM_HELPER, &one);
    } else {
        // Null is what the other methods and the destructor test before using the interface.
        m_param = nullptr;
    }
}

CMediaProgram::~CMediaProgram() {
    if (m_param) m_param->Release();
    if (m_splitter) m_splitter->Release();
}

// Maps the full track type, not just its class. 772 and 773 share the class of their neighbours
// but get kSubtitleNone like any unlisted value.
int CMediaProgram::SubtitleDecoderKind(int trackType) {
    switch (trackType) {
        case 769:
        case 770:
        case 771:
            return kSubtitleText;
        case 774:
            return kSubtitleSubPicture;
        case 775:
            return kSubtitlePresentationGraphics;
        default:
            return kSubtitleNone;
    }
}

HRESULT CMediaProgram::SetSubtitleEnabled(int enabled, int* kind) {
    if (!m_param) return E_NOINTERFACE;
    INT32 value = enabled;
    HRESULT hr = m_param->Set(SPLITTER_PARAM_SUBTITLES, &value);
    // The kind is written only after a successful enable; in the other cases the caller's value
    // stays as it was.
    if (SUCCEEDED(hr) && enabled && kind) *kind = kSubtitlePresentationGraphics;
    return hr;
}

HRESULT CMediaProgram::NotifySeek(int userSeek) {
    if (!m_param) return E_NOINTERFACE;
    INT32 value = userSeek;
    return m_param->Set(SPLITTER_PARAM_USER_SEEK, &value);
}

int CMediaProgram::GetCurrentProgram() { return m_currentProgram; }

HRESULT CMediaProgram::ReadProgramList(SplitterProgramInfo** out) {
    if (!m_param) return E_NOINTERFACE;
    // The splitter stores its list pointer through out. ReadProgramTable copies what it needs from
    // the nodes and does not free them.
    return m_param->Get(SPLITTER_PARAM_PROGRAM_LIST, out);
}

HRESULT CMediaProgram::SwitchProgram(ProgramSwitchRequest* record) {
    if (!m_param) return E_NOINTERFACE;
    return m_param->Set(SPLITTER_PARAM_SWITCH, record);
}

// Rebuilds the table from the splitter's list, replacing the old one even if the read then fails.
// Strings and entries obtained earlier are invalid afterwards.
HRESULT CMediaProgram::ReadProgramTable() {
    // While the read runs the status is neither -1 nor a failure, so a query arriving in between
    // sees an empty table and does not start a second read.
    m_status = 1;
    m_programs.clear();
    m_currentProgram = -1;
    // Stays null if the splitter reports success without a list, which gives an empty table and no
    // error.
    SplitterProgramInfo* list = nullptr;
    HRESULT hr = ReadProgramList(&list);
    if (SUCCEEDED(hr)) {
        int count = 0;
        // The limit ends the walk even if the links form a circle; nodes beyond it are ignored.
        for (const SplitterProgramInfo* p = list; p && count < kMaxProgramNodes; p = p->next)
            ++count;
        try {
            m_programs.resize(static_cast<size_t>(count));
            const SplitterProgramInfo* node = list;
            for (int i = 0; i < count; ++i, node = node->next) {
                ProgramTableEntry& e = m_programs[static_cast<size_t>(i)];
                // With several selected programs the last one wins; with none the index stays -1.
                if (node->selected) m_currentProgram = i;
                e.number = node->programNumber;
                Convert(node->name, &e.hasDescription, &e.description);
                int tracks = 0;
                for (const SplitterTrackInfo* t = node->firstTrack; t && tracks < kMaxProgramNodes;
                     t = t->next, ++tracks) {
                    ProgramTrackEntry track;
                    track.id = t->streamId;
                    track.current = t->selected;
                    track.type = t->kind;
                    Convert(t->name, &track.hasDescription, &track.description);
                    int* classCount = nullptr;
                    int* classCurrent = nullptr;
                    switch (ClassOf(t->kind)) {
                        case kTrackClassVideo:
                            classCount = &e.videoCount, classCurrent = &e.currentVideo;
                            break;
                        case kTrackClassAudio:
                            classCount = &e.audioCount, classCurrent = &e.currentAudio;
                            break;
                        case kTrackClassSubtitle:
                            classCount = &e.subtitleCount, classCurrent = &e.currentSubtitle;
                            break;
                        default:
                            break;
                    }
                    if (classCount) {
                        // The count before the increment is this track's index within its class.
                        // With two audio tracks and the second selected, the first raises the
                        // count to 1, then the second stores 1 as current and raises it to 2.
                        if (t->selected) *classCurrent = *classCount;
                        ++*classCount;
                    }
                    // Tracks outside the three classes are kept as well; they just enter no class
                    // count.
                    e.tracks.push_back(std::move(track));
                }
                e.trackCount = tracks;
            }
        } catch (const std::bad_alloc&) {
            // A half-built table is dropped, so readers see either a complete one or none, and the
            // exception does not leave this method.
            m_programs.clear();
            m_currentProgram = -1;
            hr = E_OUTOFMEMORY;
        }
    }
    // A failure is remembered too: EnsureRead repeats it and does not ask the splitter again until
    // ReadProgramTable is called directly.
    m_status = hr;
    return hr;
}

HRESULT CMediaProgram::EnsureRead() {
    // Only -1 starts a read, so the queries below share one table, however often they are called.
    if (m_status == -1) return ReadProgramTable();
    return m_status;
}

// A negative program means the current one, and the answer is null if there is none. The pointer
// leads into m_programs and is good only until the table is read again.
const ProgramTableEntry* CMediaProgram::At(int program) const {
    if (program < 0) program = m_currentProgram;
    if (program < 0 || program >= static_cast<int>(m_programs.size())) return nullptr;
    return &m_programs[static_cast<size_t>(program)];
}

// A failed read comes back as its negative HRESULT, so callers must test for a negative count.
int CMediaProgram::ProgramCount() {
    HRESULT hr = EnsureRead();
    return FAILED(hr) ? hr : static_cast<int>(m_programs.size());
}

// The string belongs to the table; use it or copy it before the next read or switch.
const WCHAR* CMediaProgram::ProgramDescription(int index) {
    if (FAILED(EnsureRead())) return nullptr;
    const ProgramTableEntry* p = At(index);
    return p && p->hasDescription ? p->description.c_str() : nullptr;
}

int CMediaProgram::CurrentProgramIndex() {
    HRESULT hr = EnsureRead();
    // A negative answer is either a failure code or -1 for no selected program.
    return FAILED(hr) ? hr : m_currentProgram;
}

int CMediaProgram::AudioCount(int program) {
    HRESULT hr = EnsureRead();
    if (FAILED(hr)) return hr;
    const ProgramTableEntry* p = At(program);
    // An unknown program counts as one without audio tracks, not as an error.
    return p ? p->audioCount : 0;
}

int CMediaProgram::CurrentAudioIndex(int program) {
    HRESULT hr = EnsureRead();
    if (FAILED(hr)) return hr;
    const ProgramTableEntry* p = At(program);
    return p ? p->currentAudio : -1;
}

namespace {
// The n-th track of a class (n negative: the class's current one).
const ProgramTrackEntry* NthOfClass(const ProgramTableEntry& p, int n, int trackClass) {
    // If the class has no current track and n is still negative, the loop matches nothing and the
    // answer is null.
    if (n < 0) {
        n = trackClass == kTrackClassVideo   ? p.currentVideo
            : trackClass == kTrackClassAudio ? p.currentAudio
                                             : p.currentSubtitle;
    }
    int seen = 0;
    for (const ProgramTrackEntry& t : p.tracks) {
        if (ClassOf(t.type) != trackClass) continue;
        // Only tracks of the wanted class advance the count. In video, audio, audio, asking for
        // audio 1 gives the third track.
        if (seen++ == n) return &t;
    }
    return nullptr;
}

// Id and class must both match, so an audio track cannot answer for a video one with the same id.
bool HasTrack(const ProgramTableEntry& p, int id, int trackClass) {
    for (const ProgramTrackEntry& t : p.tracks)
        if (t.id == id && ClassOf(t.type) == trackClass) return true;
    return false;
}
}  // namespace

const WCHAR* CMediaProgram::AudioDescription(int program, int n) {
    if (FAILED(EnsureRead())) return nullptr;
    const ProgramTableEntry* p = At(program);
    const ProgramTrackEntry* t = p ? NthOfClass(*p, n, kTrackClassAudio) : nullptr;
    return t && t->hasDescription ? t->description.c_str() : nullptr;
}

// Failed reads, unknown programs and missing tracks all give -1, which the selection methods take
// as no wish for that class.
int CMediaProgram::IdAt(int program, int n, int trackClass) {
    if (FAILED(EnsureRead())) return -1;
    const ProgramTableEntry* p = At(program);
    const ProgramTrackEntry* t = p ? NthOfClass(*p, n, trackClass) : nullptr;
    return t ? t->id : -1;
}

int CMediaProgram::VideoIdAt(int program, int n) { return IdAt(program, n, kTrackClassVideo); }
int CMediaProgram::AudioIdAt(int program, int n) { return IdAt(program, n, kTrackClassAudio); }
int CMediaProgram::SubtitleIdAt(int program, int n) {
    return IdAt(program, n, kTrackClassSubtitle);
}

// Gives the full type, the form SubtitleDecoderKind takes, and 0 when the id is no subtitle track
// of the program.
int CMediaProgram::SubtitleTrackType(int program, int subtitleId) {
    if (FAILED(EnsureRead())) return 0;
    const ProgramTableEntry* p = At(program);
    if (!p) return 0;
    for (const ProgramTrackEntry& t : p->tracks)
        if (t.id == subtitleId && ClassOf(t.type) == kTrackClassSubtitle) return t.type;
    return 0;
}

// Tries the program number first, then the video, audio and subtitle ids in that order; the first
// one found in some program decides alone. Otherwise the current index is returned. It does not
// read the table itself, so the caller must have done so.
int CMediaProgram::ProgramIndexOf(int program, int video, int audio, int subtitle) {
    if (m_programs.empty()) return m_currentProgram;
    const int count = static_cast<int>(m_programs.size());
    if (program >= 0) {
        for (int i = 0; i < count; ++i)
            if (m_programs[static_cast<size_t>(i)].number == program) return i;
    }
    const struct {
        int id, trackClass;
    } wanted[] = {
        {video, kTrackClassVideo}, {audio, kTrackClassAudio}, {subtitle, kTrackClassSubtitle}};
    for (const auto& w : wanted) {
        if (w.id < 0) continue;
        for (int i = 0; i < count; ++i)
            if (HasTrack(m_programs[static_cast<size_t>(i)], w.id, w.trackClass)) return i;
    }
    return m_currentProgram;
}

// A negative id places no demand, so three negative ids fit any program.
bool CMediaProgram::Holds(const ProgramTableEntry& p, int video, int audio, int subtitle) const {
    return (video < 0 || HasTrack(p, video, kTrackClassVideo)) &&
           (audio < 0 || HasTrack(p, audio, kTrackClassAudio)) &&
           (subtitle < 0 || HasTrack(p, subtitle, kTrackClassSubtitle));
}

// Stricter than ProgramIndexOf: one program must hold all the wanted ids, and the first such
// program is taken. The outputs are written only on success.
HRESULT CMediaProgram::FindProgram(int video, int audio, int subtitle, int* outNumber,
                                   int* outIndex) {
    // The result can be ignored because a failed read leaves the table empty, which the next line
    // catches.
    EnsureRead();
    if (m_programs.empty()) return E_POINTER;
    for (size_t i = 0; i < m_programs.size(); ++i) {
        if (!Holds(m_programs[i], video, audio, subtitle)) continue;
        if (outNumber) *outNumber = m_programs[i].number;
        if (outIndex) *outIndex = static_cast<int>(i);
        return S_OK;
    }
    return E_INVALIDARG;
}

// The program argument has three forms: negative leaves the choice to the track ids, a value from
// kProgramIndexMarker up carries an index, and anything between is a program number. The return
// value is that of the switch.
HRESULT CMediaProgram::ApplyTrackSelection(int program, int video, int audio, int subtitle) {
    EnsureRead();
    if (m_programs.empty() || !m_splitter) return E_POINTER;
    ProgramSwitchRequest record{program, 0, video, audio, subtitle};
    int index;
    if (program < 0) {
        const ProgramTableEntry* current = At(m_currentProgram);
        index = m_currentProgram;
        // The current program is kept if it holds all the wanted tracks. If program 0 lacks the
        // audio id and program 2 is the first to hold every wanted id, index becomes 2.
        if (!current || !Holds(*current, video, audio, subtitle)) {
            int number = 0;
            if (FAILED(FindProgram(video, audio, subtitle, &number, &index))) index = -1;
        }
    } else if (program >= kProgramIndexMarker) {
        index = program & kProgramIndexMask;
        // The marker value is no real program number, so it is replaced before the record goes
        // out.
        record.programNumber = -1;
    } else {
        index = ProgramIndexOf(program, video, audio, subtitle);
    }
    // No match is sent as index 0, since the record should not carry a negative index.
    record.programIndex = index < 0 ? 0 : index;
    HRESULT hr = SwitchProgram(&record);
    // The switch may have changed the selected flags, so the table is read afresh. A failure of
    // that read shows up in later queries, not in this return value.
    if (SUCCEEDED(hr)) {
        m_programs.clear();
        ReadProgramTable();
    }
    return hr;
}
