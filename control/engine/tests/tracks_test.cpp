// Programs and tracks: the program helpers over fake and real splitters,
// switching in a built graph, the disc sources' selections and compose
// titles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>

#include "bdsource/bdmv_source_ctrl.h"
#include "dvdsource/dvd_video_ctrl.h"
#include "engine_env.h"
#include "free_running_chain.h"
#include "essencedemux/essencedemux.h"
#include "fake_ledger.h"
#include "interfaces/ravoengine.h"
#include "omnidemux/omnidemux.h"
#include "outside_splitters/splitter_interfaces.h"
#include "plovexengine/assembly.h"
#include "plovexengine/media_program.h"
#include "plovexengine/wiring.h"
#include "testsupport/bytes.h"
#include "testsupport/media.h"
#include "testsupport/media_compare.h"

using namespace enginetest;

// Checks how programs, tracks and disc titles are listed, chosen and switched, from single helpers
// up to whole playbacks. Behind the quick tests stand a fake splitter, which journals its calls
// and applies switches to its own program list, and a fake disc source, which journals navigation
// calls. TracksRig puts a player over these fakes with a mock renderer; RealTracks runs real
// splitters on media files and measures the tone in the WAV that was written. In the track
// arguments -1 means the current or default choice and -2 no subtitle, and a program argument of
// 0x10000000 plus n names the program at index n. Within a test the steps build on one another,
// because the player, the helper and the fakes keep what was last selected.
RAVO_DEFINE_GUID(CLSID_TracksDvdSource, 0xD0EBD135, 0xC235, 0x493B, 0xB1, 0x9D, 0x47, 0xDA, 0xE6,
                 0x7A, 0x6B, 0x15);

namespace {

// Times are in units of 100 ns, as DirectShow reference times are, so 2 * kSecond is 20,000,000
// and 8 * kSecond is 8000 ms.
constexpr LONGLONG kSecond = 10000000;

// ---- A program list as a splitter hands it out ------------------------------

class ProgramList {
public:
    // The index is the program's place in the list, so the first Add gets index 0 whatever number
    // it carries. The node starts unselected and without tracks; Track fills in both.
    SplitterProgramInfo* Add(int number, const char* name) {
        programs_.push_back(
            {static_cast<INT32>(programs_.size()), 0, number, name, nullptr, nullptr});
        SplitterProgramInfo* p = &programs_.back();
        // With the new node pushed, its predecessor sits at size - 2. A single program has no
        // predecessor to link.
        if (programs_.size() > 1) programs_[programs_.size() - 2].next = p;
        return p;
    }
    // The kind decides the class in which the track is counted, and a null name stands for a track
    // without a language or text.
    SplitterTrackInfo* Track(SplitterProgramInfo* p, int id, int kind, const char* name,
                             bool current = false) {
        tracks_.push_back({id, 0, current ? 1 : 0, kind, name, 0, nullptr});
        SplitterTrackInfo* t = &tracks_.back();
        // Walks the links rather than the nodes, so an empty program needs no case of its own: its
        // first track lands in firstTrack, a later one in the last track's next. The order of the
        // Track calls is therefore the order in which track indexes count.
        SplitterTrackInfo** link = &p->firstTrack;
        while (*link) link = &(*link)->next;
        *link = t;
        // A current track makes its program current as well. Marks on other programs stay, so a
        // test can flag two programs at once.
        if (current) p->selected = 1;
        return t;
    }
    // An empty list answers null, which is how the tests present a splitter without programs.
    SplitterProgramInfo* Head() { return programs_.empty() ? nullptr : &programs_.front(); }

    // Marks what a switch asked for, the way the splitters of this tree do.
    void Select(const ProgramSwitchRequest& r) {
        for (SplitterProgramInfo& p : programs_) {
            // A number of 0 or more decides alone, and the index counts just when the number is
            // negative. For a request with number 99 and index 2 nothing is chosen, because no
            // program is numbered 99, although index 2 exists.
            const bool chosen = r.programNumber >= 0 ? p.programNumber == r.programNumber
                                                     : p.programIndex == r.programIndex;
            p.selected = chosen;
            // Tells whether a class has had a track yet in this program, so that a request of -1
            // can take the first one. It starts afresh with each program.
            bool first[4] = {true, true, true, true};
            for (SplitterTrackInfo* t = p.firstTrack; t; t = t->next) {
                // The class is in the second byte of the kind: 512 is 0x200 and gives 2, 769 is
                // 0x301 and gives 3. The mask keeps the result within the four entries of first.
                const int c = (t->kind >> 8) & 3;
                const int wanted = c == 1 ? r.videoId : c == 2 ? r.audioId : r.otherId;
                // An identifier of 0 or more must match, -1 takes the first track of the class,
                // and -2 takes none. With audioId -1 in the third program 0x105 is flagged; with
                // otherId -2 its text tracks would stay unflagged. Tracks of a program that was
                // not chosen lose their flag.
                t->selected =
                    chosen && (wanted >= 0 ? t->streamId == wanted : wanted == -1 && first[c]);
                first[c] = false;
            }
        }
    }

private:
    // Deques, because the nodes point at one another and callers keep the returned pointers:
    // growing a deque at its end leaves its elements where they are, while a vector could move
    // them and break each link.
    std::deque<SplitterProgramInfo> programs_;
    std::deque<SplitterTrackInfo> tracks_;
};

// Three programs like a broadcast: the first current.
void ThreePrograms(ProgramList& list) {
    // No identifier occurs twice in the three programs, so a single one is enough to find its
    // program. In the first program a text track stands between the two audio tracks, yet 0x107 is
    // audio index 1, since indexes count within a class.
    SplitterProgramInfo* p1 = list.Add(1, "First");
    list.Track(p1, 0x100, SPLITTER_TRACK_VIDEO, nullptr, true);
    list.Track(p1, 0x101, SPLITTER_TRACK_AUDIO, "eng", true);
    list.Track(p1, 0x110, SPLITTER_TRACK_TEXT, "eng");
    list.Track(p1, 0x107, SPLITTER_TRACK_AUDIO, "ita");
    SplitterProgramInfo* p2 = list.Add(2, "Second");
    list.Track(p2, 0x102, SPLITTER_TRACK_VIDEO, nullptr);
    list.Track(p2, 0x103, SPLITTER_TRACK_AUDIO, "fre");
    list.Track(p2, 0x106, SPLITTER_TRACK_AUDIO, "spa");
    SplitterProgramInfo* p3 = list.Add(3, "Third");
    list.Track(p3, 0x104, SPLITTER_TRACK_VIDEO, nullptr);
    list.Track(p3, 0x105, SPLITTER_TRACK_AUDIO, "ger");
}

// ---- A splitter answering every program interface, journaling each call ----

class FakeSplitter;

// One interface of the fake splitter. Its IUnknown calls go to the filter, so the filter and its
// parts share one reference count and a part can be asked for the other interfaces, as COM expects
// of one object.
template <class I>
struct ForwardingPart : I {
    // Set by the FakeSplitter constructor, before the filter can hand the part out. It is not a
    // counted reference: the part lives inside the object it points at.
    FakeSplitter* s = nullptr;
    STDMETHODIMP QueryInterface(REFIID r, void** p) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
};

// For the interfaces whose calls are named Set and Get. The work is done in the FakeSplitter, so a
// part adds nothing but its tag.
template <class I>
struct SetGetPart final : ForwardingPart<I> {
    // Goes in front of the code in the journal, which lets a test tell the same code on two
    // interfaces apart, as in param.Set 23 and container.Set 23.
    const char* tag = "";
    STDMETHODIMP Set(DWORD code, void* value) override;
    STDMETHODIMP Get(DWORD code, void* value) override;
};

// The same for the interfaces whose calls are named SetParameter and GetParameter, where the code
// is a signed int and the getter takes a void**.
template <class I>
struct ParameterPart final : ForwardingPart<I> {
    const char* tag = "";
    STDMETHODIMP SetParameter(int code, void* value) override;
    STDMETHODIMP GetParameter(int code, void** value) override;
};

// Bits that can be combined, one for each interface the fake answers; kOfferAll is 1 + 2 + 4 + 8 =
// 15, and 0 gives a splitter without any of them.
enum SplitterOffer : unsigned {
    kOfferParam = 1,
    kOfferContainer = 2,
    kOfferMxf = 4,
    kOfferOmni = 8,
    kOfferAll = 15,
};

// A mock filter with four interface parts that all lead to OnSet and OnGet. The parts and the
// filter's callback hold its address, so it has to stay where it was constructed.
class FakeSplitter {
public:
    // The offers are captured by value in the callback and stay fixed for the life of the fake.
    explicit FakeSplitter(unsigned offers = kOfferAll) {
        filter = MockFilter::Create("splitter", 0, 1, 0, &log);
        param.s = container.s = mxf.s = omni.s = this;
        param.tag = "param", container.tag = "container", mxf.tag = "mxf", omni.tag = "omni";
        // An interface that was not offered falls through to null. This is how a test gets a
        // helper that finds no program interface, or the general demultiplexer that answers just
        // its own.
        filter->extraInterface = [this, offers](REFIID riid) -> IUnknown* {
            if ((offers & kOfferParam) && riid == __uuidof(ISplitterParam)) return &param;
            if ((offers & kOfferContainer) && riid == __uuidof(IContainerParam)) return &container;
            if ((offers & kOfferMxf) && riid == __uuidof(IMXFSplitter)) return &mxf;
            if ((offers & kOfferOmni) && riid == __uuidof(IOmnidemux)) return &omni;
            return nullptr;
        };
    }
    // Gives up the reference from Create. The filter's callback points into this object, so
    // helpers and players over the filter have to go first; the tests declare them after the fake
    // or release them in TearDown.
    ~FakeSplitter() { filter->Release(); }

    // The call is journaled before it is told apart, so calls without an effect here, such as code
    // 20, show up in the journal too.
    HRESULT OnSet(const std::string& tag, int code, void* value) {
        journal.push_back(tag + ".Set " + std::to_string(code));
        // The tag is part of the test because the interfaces number their codes separately: a
        // switch is 23 or 16 on param and container, 1 on mxf and 4 on omni.
        const bool isSwitch =
            ((tag == "param" || tag == "container") && (code == 23 || code == 16)) ||
            (tag == "mxf" && code == 1) || (tag == "omni" && code == 4);
        if (!isSwitch) {
            // For these two codes the value points to an INT32. It is kept by code alone, so param
            // and container share one entry.
            if (code == 25 || code == 24) values[code] = *static_cast<INT32*>(value);
            return S_OK;
        }
        // The request is copied into the records, since the caller's structure need not outlive
        // the call.
        const auto& r = *static_cast<const ProgramSwitchRequest*>(value);
        records.push_back(r);
        list.Select(r);
        // Runs with the new selection already in the list and before the caller gets its answer,
        // so a test can change the duration in time for whatever the player reads after the
        // switch.
        if (onSwitch) onSwitch(r);
        // A failing result changes the answer alone: by then the request has been recorded and
        // applied to the list.
        return switchResult;
    }
    // Any code gets the head of the program list, and S_OK even if that head is null. Which code a
    // helper used is seen in the journal.
    HRESULT OnGet(const std::string& tag, int code, SplitterProgramInfo** out) {
        journal.push_back(tag + ".Get " + std::to_string(code));
        *out = head ? head : list.Head();
        return S_OK;
    }

    MockLog log;
    MockFilter* filter;
    ProgramList list;
    // Takes precedence over the list while it is set, for chains that Add and Track cannot build,
    // such as a node that links to itself. The nodes stay the test's own.
    SplitterProgramInfo* head = nullptr;  // a list of the test's own
    std::vector<std::string> journal;
    // The switch requests in the order they came; an empty vector shows that the player or helper
    // did not ask for a switch.
    std::vector<ProgramSwitchRequest> records;
    std::map<int, int> values;
    std::function<void(const ProgramSwitchRequest&)> onSwitch;
    HRESULT switchResult = S_OK;

private:
    SetGetPart<ISplitterParam> param;
    SetGetPart<IContainerParam> container;
    ParameterPart<IMXFSplitter> mxf;
    ParameterPart<IOmnidemux> omni;
};

// The bodies follow the class because they use its members, for which a forward declaration is not
// enough.
template <class I>
STDMETHODIMP ForwardingPart<I>::QueryInterface(REFIID r, void** p) {
    return s->filter->QueryInterface(r, p);
}
template <class I>
STDMETHODIMP_(ULONG)
ForwardingPart<I>::AddRef() {
    return s->filter->AddRef();
}
template <class I>
STDMETHODIMP_(ULONG)
ForwardingPart<I>::Release() {
    return s->filter->Release();
}
template <class I>
STDMETHODIMP SetGetPart<I>::Set(DWORD code, void* value) {
    return this->s->OnSet(tag, static_cast<int>(code), value);
}
template <class I>
STDMETHODIMP SetGetPart<I>::Get(DWORD code, void* value) {
    // The value is the address of the caller's list pointer, which OnGet fills in.
    return this->s->OnGet(tag, static_cast<int>(code), static_cast<SplitterProgramInfo**>(value));
}
template <class I>
STDMETHODIMP ParameterPart<I>::SetParameter(int code, void* value) {
    return this->s->OnSet(tag, code, value);
}
template <class I>
STDMETHODIMP ParameterPart<I>::GetParameter(int code, void** value) {
    return this->s->OnGet(tag, code, reinterpret_cast<SplitterProgramInfo**>(value));
}

// Turns null into a visible text, so that a missing name can be compared and printed like any
// other; constructing a string from a null pointer would be undefined.
std::u16string Text(const WCHAR* text) { return text ? text : u"(null)"; }

// ---- The program table -------------------------------------------------------

TEST(ProgramTable, CountsClassesCurrentTracksAndTexts) {
    FakeSplitter fake;
    // The two bytes are the UTF-8 form of one letter. The expected description has one character
    // for them, which shows that names are decoded and not widened byte by byte.
    SplitterProgramInfo* p1 = fake.list.Add(7, "Caf\xC3\xA9");
    fake.list.Track(p1, 0x100, SPLITTER_TRACK_VIDEO, nullptr, true);
    // Neither byte forms a character: 0xFF does not occur in UTF-8, and 0xC3 opens a sequence that
    // the end of the string cuts off. Each one becomes its own U+FFFD.
    SplitterProgramInfo* p2 = fake.list.Add(9, "bad \xFF\xC3");
    fake.list.Track(p2, 0x200, SPLITTER_TRACK_VIDEO, nullptr);
    fake.list.Track(p2, 0x201, SPLITTER_TRACK_AUDIO, "eng");
    // Flags the second program as well, so two programs are current at once and the helper has to
    // settle on one.
    fake.list.Track(p2, 0x202, SPLITTER_TRACK_AUDIO, "fre", true);
    fake.list.Track(p2, 0x203, 772, "not a subtitle");
    fake.list.Track(p2, 0x204, SPLITTER_TRACK_SUBPICTURE, "ger", true);
    std::unique_ptr<CMediaProgram> helper(CreateMediaProgram(kProgramHelperBase, fake.filter));

    EXPECT_EQ(2, helper->ProgramCount());
    EXPECT_EQ(1, helper->CurrentProgramIndex());  // the last flagged program
    EXPECT_EQ(u"Caf\u00E9", Text(helper->ProgramDescription(0)));
    EXPECT_EQ(u"bad \uFFFD\uFFFD", Text(helper->ProgramDescription(-1)));
    EXPECT_EQ(nullptr, helper->ProgramDescription(2));
    EXPECT_EQ(0, helper->AudioCount(0));
    // A program index of -1 means the current program, here index 1 with its two audio tracks.
    EXPECT_EQ(2, helper->AudioCount(-1));
    EXPECT_EQ(1, helper->CurrentAudioIndex(1));
    EXPECT_EQ(u"fre", Text(helper->AudioDescription(-1, -1)));
    EXPECT_EQ(u"eng", Text(helper->AudioDescription(1, 0)));
    EXPECT_EQ(nullptr, helper->AudioDescription(1, 2));
    EXPECT_EQ(0x202, helper->AudioIdAt(1, 1));
    EXPECT_EQ(-1, helper->AudioIdAt(1, 2));
    // The video track carries no flag, so an index of -1 falls back to it as the program's first
    // video instead of answering -1.
    EXPECT_EQ(0x200, helper->VideoIdAt(-1, -1));
    EXPECT_EQ(0x100, helper->VideoIdAt(0, -1));
    // 772 is in the subtitle range but no subtitle.
    EXPECT_EQ(0x204, helper->SubtitleIdAt(1, 0));
    // The track of type 772 takes no place in the count, so the sub-picture track has index 0 and
    // nothing is left at index 1.
    EXPECT_EQ(-1, helper->SubtitleIdAt(1, 1));
    EXPECT_EQ(SPLITTER_TRACK_SUBPICTURE, helper->SubtitleTrackType(1, 0x204));
    EXPECT_EQ(0, helper->SubtitleTrackType(1, 0x203));
    // Read once, with the helper mark set at creation.
    EXPECT_EQ((std::vector<std::string>{"param.Set 25", "param.Get 22"}), fake.journal);
    EXPECT_EQ(1, fake.values[25]);
}

// A damaged list can link back into itself. The walk has to stop after kMaxProgramNodes nodes, or
// reading the table would not return.
TEST(ProgramTable, LoopedListsEndAtTheBound) {
    FakeSplitter fake;
    SplitterTrackInfo looped{5, 0, 0, SPLITTER_TRACK_AUDIO, nullptr, 0, nullptr};
    looped.next = &looped;
    SplitterProgramInfo one{0, 1, 1, nullptr, &looped, nullptr};
    fake.head = &one;
    std::unique_ptr<CMediaProgram> helper(CreateMediaProgram(kProgramHelperBase, fake.filter));
    EXPECT_EQ(1, helper->ProgramCount());
    EXPECT_EQ(kMaxProgramNodes, helper->AudioCount(0));

    SplitterProgramInfo ring{0, 0, 1, nullptr, nullptr, nullptr};
    ring.next = &ring;
    fake.head = &ring;
    // The table was read for the checks above and is kept, so the new head is seen only after an
    // explicit read.
    EXPECT_EQ(S_OK, helper->ReadProgramTable());
    EXPECT_EQ(kMaxProgramNodes, helper->ProgramCount());
}

// The arguments of a selection become one ProgramSwitchRequest with number, index, video, audio
// and other. A known number is sent with its index; without a number the index is found through
// the tracks.
TEST(ProgramTable, SelectionsReachTheSplitterAsRecords) {
    struct Case {
        const char* name;
        int program, video, audio, subtitle;
        ProgramSwitchRequest record;
        // The index that the helper reports once the fake has applied the record; -1 if the record
        // matches no program.
        int currentAfter;
    } const cases[] = {
        {"index marker", 0x10000002, -1, -1, -2, {-1, 2, -1, -1, -2}, 2},
        {"program number", 2, -1, 0x106, -2, {2, 1, -1, 0x106, -2}, 1},
        {"unknown number, found by audio", 99, -1, 0x105, -1, {99, 2, -1, 0x105, -1}, -1},
        {"current lacks the video", -1, 0x102, -1, -2, {-1, 1, 0x102, -1, -2}, 1},
        {"current holds the tracks", -1, 0x100, 0x101, 0x110, {-1, 0, 0x100, 0x101, 0x110}, 0},
        {"no program holds them", -1, 0x100, 0x105, -1, {-1, 0, 0x100, 0x105, -1}, 0},
    };
    // Traced for the video 0x102 with program -1: the current program has only 0x100, the second
    // one has 0x102, so index 1 is sent with number -1. For 0x100 with 0x105 no program has both,
    // and index 0, the current one, is sent.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fake for each case, since a switch moves the current program and the next case
        // would start from there.
        FakeSplitter fake;
        ThreePrograms(fake.list);
        std::unique_ptr<CMediaProgram> helper(CreateMediaProgram(kProgramHelperBase, fake.filter));
        ASSERT_EQ(S_OK, helper->ApplyTrackSelection(c.program, c.video, c.audio, c.subtitle));
        // One request and no more. The assertion also guards the access to the first record below.
        ASSERT_EQ(1u, fake.records.size());
        const ProgramSwitchRequest& r = fake.records[0];
        EXPECT_EQ(c.record.programNumber, r.programNumber);
        EXPECT_EQ(c.record.programIndex, r.programIndex);
        EXPECT_EQ(c.record.videoId, r.videoId);
        EXPECT_EQ(c.record.audioId, r.audioId);
        EXPECT_EQ(c.record.otherId, r.otherId);
        // The table was read again after the switch.
        EXPECT_EQ(c.currentAfter, helper->CurrentProgramIndex());
    }
}

TEST(ProgramTable, FindProgramAndIndexOf) {
    FakeSplitter fake;
    ThreePrograms(fake.list);
    std::unique_ptr<CMediaProgram> helper(CreateMediaProgram(kProgramHelperBase, fake.filter));
    int number = 0, index = 0;
    // Both identifiers are in the second program, which gives number 2 and index 1. The subtitle
    // of -1 sets no condition.
    EXPECT_EQ(S_OK, helper->FindProgram(0x102, 0x106, -1, &number, &index));
    EXPECT_EQ(2, number);
    EXPECT_EQ(1, index);
    // The identifier must be of the track's own class.
    EXPECT_EQ(E_INVALIDARG, helper->FindProgram(0x103, -1, -1, &number, &index));
    // Both identifiers exist, but in the first and the third program, and one program has to hold
    // them together.
    EXPECT_EQ(E_INVALIDARG, helper->FindProgram(0x100, 0x105, -1, &number, &index));
    EXPECT_EQ(2, helper->ProgramIndexOf(3, -1, -1, -1));
    EXPECT_EQ(0, helper->ProgramIndexOf(-1, -1, -1, -1));
    // Number 42 and video 0x999 are unknown, so the audio decides: 0x106 is in the program at
    // index 1. This search is looser than FindProgram, which refuses when one track is missing.
    EXPECT_EQ(1, helper->ProgramIndexOf(42, 0x999, 0x106, -1));
    // Audio 0x105 points to index 2 and the text track 0x110 to index 0; the audio wins.
    EXPECT_EQ(2, helper->ProgramIndexOf(42, -1, 0x105, 0x110));

    FakeSplitter empty;
    std::unique_ptr<CMediaProgram> none(CreateMediaProgram(kProgramHelperBase, empty.filter));
    // A splitter that answers a null list leads to E_POINTER, which differs from the E_INVALIDARG
    // for tracks that were not found.
    EXPECT_EQ(E_POINTER, none->FindProgram(-1, -1, -1, &number, &index));
    EXPECT_EQ(E_POINTER, none->ApplyTrackSelection(-1, -1, -1, -1));
}

// The helpers do the same work through different interfaces and codes, so the test compares the
// journal of one run: creation, a read, a switch and the read that follows the switch.
TEST(ProgramHelpers, EachSpeaksItsSplittersInterface) {
    struct Row {
        ProgramHelperKind kind;
        unsigned offers;
        std::vector<std::string> journal;  // after creation, a read and a switch
    } const rows[] = {
        {kProgramHelperBase,
         kOfferAll,
         {"param.Set 25", "param.Get 22", "param.Set 23", "param.Get 22"}},
        {kProgramHelperMkv,
         kOfferAll,
         {"param.Set 25", "container.Get 22", "container.Set 23", "container.Get 22"}},
        {kProgramHelperMP4,
         kOfferAll,
         {"param.Set 25", "param.Get 15", "param.Set 16", "param.Get 15"}},
        {kProgramHelperMxf, kOfferAll, {"param.Set 25", "mxf.Get 2", "mxf.Set 1", "mxf.Get 2"}},
        {kProgramHelperSp, kOfferAll, {"param.Set 25", "omni.Get 3", "omni.Set 4", "omni.Get 3"}},
        // The general demultiplexer answers only its own interface.
        {kProgramHelperSp, kOfferOmni, {"omni.Get 3", "omni.Set 4", "omni.Get 3"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        // The offers matter for the last row: without ISplitterParam there is no param.Set 25, and
        // the helper still has to work.
        FakeSplitter fake(row.offers);
        ThreePrograms(fake.list);
        std::unique_ptr<CMediaProgram> helper(CreateMediaProgram(row.kind, fake.filter));
        // This call causes the first read of the table. Without it the first Get of the expected
        // journal would not come before the switch.
        ASSERT_EQ(3, helper->ProgramCount());
        ASSERT_EQ(S_OK, helper->ApplyTrackSelection(3, -1, -1, -2));
        EXPECT_EQ(row.journal, fake.journal);
        // The base answers the current index, the variants its number.
        EXPECT_EQ(row.kind == kProgramHelperBase ? 2 : 3, helper->GetCurrentProgram());
    }
    for (ProgramHelperKind kind :
         {kProgramHelperBase, kProgramHelperMkv, kProgramHelperMP4, kProgramHelperMxf}) {
        // With no interface to ask, the count is an error code and not 0, so a caller can tell
        // this from a list without programs.
        FakeSplitter bare(0);
        std::unique_ptr<CMediaProgram> helper(CreateMediaProgram(kind, bare.filter));
        EXPECT_EQ(E_NOINTERFACE, helper->ProgramCount()) << kind;
        EXPECT_EQ(-1, helper->GetCurrentProgram());
    }
}

TEST(ProgramHelpers, SubtitleKindsAndSeekNotices) {
    // Kind per track type, for the base, Matroska and MP4.
    struct Row {
        // The expected decoder kind for one track type, with 0 for a type that the helper does not
        // treat as a subtitle. The same type can differ by helper: 774 is 2 for the base and 0 for
        // Matroska, where 804 is 2.
        int type, base, mkv, mp4;
    } const rows[] = {{769, 4, 4, 0}, {770, 4, 0, 0}, {771, 4, 0, 0}, {772, 0, 0, 0},
                      {774, 2, 0, 0}, {775, 1, 0, 0}, {802, 0, 4, 0}, {803, 0, 4, 0},
                      {804, 0, 2, 0}, {805, 0, 1, 0}, {512, 0, 0, 0}};
    FakeSplitter fake;
    std::unique_ptr<CMediaProgram> base(CreateMediaProgram(kProgramHelperBase, fake.filter));
    std::unique_ptr<CMediaProgram> mkv(CreateMediaProgram(kProgramHelperMkv, fake.filter));
    std::unique_ptr<CMediaProgram> mp4(CreateMediaProgram(kProgramHelperMP4, fake.filter));
    for (const Row& r : rows) {
        EXPECT_EQ(r.base, base->SubtitleDecoderKind(r.type)) << r.type;
        EXPECT_EQ(r.mkv, mkv->SubtitleDecoderKind(r.type)) << r.type;
        EXPECT_EQ(r.mp4, mp4->SubtitleDecoderKind(r.type)) << r.type;
    }
    // Creating the three helpers left its own entries in the journal; they are dropped so that the
    // final comparison covers the calls below.
    fake.journal.clear();
    // 9 is a value the helpers do not answer here, so a kind that was written, even as 0, differs
    // from one left alone. Enabling writes the kind, while disabling on the base leaves the 9.
    int kind = 9;
    EXPECT_EQ(S_OK, base->SetSubtitleEnabled(1, &kind));
    EXPECT_EQ(1, kind);
    kind = 9;
    EXPECT_EQ(S_OK, base->SetSubtitleEnabled(0, &kind));
    EXPECT_EQ(9, kind);
    EXPECT_EQ(S_OK, mkv->SetSubtitleEnabled(1, &kind));
    EXPECT_EQ(0, kind);
    kind = 9;
    // The MP4 call succeeds and writes 0 but sends nothing to the splitter: of the four journal
    // entries below, three come from base and one from mkv. The refused NotifySeek of mkv leaves
    // no entry either.
    EXPECT_EQ(S_OK, mp4->SetSubtitleEnabled(1, &kind));
    EXPECT_EQ(0, kind);
    EXPECT_EQ(S_OK, base->NotifySeek(1));
    EXPECT_EQ(E_NOTIMPL, mkv->NotifySeek(1));
    EXPECT_EQ((std::vector<std::string>{"param.Set 24", "param.Set 24", "container.Set 24",
                                        "param.Set 20"}),
              fake.journal);
}

TEST(ComposeTitles, RecordsPerDisc) {
    // The second title has the negative values: a title of -4 and the two -1 after it become 0 in
    // the DVD record.
    const std::vector<ComposeTitle> titles = {{3, 1, 2, -1}, {-4, -1, -1, 5}};
    std::vector<BYTE> dvd = BuildDvdComposeRecords(titles);
    // Two records of 55 bytes, without padding between them.
    ASSERT_EQ(110u, dvd.size());
    std::vector<BYTE> first(55, 0), second(55, 0);
    // The title takes the first four bytes, low byte first, and the next three values take one
    // byte each. The last value of -1 is stored as 255, unlike the -1 of the fields before it.
    first[0] = 3, first[4] = 1, first[5] = 2, first[6] = 255;
    second[6] = 5;
    EXPECT_EQ(first, std::vector<BYTE>(dvd.begin(), dvd.begin() + 55));
    EXPECT_EQ(second, std::vector<BYTE>(dvd.begin() + 55, dvd.end()));

    // The first number has both halves set, 2 in the high word and 5 in the low word, so the two
    // layouts below can be told apart.
    const std::vector<ComposeTitle> playlists = {{0x00020005, 1, 0, -1}, {7, -1, 2, 0}};
    // Reads the first four 16-bit words of a record of 54 bytes, low byte first.
    auto words = [](const std::vector<BYTE>& b, size_t record) {
        std::vector<int> w;
        for (size_t i = 0; i < 4; ++i)
            w.push_back(b[record * 54 + 2 * i] | b[record * 54 + 2 * i + 1] << 8);
        return w;
    };
    std::vector<BYTE> bd = BuildBlurayComposeRecords(playlists, false);
    ASSERT_EQ(108u, bd.size());
    // The plain layout keeps the low word 5 of the number. The third value counts from 1 in the
    // record, so 0 becomes 1, and a last value of -1 is written as 0xFFFF. The second value of the
    // title does not appear.
    EXPECT_EQ((std::vector<int>{5, 1, 0xFFFF, 0xFFFF}), words(bd, 0));
    EXPECT_EQ((std::vector<int>{7, 3, 1, 0xFFFF}), words(bd, 1));
    // The four words take 8 bytes; the other 46 of the record's 54 are filled with 0xFF.
    EXPECT_EQ(std::vector<BYTE>(46, 0xFF), std::vector<BYTE>(bd.begin() + 8, bd.begin() + 54));
    std::vector<BYTE> avchd = BuildBlurayComposeRecords(playlists, true);
    // The AVCHD layout splits the number: the high word 2 comes first and the low word 5 moves to
    // the fourth word. A number below 0x10000, such as 7, gives 0 in front.
    EXPECT_EQ((std::vector<int>{2, 1, 0xFFFF, 5}), words(avchd, 0));
    EXPECT_EQ((std::vector<int>{0, 3, 1, 7}), words(avchd, 1));
}

// ---- Disc sources that journal their navigation calls ------------------------

class FakeDisc {
public:
    // The two control parts answer from one filter, so the same fake serves as the DVD source and
    // as the Blu-ray source.
    FakeDisc() {
        filter = MockFilter::Create("disc", 0, 1, 0, &log);
        dvd.d = bd.d = this;
        filter->extraInterface = [this](REFIID riid) -> IUnknown* {
            if (riid == __uuidof(IVQDVDVideoCtrl)) return &dvd;
            if (riid == __uuidof(IVelBDMVSourceControl)) return &bd;
            return nullptr;
        };
    }
    // The player has to be released before this, because the filter's callback and the control
    // parts point into this object.
    ~FakeDisc() { filter->Release(); }
    void Note(const std::string& line) { journal.push_back(line); }

    // Journals the title selections and refuses the queries the tests do not need with E_NOTIMPL,
    // so that a player has to cope without their answers.
    struct Dvd final : IVQDVDVideoCtrl {
        FakeDisc* d = nullptr;
        STDMETHODIMP QueryInterface(REFIID r, void** p) override {
            return d->filter->QueryInterface(r, p);
        }
        STDMETHODIMP_(ULONG) AddRef() override { return d->filter->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return d->filter->Release(); }
        STDMETHODIMP SetDVDDirectory(LPCWSTR) override { return S_OK; }
        STDMETHODIMP SelectTitle(int32_t title, int32_t angle, int32_t audio,
                                 int32_t subpicture) override {
            d->Note("SelectTitle " + std::to_string(title) + " " + std::to_string(angle) + " " +
                    std::to_string(audio) + " " + std::to_string(subpicture));
            return S_OK;
        }
        STDMETHODIMP GetTitleCount(int32_t*) override { return E_NOTIMPL; }
        STDMETHODIMP GetTitleInfo(int32_t, DvdTitleInfo*) override { return E_NOTIMPL; }
        // Title 1 is what the player should select when no title is asked for, hence the
        // SelectTitle 1 right after an open.
        STDMETHODIMP GetRecommendedTitle(int32_t* title) override {
            *title = 1;
            return S_OK;
        }
        STDMETHODIMP GetPosition(LONGLONG*) override { return E_NOTIMPL; }
        STDMETHODIMP GetState(int32_t*) override { return E_NOTIMPL; }
        STDMETHODIMP SetCallback(DvdSourceCallback, void*, uintptr_t) override { return S_OK; }
        STDMETHODIMP SelectTitleEx(int32_t count, DvdTitleSelection* selections) override {
            d->Note("SelectTitleEx " + std::to_string(count));
            const auto* b = reinterpret_cast<const BYTE*>(selections);
            // Copies the raw bytes, because the array belongs to the caller. The comparison with
            // BuildDvdComposeRecords holds as long as DvdTitleSelection has the size of one
            // 55-byte record.
            d->records.assign(b, b + count * sizeof(DvdTitleSelection));
            return S_OK;
        }
    };
    // Keeps the selected playlist in the FakeDisc, so GetCurrentPlaylist follows SelectPlaylist as
    // on a real source.
    struct Bd final : IVelBDMVSourceControl {
        FakeDisc* d = nullptr;
        STDMETHODIMP QueryInterface(REFIID r, void** p) override {
            return d->filter->QueryInterface(r, p);
        }
        STDMETHODIMP_(ULONG) AddRef() override { return d->filter->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return d->filter->Release(); }
        STDMETHODIMP InitBDMV(const WCHAR*) override { return S_OK; }
        STDMETHODIMP CloseBDMV() override { return S_OK; }
        STDMETHODIMP GetPlaylistCount(uint16_t* count) override {
            *count = 3;
            return S_OK;
        }
        // Writes three entries without a check, so the caller's array needs room for the count
        // that GetPlaylistCount gives. The numbers 1, 5 and 9 differ from their indexes 0, 1 and
        // 2, which shows up any mix of the two.
        STDMETHODIMP GetPlaylists(BDMVPlaylistInfo* array) override {
            const uint16_t numbers[] = {1, 5, 9};
            for (int i = 0; i < 3; ++i) {
                array[i] = BDMVPlaylistInfo{};
                array[i].number = numbers[i];
            }
            return S_OK;
        }
        STDMETHODIMP GetPlaylistInfo(BDMVPlaylistInfo*) override { return E_NOTIMPL; }
        STDMETHODIMP GetCurrentPlaylist(uint16_t* number) override {
            *number = d->playlist;
            return S_OK;
        }
        STDMETHODIMP SelectPlaylist(uint16_t number) override {
            d->Note("SelectPlaylist " + std::to_string(number));
            d->playlist = number;
            return S_OK;
        }
        STDMETHODIMP BDMVTimeSearch(REFERENCE_TIME*, REFERENCE_TIME*) override { return E_NOTIMPL; }
        STDMETHODIMP ChangePA(uint16_t number) override {
            d->Note("ChangePA " + std::to_string(number));
            return S_OK;
        }
        STDMETHODIMP ChangePG(uint16_t number) override {
            d->Note("ChangePG " + std::to_string(number));
            return S_OK;
        }
        STDMETHODIMP GetTimes(REFERENCE_TIME*, REFERENCE_TIME*) override { return E_NOTIMPL; }
        STDMETHODIMP GetPosition(REFERENCE_TIME*) override { return E_NOTIMPL; }
        STDMETHODIMP GetState(uint32_t*) override { return E_NOTIMPL; }
        STDMETHODIMP SetCallback(BDMVCallback, uintptr_t, uintptr_t) override { return S_OK; }
        // Like SelectTitleEx, it replaces the bytes of an earlier call. DVD and Blu-ray selections
        // share records, so a test has to compare them before the next open.
        STDMETHODIMP SetPlaylistByTimes(uint32_t count, BDMVPlaylistSel* entries) override {
            d->Note("SetPlaylistByTimes " + std::to_string(count));
            const auto* b = reinterpret_cast<const BYTE*>(entries);
            d->records.assign(b, b + count * sizeof(BDMVPlaylistSel));
            return S_OK;
        }
        STDMETHODIMP SetPlaylist(uint16_t number, uint16_t mark) override {
            d->Note("SetPlaylist " + std::to_string(number) + " " + std::to_string(mark));
            return S_OK;
        }
        STDMETHODIMP IsAVCHD(int32_t* flag) override {
            *flag = d->avchd;
            return S_OK;
        }
    };

    MockLog log;
    MockFilter* filter;
    std::vector<std::string> journal;
    std::vector<BYTE> records;
    uint16_t playlist = 1;
    int32_t avchd = 0;

private:
    Dvd dvd;
    Bd bd;
};

// ---- A player over the fakes: the splitter with a program helper, or the
// disc sources through the player's own assembly; a mock renderer with
// seeking behind either.

class TracksRig : public ::testing::Test {
protected:
    // Chooses the source side by the kind of medium: discs go through the player's own assembly,
    // anything else gets the fake splitter. The decoder side is the mock for both.
    class Assembly final : public IGraphAssembly {
    public:
        explicit Assembly(TracksRig* rig) : m_rig(rig) {}
        HRESULT BuildSourceGraph(DShowPlayer* player, LPCWSTR url, WCHAR* info, int networkType,
                                 int networkKind, IBaseFilter** last, GUID* video,
                                 GUID* audio) override {
            if (networkKind == kNetDvd || networkKind == kNetBluray)
                return m_disc.BuildSourceGraph(player, url, info, networkType, networkKind, last,
                                               video, audio);
            IBaseFilter* splitter = m_rig->splitter.filter;
            HRESULT hr = player->Builder()->AddFilter(splitter, u"splitter");
            if (FAILED(hr)) return hr;
            // The player has to know the medium and own a helper before BuildSourceGraph returns,
            // since the program calls of the player answer through that helper.
            player->SetMediaKind(kMediaMpeg2Transport, 0);
            player->SetProgramHelper(CreateMediaProgram(kProgramHelperBase, splitter));
            // The caller receives last with a reference of its own, which it releases; without
            // this AddRef the fake would lose its filter too early.
            splitter->AddRef();
            *last = splitter;
            return S_OK;
        }
        HRESULT BuildDecoderGraph(DShowPlayer* player, IBaseFilter* last, const GUID* video,
                                  const GUID* audio) override {
            return mock.BuildDecoderGraph(player, last, video, audio);
        }
        MockAssembly mock;

    private:
        TracksRig* m_rig;
        CPlayerAssembly m_disc;
    };

    void SetUp() override {
        ASSERT_EQ(S_OK, Bind());
        // The real component manager is fetched before the ledger takes its place. The graph
        // factory below relies on this pointer; asking for the manager later would lead back to
        // the ledger itself.
        IRavoledger* real = ComponentManager();
        ledger.AddFactory(CLSID_RavoFilterGraph, [real](REFIID riid, void** ppv) {
            return real->CreateInstance(CLSID_RavoFilterGraph, nullptr, nullptr, 1, riid, ppv);
        });
        // Both disc sources resolve to the one fake disc, so its journal holds the calls whichever
        // kind of disc was opened.
        for (const CLSID* clsid : {&CLSID_TracksDvdSource, &CLSID_Discnav})
            ledger.AddFactory(*clsid, [this](REFIID riid, void** ppv) {
                return disc.filter->QueryInterface(riid, ppv);
            });
        // The manager in use until now is kept for TearDown. The swap comes before the player is
        // created, so that the components it makes come from the ledger.
        m_real = UseComponentManager(&ledger);
        player = CUMPlayer::Create(&sink);
        ASSERT_NE(nullptr, player);
        player->SetGraphAssembly(&assembly);
        ThreePrograms(splitter.list);
    }
    void TearDown() override {
        // The player is null if SetUp stopped at an assertion. The sink is detached first, so the
        // release sends no notices to it.
        if (player) {
            player->SetSink(nullptr);
            player->Release();
        }
        UseComponentManager(m_real);
    }

    // Opens, pauses at 2 s with the duration known.
    void OpenAndPause(int networkKind) {
        // The kind of network goes into the high word of the argument.
        ASSERT_EQ(S_OK,
                  player->Open(networkKind == kNetLocalFile ? u"C:\\programs.ts" : u"C:\\disc",
                               nullptr, networkKind << 16, 0));
        ASSERT_EQ(S_OK, player->SetPlayState(kStatePaused, 0));
        int shown = 0, graph = 0;
        // The values are not used. Asking makes the player learn the duration, and without a known
        // duration a later change could not be told from a first reading.
        player->GetDurations(&shown, &graph);
        PauseAt2s();
        // Drops the notices of the open and the pause, so that a test sees only those of its own
        // switch.
        sink.Take();
    }
    void PauseAt2s() {
        // 20,000,000 fits in the int for the low part, so the part after it is 0. A position other
        // than 0 shows whether a switch keeps the place or starts over.
        ASSERT_EQ(S_OK, player->Seek(static_cast<int>(2 * kSecond), 0,
                                     AM_SEEKING_AbsolutePositioning, nullptr, kCallerPage));
        ASSERT_EQ(2 * kSecond, seeking().position.load());
    }
    SeekingPart& seeking() { return assembly.mock.seeking; }
    // Empties the sink as it looks, so a second call reports only what came in between.
    bool DurationNoticed() {
        for (const SinkEntry& e : sink.Take())
            if (e == Notify(kNotifyDurationChanged)) return true;
        return false;
    }
    FILTER_STATE RendererState() { return assembly.mock.renderer->state.load(); }

    FakeLedger ledger;
    FakeSplitter splitter;
    FakeDisc disc;
    // Only the address of the rig is stored here, so it does no harm that the rig is still under
    // construction.
    Assembly assembly{this};
    RecordingSink sink;
    CUMPlayer* player = nullptr;
    IRavoledger* m_real = nullptr;
};

TEST_F(TracksRig, TheSameTracksTwiceAnswerSFalseAndLeaveTheGraphAlone) {
    OpenAndPause(kNetLocalFile);
    EXPECT_EQ(3, player->MediaProgramCount());
    // The tracks playing now: nothing to do.
    EXPECT_EQ(S_FALSE, player->SelectTrackByID(-1, 0x100, 0x101, -2));
    EXPECT_TRUE(splitter.records.empty());

    ASSERT_EQ(S_OK, player->SelectTrackByID(2, 0x102, 0x103, -2));
    ASSERT_EQ(1u, splitter.records.size());
    EXPECT_EQ(1, player->CurrentMediaProgram());
    // The calls on the mock filters and the number of seeks before the repeated selection.
    // Comparing them afterwards proves that S_FALSE left the graph unstopped and unsought.
    const std::vector<std::string> calls = assembly.mock.log.Calls();
    const int sets = seeking().sets;
    EXPECT_EQ(S_FALSE, player->SelectTrackByID(2, 0x102, 0x103, -2));
    EXPECT_EQ(1u, splitter.records.size());
    EXPECT_EQ(calls, assembly.mock.log.Calls());
    EXPECT_EQ(sets, seeking().sets);
    EXPECT_EQ(State_Paused, RendererState());
}

TEST_F(TracksRig, AnotherVideoRestartsAtZeroAndANewDurationIsSent) {
    // The fake gets a new duration at the moment the third program's video is chosen, so the first
    // switch below, which keeps 0x100, leaves it alone.
    splitter.onSwitch = [this](const ProgramSwitchRequest& r) {
        if (r.videoId == 0x104) seeking().duration = 8 * kSecond;
    };
    OpenAndPause(kNetLocalFile);
    // Another audio of the same program: the place and the duration stay.
    ASSERT_EQ(S_OK, player->SelectTrackByID(-1, 0x100, 0x107, -2));
    EXPECT_EQ(2 * kSecond, seeking().position.load());
    EXPECT_FALSE(DurationNoticed());
    // 0x107 is the second audio track of the first program, hence index 1.
    EXPECT_EQ(1, player->CurrentMediaAudio(-1));
    EXPECT_EQ(State_Paused, RendererState());
    // Another program by its index: from 0, with the new duration.
    ASSERT_EQ(S_OK, player->SelectMediaTrack(0x10000002, 0, 0, -2));
    ASSERT_EQ(2u, splitter.records.size());
    EXPECT_EQ(-1, splitter.records[1].programNumber);
    EXPECT_EQ(2, splitter.records[1].programIndex);
    // The indexes 0 and 0 were turned into identifiers of the target program, not of the one
    // playing before: 0x104 and 0x105 belong to the third program.
    EXPECT_EQ(0x104, splitter.records[1].videoId);
    EXPECT_EQ(0x105, splitter.records[1].audioId);
    EXPECT_EQ(0, seeking().position.load());
    EXPECT_TRUE(DurationNoticed());
    int ms = 0;
    EXPECT_EQ(S_OK, player->GetDurationMs(&ms));
    EXPECT_EQ(8000, ms);
    EXPECT_EQ(2, player->CurrentMediaProgram());
    EXPECT_EQ(State_Paused, RendererState());
    // A refused switch is the answer; the table stays as it was.
    splitter.switchResult = E_INVALIDARG;
    EXPECT_EQ(E_INVALIDARG, player->SelectTrackByID(1, 0x100, 0x101, -2));
}

TEST_F(TracksRig, AnswersWithoutAMediumAndAPendingSelection) {
    EXPECT_EQ(E_NOTIMPL, player->MediaProgramCount());
    EXPECT_EQ(nullptr, player->MediaProgramDesc(0));
    EXPECT_EQ(nullptr, player->MediaAudioLanguage(0, 0));
    EXPECT_EQ(E_NOTIMPL, player->MediaAudioPID(0, 0));
    EXPECT_EQ(E_NOTIMPL, player->PlaylistIdAt(0));
    // Indexes before an open wait for it.
    EXPECT_EQ(S_OK, player->SelectMediaTrack(0x10000001, 0, 1, -2));
    // State 2 stands for a selection still held as indexes. It keeps the values as given, the
    // index marker included, since there is no program list yet to look them up in.
    const TrackSelection& s = player->Selection();
    EXPECT_EQ(2, s.state);
    EXPECT_EQ(0x10000001, s.program);
    EXPECT_EQ(1, s.audio);
    // The open turns them into the tracks of that program.
    ASSERT_EQ(S_OK, player->Open(u"C:\\programs.ts", nullptr, kNetLocalFile << 16, 0));
    EXPECT_EQ(S_OK, player->RestoreSelection(0));
    // State 1 stands for real identifiers: video 0 and audio 1 of the program at index 1 are 0x102
    // and 0x106.
    EXPECT_EQ(1, player->Selection().state);
    EXPECT_EQ(0x102, player->Selection().video);
    EXPECT_EQ(0x106, player->Selection().audio);
    WCHAR* text = player->MediaAudioLanguage(1, 1);
    EXPECT_EQ(u"spa", Text(text));
    // The texts come from the C allocator and belong to the caller, so they go back with free.
    std::free(text);
    text = player->MediaProgramDesc(-1);
    EXPECT_EQ(u"First", Text(text));
    std::free(text);
    EXPECT_EQ(0x105, player->MediaAudioPID(2, 0));
    EXPECT_EQ(nullptr, player->MediaAudioLanguage(2, 1));
    // Null clears the selection: state 0, with the subtitle at -2 and not at 0, which would ask
    // for the first subtitle.
    EXPECT_EQ(S_OK, player->SetTrackSelection(nullptr));
    EXPECT_EQ(0, player->Selection().state);
    EXPECT_EQ(-2, player->Selection().subtitle);
    // The helper goes with the medium.
    EXPECT_EQ(S_OK, player->Close());
    EXPECT_EQ(E_NOTIMPL, player->MediaProgramCount());
}

TEST_F(TracksRig, DvdTitleAndAudioSwitches) {
    OpenAndPause(kNetDvd);
    EXPECT_EQ((std::vector<std::string>{"SelectTitle 1 0 0 0"}), disc.journal);
    disc.journal.clear();
    // The steps run on one open disc, so a result depends on the step before it. A new title
    // restarts at 0; a change of audio or subtitle within title 2 keeps the 2 s.
    struct Step {
        int title, video, audio, subtitle;
        HRESULT result;
        const char* call;  // null: none
        bool restart;
        int subtitleKind;
    } const steps[] = {
        {2, -1, 1, -2, S_OK, "SelectTitle 2 0 1 0", true, 0},
        {2, -1, 0, -2, S_OK, "SelectTitle 2 0 0 0", false, 0},
        {2, -1, 0, -2, S_FALSE, nullptr, false, 0},
        {2, -1, 0, 1, S_OK, "SelectTitle 2 0 0 1", false, 2},
        {-1, 0, 0, -1, S_OK, "SelectTitle 1 0 0 0", true, 2},
    };
    for (const Step& step : steps) {
        // The third step expects no call, so its trace needs a text of its own; a null pointer
        // cannot be streamed as one.
        SCOPED_TRACE(step.call ? step.call : "none");
        // Goes back to 2 s before each step, because a restart has moved the position to 0 and the
        // next step has to show whether it stays.
        PauseAt2s();
        EXPECT_EQ(step.result,
                  player->SelectTrackByID(step.title, step.video, step.audio, step.subtitle));
        EXPECT_EQ(step.call ? std::vector<std::string>{step.call} : std::vector<std::string>{},
                  disc.journal);
        disc.journal.clear();
        EXPECT_EQ(step.restart ? 0 : 2 * kSecond, seeking().position.load());
        // Both -2 and -1 are sent to the disc as sub-picture 0, and the decoder kind is what
        // separates them: 0 for -2 in the first step, 2 for -1 in the last.
        EXPECT_EQ(step.subtitleKind, player->SubtitleDecoderKind());
        EXPECT_EQ(State_Paused, RendererState());
    }
}

TEST_F(TracksRig, BlurayAudioAndPlaylistSwitches) {
    OpenAndPause(kNetBluray);
    EXPECT_EQ((std::vector<std::string>{"SelectPlaylist 1", "ChangePA 1", "ChangePG 1"}),
              disc.journal);
    disc.journal.clear();
    EXPECT_EQ(9, player->PlaylistIdAt(2));
    // There are three playlists, so 3 is one past the last index. It is refused instead of being
    // taken as a playlist number.
    EXPECT_EQ(E_INVALIDARG, player->PlaylistIdAt(3));
    // The third playlist by its index, its second audio stream.
    ASSERT_EQ(S_OK, player->SelectMediaTrack(2, -1, 1, -2));
    EXPECT_EQ((std::vector<std::string>{"SelectPlaylist 9", "ChangePA 2", "ChangePG 1"}),
              disc.journal);
    EXPECT_EQ(0, seeking().position.load());
    EXPECT_EQ(9, player->PlaylistIdAt(-1));
    disc.journal.clear();
    // Audio only: the playlist and the place stay.
    PauseAt2s();
    // Here 9 is the playlist's number, not an index. It is the one already selected, so no
    // SelectPlaylist is sent.
    ASSERT_EQ(S_OK, player->SelectTrackByID(9, -1, 0, 0));
    EXPECT_EQ((std::vector<std::string>{"ChangePA 1", "ChangePG 1"}), disc.journal);
    EXPECT_EQ(2 * kSecond, seeking().position.load());
    EXPECT_EQ(1, player->SubtitleDecoderKind());
    disc.journal.clear();
    // The video argument of 4 differs from the last call and still counts as no change: for this
    // source the playlist, audio and subtitle decide.
    EXPECT_EQ(S_FALSE, player->SelectTrackByID(9, 4, 0, 0));
    EXPECT_TRUE(disc.journal.empty());
    EXPECT_EQ(State_Paused, RendererState());
}

TEST_F(TracksRig, ComposeTitlesPlayOnOneTimeLinePerDisc) {
    ASSERT_EQ(S_OK, player->AddComposeTitle(3, 1, 0, -1));
    ASSERT_EQ(S_OK, player->AddComposeTitle(5, -1, 1, 0));
    ASSERT_EQ(S_OK, player->AddComposeTitle(8, 0, 0, -1));
    ASSERT_EQ(S_OK, player->RemoveComposeTitle(8));
    // The title is gone after the first removal; S_FALSE says that nothing was left to remove.
    EXPECT_EQ(S_FALSE, player->RemoveComposeTitle(8));
    const std::vector<ComposeTitle> titles = {{3, 1, 0, -1}, {5, -1, 1, 0}};

    ASSERT_EQ(S_OK, player->Open(u"C:\\disc", nullptr, kNetDvd << 16, 0));
    EXPECT_EQ((std::vector<std::string>{"SelectTitleEx 2"}), disc.journal);
    // The bytes equal the records built from the two remaining titles, so the removed title 8 did
    // not reach the disc and the order of adding was kept.
    EXPECT_EQ(BuildDvdComposeRecords(titles), disc.records);
    // A title with a subtitle asks for the sub-picture decoder.
    EXPECT_EQ(2, player->SubtitleDecoderKind());
    ASSERT_EQ(S_OK, player->Close());

    disc.journal.clear();
    // Set before the open, where the player asks the source and picks the record layout. The
    // compose list itself outlives the Close and is used again for this disc.
    disc.avchd = 1;
    ASSERT_EQ(S_OK, player->Open(u"C:\\disc", nullptr, kNetBluray << 16, 0));
    EXPECT_EQ((std::vector<std::string>{"SetPlaylistByTimes 2"}), disc.journal);
    EXPECT_EQ(BuildBlurayComposeRecords(titles, true), disc.records);
    ASSERT_EQ(S_OK, player->Close());

    // Without the list the remembered title plays again.
    ASSERT_EQ(S_OK, player->RemoveComposeTitle(-1));
    disc.journal.clear();
    ASSERT_EQ(S_OK, player->Open(u"C:\\disc", nullptr, kNetDvd << 16, 0));
    EXPECT_EQ((std::vector<std::string>{"SelectTitle 1 0 0 0"}), disc.journal);
}

// ---- Real splitters ------------------------------------------------------------

// ffprobe's programs (or one program of every stream when it lists none).
struct ProbedStream {
    std::string type, id, language;
    int index = -1;
};
struct ProbedProgram {
    std::string name;
    bool hasName = false;
    std::vector<ProbedStream> streams;
    // The pointers lead into streams, so they are good only while this program stays alive and its
    // streams unchanged.
    std::vector<const ProbedStream*> Audio() const {
        std::vector<const ProbedStream*> out;
        for (const ProbedStream& s : streams)
            if (s.type == "audio") out.push_back(&s);
        return out;
    }
};

// Reads ffprobe's flat output of key=value lines into a map, then counts up program and stream
// numbers until a key is missing.
std::vector<ProbedProgram> ReadListing(const std::string& path) {
    std::map<std::string, std::string> keys;
    std::istringstream lines(testsupport::ReadText(path));
    for (std::string line; std::getline(lines, line);) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string value = line.substr(eq + 1);
        // Takes off the surrounding quotes. A value of one character is left alone, as it cannot
        // have a pair.
        if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
        keys[line.substr(0, eq)] = value;
    }
    auto streamsAt = [&](const std::string& prefix) {
        std::vector<ProbedStream> out;
        // The loop ends at the first number without an index key. A missing tag, such as a
        // language, reads as an empty string.
        for (int i = 0; keys.count(prefix + std::to_string(i) + ".index"); ++i) {
            const std::string at = prefix + std::to_string(i) + ".";
            out.push_back({keys[at + "codec_type"], keys[at + "id"], keys[at + "tags.language"],
                           std::stoi(keys[at + "index"])});
        }
        return out;
    };
    std::vector<ProbedProgram> programs;
    for (int p = 0; keys.count("programs.program." + std::to_string(p) + ".program_num"); ++p) {
        const std::string at = "programs.program." + std::to_string(p) + ".";
        ProbedProgram program;
        // Has to come before the name is read: the map's [] adds a missing key, and the count
        // would then be 1 for a program without a name.
        program.hasName = keys.count(at + "tags.service_name") > 0;
        program.name = keys[at + "tags.service_name"];
        program.streams = streamsAt(at + "streams.stream.");
        programs.push_back(program);
    }
    if (programs.empty()) programs.push_back({"", false, streamsAt("streams.stream.")});
    return programs;
}

// A WAV's channel count and sample rate; 0 when it has no format.
void WaveFormatOf(const std::vector<uint8_t>& riff, int* channels, int* rate) {
    *channels = *rate = 0;
    // Skips the 12 bytes of the RIFF header and goes from chunk to chunk. A file shorter than 20
    // bytes holds no chunk header, so both results stay 0.
    for (size_t at = 12; at + 8 <= riff.size();) {
        const uint32_t size = riff[at + 4] | riff[at + 5] << 8 | riff[at + 6] << 16 |
                              static_cast<uint32_t>(riff[at + 7]) << 24;
        if (std::memcmp(&riff[at], "fmt ", 4) == 0 && at + 16 <= riff.size()) {
            *channels = riff[at + 10] | riff[at + 11] << 8;
            *rate = riff[at + 12] | riff[at + 13] << 8 | riff[at + 14] << 16;
            return;
        }
        // Chunks start at even offsets, so one of odd size is followed by a padding byte: size 5
        // moves on by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
}

// The length of a 16-bit WAV's sound in seconds.
double SecondsOf(const std::vector<uint8_t>& riff) {
    int channels = 0, rate = 0;
    WaveFormatOf(riff, &channels, &rate);
    if (channels <= 0 || rate <= 0) return 0;
    // Two bytes per sample and channel: 576,000 bytes of stereo at 48,000 Hz are 576,000 / 192,000
    // = 3 s.
    return static_cast<double>(testsupport::WaveData(riff).size()) / (2.0 * channels * rate);
}

// The tone of a 16-bit WAV's first channel, from its zero crossings, over
// the part [from, to) of its length.
double ToneOf(const std::vector<uint8_t>& riff, double from = 0, double to = 1) {
    // from has to be smaller than to, and both lie between 0 and 1; an equal pair would divide by
    // zero seconds.
    int channels = 0, rate = 0;
    WaveFormatOf(riff, &channels, &rate);
    const std::vector<uint8_t> data = testsupport::WaveData(riff);
    const size_t frames = channels > 0 ? data.size() / (2 * static_cast<size_t>(channels)) : 0;
    // Too little sound gives 0, which no expected tone comes close to, so a silent or missing WAV
    // fails the comparison.
    if (frames < 1000 || rate <= 0) return 0;
    const auto first = static_cast<size_t>(from * static_cast<double>(frames));
    const auto end = static_cast<size_t>(to * static_cast<double>(frames));
    int crossings = 0;
    int16_t last = 0;
    for (size_t f = first; f < end; ++f) {
        int16_t v;
        // Takes the first channel's sample of frame f. The copy avoids reading an int16_t from an
        // address that may not be aligned for it.
        std::memcpy(&v, &data[f * 2 * static_cast<size_t>(channels)], 2);
        // Zero counts as positive, so a wave that touches zero and goes back up adds no crossing.
        if ((v >= 0) != (last >= 0)) ++crossings;
        last = v;
    }
    // A full wave crosses zero twice: 880 crossings in one second are 440 Hz.
    return crossings / 2.0 / (static_cast<double>(end - first) / rate);
}

class RealTracks : public RealModulesTest {
protected:
    void SetUp() override {
        RequireModules();
        // A skip or failure inside RequireModules ends only that function, so it has to be checked
        // here. The player then stays null.
        if (IsSkipped() || HasFatalFailure()) return;
        folder = testsupport::FreshFolder("tracks");
        // The variables are set before the player is built and taken away in TearDown, so they do
        // not reach other tests of the same process.
        setenv("RAVO_AUDIO_CLOCKLESS", "1", 1);
        setenv("RAVO_VMR_FRAMELOG", (folder + "/frames.txt").c_str(), 1);
        player = MakeWindowedPlayer(&sink, &window, &chain);
        ASSERT_NE(nullptr, player);
    }
    void TearDown() override {
        DropWindowedPlayer(player, &window, false);
        unsetenv("RAVO_AUDIO_CLOCKLESS");
        unsetenv("RAVO_VMR_FRAMELOG");
        unsetenv("RAVO_AUDIO_WAV");
    }
    static std::string Media(const std::string& name) {
        return testsupport::MediaPath("control", "tracks/" + name);
    }
    HRESULT OpenStopped(const std::string& file) {
        return player->Open(Wide(Media(file)).c_str(), nullptr, -1, 0);
    }
    // Plays to the end into a WAV of its own and closes; the sound written.
    std::vector<uint8_t> PlayToEndAndClose(const std::string& wavName) {
        sink.Take();  // an earlier medium's end
        EXPECT_TRUE(SUCCEEDED(player->SetPlayState(kStateRunning, 0)));
        const bool complete = PumpUntil(
            [&] {
                // Codes filters the sink by kind; kind 3 holds the events of the graph, among them
                // EC_COMPLETE.
                std::vector<LONG> events = sink.Codes(3);
                return std::find(events.begin(), events.end(), EC_COMPLETE) != events.end();
            },
            120000);  // a sanitized build on loaded cores
        EXPECT_TRUE(complete) << ::testing::PrintToString(sink.Codes(3));
        // The player is closed before the file is read, so that the WAV is complete. The name has
        // to be the one given to UseWav before this medium was opened.
        EXPECT_EQ(S_OK, player->Close());
        return testsupport::ReadBytes(folder + "/" + wavName);
    }
    void UseWav(const std::string& name) {
        setenv("RAVO_AUDIO_WAV", (folder + "/" + name).c_str(), 1);
    }

    std::string folder;
    RecordingSink sink;
    FreeRunningChain chain;
    GraphWindow window;
    CUMPlayer* player = nullptr;
};

struct ListingRow {
    const char* name;
    const char* file;
    // Which columns to compare. A container that lacks a column in ffprobe's listing is still
    // checked for its number of programs and audio tracks.
    bool descriptions, languages, ids;
};

// What a program answer source shows, against ffprobe's listing.
template <class Answers>
void CompareWithListing(const ListingRow& row, const Answers& a) {
    SCOPED_TRACE(row.name);
    const std::vector<ProbedProgram> probed = ReadListing(
        testsupport::MediaPath("control", std::string("tracks/") + row.file + ".programs"));
    // An assertion, because the loop below asks for programs by ffprobe's count and would go past
    // the end of a shorter answer.
    ASSERT_EQ(static_cast<int>(probed.size()), a.count());
    for (size_t p = 0; p < probed.size(); ++p) {
        const int i = static_cast<int>(p);
        const std::vector<const ProbedStream*> audio = probed[p].Audio();
        if (row.descriptions) {
            // A program without a name is expected as the text that Text gives for null, not as an
            // empty string.
            EXPECT_EQ(probed[p].hasName ? Wide(probed[p].name) : u"(null)", a.description(i));
        }
        ASSERT_EQ(static_cast<int>(audio.size()), a.audioCount(i)) << "program " << p;
        for (size_t n = 0; n < audio.size(); ++n) {
            const int k = static_cast<int>(n);
            if (row.languages) {
                EXPECT_EQ(Wide(audio[n]->language), a.language(i, k));
            }
            if (row.ids) {
                // ffprobe prints stream ids in hexadecimal, so 0x101 becomes 257. Where it has
                // none, the track's identifier is its stream index.
                const int id = audio[n]->id == "N/A"
                                   ? audio[n]->index
                                   : static_cast<int>(std::stoul(audio[n]->id, nullptr, 16));
                EXPECT_EQ(id, a.id(i, k)) << "program " << p << " audio " << n;
            }
        }
        // The current audio index names the current track.
        if (!audio.empty()) {
            EXPECT_EQ(a.id(i, a.currentAudio(i)), a.id(i, -1));
        }
    }
}

TEST_F(RealTracks, ProgramsOfRealSplittersEqualFfprobes) {
    struct PlayerAnswers {
        CUMPlayer* p;
        int count() const { return p->MediaProgramCount(); }
        std::u16string description(int i) const { return Take(p->MediaProgramDesc(i)); }
        int audioCount(int i) const { return p->MediaAudioCount(i); }
        std::u16string language(int i, int n) const { return Take(p->MediaAudioLanguage(i, n)); }
        int id(int i, int n) const { return p->MediaAudioPID(i, n); }
        int currentAudio(int i) const { return p->CurrentMediaAudio(i); }
        // Copies the text and frees the player's buffer, so that the comparison deals in plain
        // strings.
        static std::u16string Take(WCHAR* text) {
            std::u16string out = Text(text);
            std::free(text);
            return out;
        }
    };
    const ListingRow rows[] = {
        {"TS through the demuxer", "programs.ts", true, true, true},
        {"Matroska", "two_tones.mkv", true, true, true},
        {"MP4", "two_tones.mp4", true, true, true},
        // MXF keeps no languages and has no stream ids in ffprobe's view.
        {"MXF", "two_tones.mxf", false, false, false},
    };
    for (const ListingRow& row : rows) {
        ASSERT_EQ(S_OK, OpenStopped(row.file)) << row.name;
        CompareWithListing(row, PlayerAnswers{player});
        EXPECT_EQ(S_OK, player->Close());
    }
}

TEST_F(RealTracks, ProgramsOfTheGeneralDemultiplexerEqualFfprobes) {
    CRavoGraphBuilder* graph = nullptr;
    ASSERT_EQ(S_OK, CreateGraphBuilder(&graph));
    IBaseFilter* omni = nullptr;
    // The demultiplexer is used without a player, so the file is loaded through its own file
    // source interface.
    ASSERT_EQ(S_OK, AddFilterByClsid(graph, &CLSID_VelOmnidemux, &omni, u"Velquin Omnidemux"));
    IFileSourceFilter* file = nullptr;
    ASSERT_EQ(S_OK, omni->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&file)));
    EXPECT_EQ(S_OK, file->Load(Wide(Media("programs.ts")).c_str(), nullptr));
    file->Release();
    {
        // The helper lives in a block of its own, so it is gone before the filter under it is
        // released.
        std::unique_ptr<CMediaProgram> helper(CreateMediaProgram(kProgramHelperSp, omni));
        struct HelperAnswers {
            CMediaProgram* h;
            int count() const { return h->ProgramCount(); }
            std::u16string description(int i) const { return Text(h->ProgramDescription(i)); }
            int audioCount(int i) const { return h->AudioCount(i); }
            std::u16string language(int i, int n) const { return Text(h->AudioDescription(i, n)); }
            int id(int i, int n) const { return h->AudioIdAt(i, n); }
            int currentAudio(int i) const { return h->CurrentAudioIndex(i); }
        };
        CompareWithListing(
            {"TS through the general demultiplexer", "programs.ts", true, true, true},
            HelperAnswers{helper.get()});
        // Switches by the index marker, by number and by track, each read back
        // from the splitter's table.
        struct Switch {
            int program, video, audio;
            int index, audioPid;
            const char16_t* name;
        } const switches[] = {
            {0x10000002, -1, -1, 2, 0x105, u"Third"},
            {2, -1, -1, 1, 0x103, u"Second"},
            {-1, 0x100, 0x101, 0, 0x101, u"First"},
        };
        // The switches build on each other: the last one starts from the second program, which has
        // neither 0x100 nor 0x101, and so has to move to the first.
        for (const Switch& s : switches) {
            SCOPED_TRACE(s.program);
            EXPECT_EQ(S_OK, helper->ApplyTrackSelection(s.program, s.video, s.audio, -2));
            EXPECT_EQ(s.index, helper->CurrentProgramIndex());
            // With -1 for the audio the first audio track of the new program becomes the current
            // one, 0x105 for the third program.
            EXPECT_EQ(s.audioPid, helper->AudioIdAt(-1, -1));
            EXPECT_EQ(s.name, Text(helper->ProgramDescription(-1)));
        }
    }
    omni->Release();
    graph->Release();
}

TEST_F(RealTracks, TheIndexMarkerSelectsTheThirdProgram) {
    ASSERT_EQ(S_OK, OpenStopped("programs.ts"));
    ASSERT_EQ(S_OK, player->SelectTrackByID(0x10000002, -1, -1, -2));
    EXPECT_EQ(2, player->CurrentMediaProgram());
    WCHAR* name = player->MediaProgramDesc(-1);
    EXPECT_EQ(u"Third", Text(name));
    std::free(name);
    EXPECT_EQ(0x105, player->MediaAudioPID(-1, -1));
    EXPECT_EQ(S_OK, player->Close());
}

TEST_F(RealTracks, AnAudioSwitchChangesTheToneHeard) {
    // One player goes through all rows. In the files the first audio track is a tone of 440 Hz and
    // the second one of 880 Hz, so the pitch alone tells which track was played.
    struct Row {
        const char* file;
        const char* name;
        bool beforeOpen, whileOpen;
        double tone;
    } const rows[] = {
        {"two_tones.mxf", "the first track", false, false, 440},
        {"two_tones.mxf", "switched while open", false, true, 880},
        {"two_tones.mxf", "chosen before the open", true, false, 880},
        {"two_tones.mkv", "the first track", false, false, 440},
        {"two_tones.mkv", "switched while open", false, true, 880},
        {"two_tones.mkv", "chosen before the open", true, false, 880},
        {"two_tones.mp4", "the first track", false, false, 440},
        {"two_tones.mp4", "switched while open", false, true, 880},
        {"two_tones.mp4", "chosen before the open", true, false, 880},
    };
    int run = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.file) + ": " + row.name);
        // A file of its own for each run, so a run that writes nothing cannot pass on the sound of
        // the one before.
        const std::string wav = "tone" + std::to_string(++run) + ".wav";
        UseWav(wav);
        sink.Take();
        if (row.beforeOpen) {
            // Before the open there are no identifiers yet, so the second track is chosen by its
            // index 1.
            ASSERT_EQ(S_OK, player->SelectMediaTrack(-1, -1, 1, -2));
        }
        ASSERT_EQ(S_OK, OpenStopped(row.file));
        ASSERT_EQ(2, player->MediaAudioCount(-1));
        if (row.whileOpen) {
            // In the open medium the identifier is asked from the player, since the containers
            // number their tracks differently.
            ASSERT_EQ(S_OK, player->SelectTrackByID(-1, -1, player->MediaAudioPID(-1, 1), -2));
        }
        // The splitter's program list names the track now played.
        EXPECT_EQ(row.tone == 880 ? 1 : 0, player->CurrentMediaAudio(-1));
        // The tolerance is 3 percent, 13.2 Hz at 440 and 26.4 Hz at 880, far less than the
        // distance between the tones.
        EXPECT_NEAR(row.tone, ToneOf(PlayToEndAndClose(wav)), row.tone * 0.03);
        // A selection outlives the Close; left in place, it would decide the track of the next
        // row's open.
        player->SetTrackSelection(nullptr);
    }
}

TEST_F(RealTracks, DvdTitlesAndAudioChosenBeforeTheOpenAreHeard) {
    RAVO_MEDIA_OR_SKIP(disc, "dvd", "disc");
    // Title 2 (by index) is 2 s of 440 or 990 Hz; the recommended title 1
    // lasts 5 s.
    struct Row {
        const char* name;
        int title, audio;
        double tone, from, to;  // the tone over that part of the sound
        int durationMs;
    } const rows[] = {
        {"a title of the other title set", 2, 0, 440, 0.05, 0.95, 2000},
        {"its second audio", 2, 1, 990, 0.05, 0.95, 2000},
    };
    int run = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string wav = "dvd" + std::to_string(++run) + ".wav";
        UseWav(wav);
        // The title and audio are chosen by index before the open, so the disc has to start on
        // them instead of the recommended title.
        ASSERT_EQ(S_OK, player->SelectMediaTrack(row.title, -1, row.audio, -2));
        ASSERT_EQ(S_OK, player->Open(Wide(disc).c_str(), nullptr, kNetDvd << 16, 0));
        int ms = 0;
        EXPECT_EQ(S_OK, player->GetDurationMs(&ms));
        // 2 s belong to the chosen title; the recommended one would give about 5000 here.
        EXPECT_NEAR(row.durationMs, ms, 100);
        // The first and last 5 percent are left out, so the edges of the sound do not disturb the
        // count.
        EXPECT_NEAR(row.tone, ToneOf(PlayToEndAndClose(wav), row.from, row.to), row.tone * 0.03);
        player->SetTrackSelection(nullptr);
    }
}

// Switches on the open disc source, each ending with a seek in the stopped
// graph: durations and notices follow, and the last title chosen plays
// whole with its chosen sound.
TEST_F(RealTracks, DvdSwitchesInTheOpenGraphTellTheNewDurationAndPlay) {
    RAVO_MEDIA_OR_SKIP(disc, "dvd", "disc");
    UseWav("switched.wav");
    ASSERT_EQ(S_OK, player->Open(Wide(disc).c_str(), nullptr, kNetDvd << 16, 0));
    int shown = 0, graph = 0;
    // Makes the player learn the first title's 5 s, against which the steps below show whether the
    // duration changed.
    player->GetDurations(&shown, &graph);
    EXPECT_EQ(5000, graph);
    struct Step {
        int title, audio;
        HRESULT result;
        int durationMs;
        bool notice;
    } const steps[] = {
        {-1, 1, S_OK, 5000, false},
        {-1, 1, S_FALSE, 5000, false},
        {2, 0, S_OK, 2000, true},
        {0, 1, S_OK, 3000, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.title);
        // Emptied before the switch, so a notice found afterwards belongs to this step.
        sink.Take();
        EXPECT_EQ(step.result, player->SelectTrackByID(step.title, -1, step.audio, -2));
        const std::vector<LONG> notices = sink.Codes(1);
        // A notice is expected just when the length changes: 5000 to 2000 and 2000 to 3000 send
        // one, another audio of the same title does not.
        EXPECT_EQ(step.notice, std::find(notices.begin(), notices.end(), kNotifyDurationChanged) !=
                                   notices.end());
        int ms = 0;
        EXPECT_EQ(S_OK, player->GetDurationMs(&ms));
        EXPECT_NEAR(step.durationMs, ms, 100);
        EXPECT_EQ(kStateStopped, player->State());
    }
    // Title 0's second track: 3 s of 880 Hz.
    const std::vector<uint8_t> sound = PlayToEndAndClose("switched.wav");
    EXPECT_NEAR(3.0, SecondsOf(sound), 0.1);
    EXPECT_NEAR(880, ToneOf(sound, 0.05, 0.95), 880 * 0.03);
}

TEST_F(RealTracks, TwoComposeTitlesPlayOnOneDvdTimeLine) {
    RAVO_MEDIA_OR_SKIP(disc, "dvd", "disc");
    // The same title twice with different audio, so the list has to keep both entries and cannot
    // go by title number alone.
    ASSERT_EQ(S_OK, player->AddComposeTitle(2, 0, 0, -1));
    ASSERT_EQ(S_OK, player->AddComposeTitle(2, 0, 1, -1));
    UseWav("compose.wav");
    ASSERT_EQ(S_OK, player->Open(Wide(disc).c_str(), nullptr, kNetDvd << 16, 0));
    int ms = 0;
    EXPECT_EQ(S_OK, player->GetDurationMs(&ms));
    // Two times 2 s on one time line. A single title would answer about 2000.
    EXPECT_NEAR(4000, ms, 150);
    // The title with its first tone, then again with its second.
    const std::vector<uint8_t> sound = PlayToEndAndClose("compose.wav");
    // Of 4 s these parts are 0.2 to 1.8 s and 2.4 to 3.8 s. The change from one title to the next,
    // near 2 s, lies in neither.
    EXPECT_NEAR(440, ToneOf(sound, 0.05, 0.45), 440 * 0.03);
    EXPECT_NEAR(990, ToneOf(sound, 0.6, 0.95), 990 * 0.03);
    player->RemoveComposeTitle(-1);
}

}  // namespace
