// The program helper over a program-capable splitter: it reads the
// splitter's program list into a table of programs and tracks and switches
// program and tracks through the splitter's own parameter interface.
#pragma once

#include <string>
#include <vector>

#include "dshow/dshow.h"

struct ISplitterParam;
struct SplitterProgramInfo;
struct ProgramSwitchRequest;

// Track classes: the high byte of a track type.
enum TrackClass : int { kTrackClassVideo = 1, kTrackClassAudio = 2, kTrackClassSubtitle = 3 };
// Subtitle-range types that are never counted as subtitles.
enum : int { kTrackTypeNotSubtitleA = 772, kTrackTypeNotSubtitleB = 773 };
// Subtitle decoder kinds.
enum SubtitleDecoderKindValue : int {
    kSubtitleNone = 0,
    kSubtitlePresentationGraphics = 1,
    kSubtitleSubPicture = 2,
    kSubtitleText = 4,
};
// A program value at or above the marker carries a program index in its
// low 28 bits.
constexpr int kProgramIndexMarker = 0x10000000;
constexpr int kProgramIndexMask = 0x0FFFFFFF;
// A splitter's list is walked no further than this (a looped list ends).
constexpr int kMaxProgramNodes = 65536;

enum ProgramHelperKind : int {
    kProgramHelperBase,  // the transport-stream demuxer
    kProgramHelperMkv,
    kProgramHelperMP4,
    kProgramHelperMxf,
    kProgramHelperSp,  // the general demultiplexer
};

struct ProgramTrackEntry {
    int id = 0;
    int current = 0;
    int type = 0;
    bool hasDescription = false;
    std::u16string description;
};

struct ProgramTableEntry {
    int number = 0;
    int trackCount = 0;
    int videoCount = 0, audioCount = 0, subtitleCount = 0;
    int currentVideo = 0, currentAudio = 0, currentSubtitle = 0;
    bool hasDescription = false;
    std::u16string description;
    std::vector<ProgramTrackEntry> tracks;
};

class CMediaProgram {
public:
    // Holds a reference on the splitter.
    explicit CMediaProgram(IBaseFilter* splitter);
    virtual ~CMediaProgram();
    CMediaProgram(const CMediaProgram&) = delete;
    CMediaProgram& operator=(const CMediaProgram&) = delete;

    // The splitter's operations, per variant.
    virtual int SubtitleDecoderKind(int trackType);
    virtual HRESULT SetSubtitleEnabled(int enabled, int* kind);
    virtual HRESULT NotifySeek(int userSeek);
    virtual int GetCurrentProgram();
    virtual HRESULT ReadProgramList(SplitterProgramInfo** out);
    virtual HRESULT SwitchProgram(ProgramSwitchRequest* record);

    // Counts and indexes answer a negative HRESULT when the read failed. A
    // negative program is the current one; a negative n the current track.
    int ProgramCount();
    // Null when there is no such program or it has no description; valid
    // until the table is read again.
    const WCHAR* ProgramDescription(int index);
    int CurrentProgramIndex();
    int AudioCount(int program);
    const WCHAR* AudioDescription(int program, int n);
    int CurrentAudioIndex(int program);
    int VideoIdAt(int program, int n);
    int AudioIdAt(int program, int n);
    int SubtitleIdAt(int program, int n);
    int SubtitleTrackType(int program, int subtitleId);
    int ProgramIndexOf(int program, int video, int audio, int subtitle);
    HRESULT FindProgram(int video, int audio, int subtitle, int* outNumber, int* outIndex);
    HRESULT ApplyTrackSelection(int program, int video, int audio, int subtitle);
    HRESULT ReadProgramTable();

    IBaseFilter* Splitter() const { return m_splitter; }

protected:
    // Reads when not read yet; the read's result.
    HRESULT EnsureRead();
    const ProgramTableEntry* At(int program) const;
    int IdAt(int program, int n, int trackClass);
    bool Holds(const ProgramTableEntry& p, int video, int audio, int subtitle) const;
    // The variants' interfaces are asked on every call.
    template <class I, class F>
    HRESULT WithInterface(F call);

    ISplitterParam* m_param = nullptr;
    IBaseFilter* m_splitter = nullptr;
    HRESULT m_status = -1;
    std::vector<ProgramTableEntry> m_programs;
    int m_currentProgram = -1;
};

class CMediaProgramMkv : public CMediaProgram {
public:
    using CMediaProgram::CMediaProgram;
    int SubtitleDecoderKind(int trackType) override;
    HRESULT SetSubtitleEnabled(int enabled, int* kind) override;
    HRESULT NotifySeek(int) override { return E_NOTIMPL; }
    int GetCurrentProgram() override;
    HRESULT ReadProgramList(SplitterProgramInfo** out) override;
    HRESULT SwitchProgram(ProgramSwitchRequest* record) override;
};

class CMediaProgramMP4 : public CMediaProgram {
public:
    using CMediaProgram::CMediaProgram;
    int SubtitleDecoderKind(int) override { return kSubtitleNone; }
    HRESULT SetSubtitleEnabled(int enabled, int* kind) override;
    HRESULT NotifySeek(int) override { return E_NOTIMPL; }
    int GetCurrentProgram() override;
    HRESULT ReadProgramList(SplitterProgramInfo** out) override;
    HRESULT SwitchProgram(ProgramSwitchRequest* record) override;
};

class CMediaProgramMxf : public CMediaProgram {
public:
    using CMediaProgram::CMediaProgram;
    HRESULT SetSubtitleEnabled(int enabled, int* kind) override;
    HRESULT NotifySeek(int) override { return E_NOTIMPL; }
    int GetCurrentProgram() override;
    HRESULT ReadProgramList(SplitterProgramInfo** out) override;
    HRESULT SwitchProgram(ProgramSwitchRequest* record) override;
};

class CMediaProgramSp : public CMediaProgram {
public:
    using CMediaProgram::CMediaProgram;
    HRESULT NotifySeek(int) override { return E_NOTIMPL; }
    int GetCurrentProgram() override;
    HRESULT ReadProgramList(SplitterProgramInfo** out) override;
    HRESULT SwitchProgram(ProgramSwitchRequest* record) override;
};

// The helper for a splitter; null when out of memory.
CMediaProgram* CreateMediaProgram(ProgramHelperKind kind, IBaseFilter* splitter);

// Compose titles and the records the disc sources take.
struct ComposeTitle {
    int title, video, audio, subtitle;
};
// 55 bytes per title.
std::vector<BYTE> BuildDvdComposeRecords(const std::vector<ComposeTitle>& titles);
// 54 bytes per title; AVCHD puts the title's two halves in words 0 and 3.
std::vector<BYTE> BuildBlurayComposeRecords(const std::vector<ComposeTitle>& titles, bool avchd);
