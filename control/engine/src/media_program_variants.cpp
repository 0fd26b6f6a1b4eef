// The helpers of the Matroska, MP4, MXF and general demultiplexer splitters:
// each speaks its splitter's own parameter interface, asked on every call.
#include <new>

#include "essencedemux/essencedemux.h"
#include "omnidemux/omnidemux.h"
#include "outside_splitters/splitter_interfaces.h"
#include "plovexengine/media_program.h"

// Turns the program and subtitle calls of the helpers into parameter reads and writes on the
// splitter they hold. A ReadProgramList or SwitchProgram override names the interface and the
// parameter, and WithInterface queries that interface, runs the call on it and releases it again,
// so no interface pointer outlives one call. Without a splitter, or when a query succeeds but
// yields null, the result is E_NOINTERFACE; otherwise the splitter's own result comes back. The
// factory at the end picks the helper class for a kind.
template <class I, class F>
HRESULT CMediaProgram::WithInterface(F call) {
    if (!m_splitter) return E_NOINTERFACE;
    I* i = nullptr;
    HRESULT hr = m_splitter->QueryInterface(__uuidof(I), reinterpret_cast<void**>(&i));
    if (FAILED(hr)) return hr;
    if (!i) return E_NOINTERFACE;
    hr = call(i);
    i->Release();
    return hr;
}

namespace {
// The program number of the current index, -1 when out of range.
int CurrentNumber(const std::vector<ProgramTableEntry>& programs, int current) {
    // The negative test comes before the cast to size_t, which would turn -1 into a huge index.
    // With three programs, index 2 gives the third entry's number, while 3 gives -1.
    if (current < 0 || current >= static_cast<int>(programs.size())) return -1;
    return programs[static_cast<size_t>(current)].number;
}
}  // namespace

// A track type without a case here yields kSubtitleNone, so a new subtitle type needs its own case
// before it can get a decoder.
int CMediaProgramMkv::SubtitleDecoderKind(int trackType) {
    switch (trackType) {
        case 769:
        case 802:
        case 803:
            return kSubtitleText;
        case 804:
            return kSubtitleSubPicture;
        case 805:
            return kSubtitlePresentationGraphics;
        default:
            return kSubtitleNone;
    }
}

// The kind is written before the splitter is asked, so the caller has a defined value even when
// the interface is absent or the call fails.
HRESULT CMediaProgramMkv::SetSubtitleEnabled(int enabled, int* kind) {
    if (kind) *kind = kSubtitleNone;
    // The parameter is passed by address, so the flag is copied into a 32-bit local that lives
    // until Set returns.
    INT32 value = enabled;
    return WithInterface<IContainerParam>(
        [&](IContainerParam* p) { return p->Set(SPLITTER_PARAM_SUBTITLES, &value); });
}

int CMediaProgramMkv::GetCurrentProgram() { return CurrentNumber(m_programs, m_currentProgram); }

// When the interface cannot be had, the lambda never runs and *out keeps what the caller put
// there.
HRESULT CMediaProgramMkv::ReadProgramList(SplitterProgramInfo** out) {
    return WithInterface<IContainerParam>(
        [&](IContainerParam* p) { return p->Get(SPLITTER_PARAM_PROGRAM_LIST, out); });
}

HRESULT CMediaProgramMkv::SwitchProgram(ProgramSwitchRequest* record) {
    return WithInterface<IContainerParam>(
        [&](IContainerParam* p) { return p->Set(SPLITTER_PARAM_SWITCH, record); });
}

// Succeeds without asking the splitter, so SelectWithHelper takes the answer as valid and moves to
// having no subtitle decoder.
HRESULT CMediaProgramMP4::SetSubtitleEnabled(int, int* kind) {
    if (kind) *kind = kSubtitleNone;
    return S_OK;
}

int CMediaProgramMP4::GetCurrentProgram() { return CurrentNumber(m_programs, m_currentProgram); }

HRESULT CMediaProgramMP4::ReadProgramList(SplitterProgramInfo** out) {
    return WithInterface<ISplitterParam>(
        [&](ISplitterParam* p) { return p->Get(SPLITTER_PARAM_MP4_PROGRAM_LIST, out); });
}

HRESULT CMediaProgramMP4::SwitchProgram(ProgramSwitchRequest* record) {
    return WithInterface<ISplitterParam>(
        [&](ISplitterParam* p) { return p->Set(SPLITTER_PARAM_MP4_SWITCH, record); });
}

HRESULT CMediaProgramMxf::SetSubtitleEnabled(int, int* kind) {
    if (kind) *kind = kSubtitleNone;
    return S_OK;
}

int CMediaProgramMxf::GetCurrentProgram() { return CurrentNumber(m_programs, m_currentProgram); }

HRESULT CMediaProgramMxf::ReadProgramList(SplitterProgramInfo** out) {
    return WithInterface<IMXFSplitter>([&](IMXFSplitter* p) {
        return p->GetParameter(kMxfProgramTable, reinterpret_cast<void**>(out));
    });
}

HRESULT CMediaProgramMxf::SwitchProgram(ProgramSwitchRequest* record) {
    return WithInterface<IMXFSplitter>(
        [&](IMXFSplitter* p) { return p->SetParameter(kMxfSwitchProgram, record); });
}

int CMediaProgramSp::GetCurrentProgram() { return CurrentNumber(m_programs, m_currentProgram); }

HRESULT CMediaProgramSp::ReadProgramList(SplitterProgramInfo** out) {
    return WithInterface<IOmnidemux>([&](IOmnidemux* p) {
        return p->GetParameter(OD_PROGRAM_INFO, reinterpret_cast<void**>(out));
    });
}

HRESULT CMediaProgramSp::SwitchProgram(ProgramSwitchRequest* record) {
    return WithInterface<IOmnidemux>(
        [&](IOmnidemux* p) { return p->SetParameter(OD_SWITCH_PROGRAM, record); });
}

// Returns null when memory runs out, since the allocation does not throw. A kind without a case
// gets the base helper. The result is owned by whoever receives it; the player's SetProgramHelper
// deletes the one it replaces.
CMediaProgram* CreateMediaProgram(ProgramHelperKind kind, IBaseFilter* splitter) {
    switch (kind) {
        case kProgramHelperMkv:
            return new (std::nothrow) CMediaProgramMkv(splitter);
        case kProgramHelperMP4:
            return new (std::nothrow) CMediaProgramMP4(splitter);
        case kProgramHelperMxf:
            return new (std::nothrow) CMediaProgramMxf(splitter);
        case kProgramHelperSp:
            return new (std::nothrow) CMediaProgramSp(splitter);
        default:
            return new (std::nothrow) CMediaProgram(splitter);
    }
}
