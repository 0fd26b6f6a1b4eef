// Linkfetch driven as the control drives it: the stream-job sequence, the
// media kinds it maps, and a dropped job restarted after a network change.
#include <gtest/gtest.h>

#include "source_fixture.h"
#include "testsupport/bytes.h"
#include "testsupport/recording_graph.h"
#include "testsupport/wait.h"

namespace jobtest {
namespace {

using testsupport::RecordingGraph;

// Runs the calls in the control's order, from InitStreamJob through the parameters, preprocessing
// and start to a read and the close, over a file whose kind is not recognized.
TEST(LinkfetchJob, TheControlsSequenceRunsTheJob) {
    LinkSource s;
    RecordingListener listener;
    std::u16string url = Wide(Env().server.Url("/files/data.bin"));
    // The null URL is rejected before the job is touched, so the real call below still starts
    // fresh.
    EXPECT_EQ(E_POINTER, s.job->InitStreamJob(nullptr, 0, &listener, nullptr));
    AM_MEDIA_TYPE given = {};
    given.majortype = MEDIATYPE_Stream;
    given.subtype = MEDIASUBTYPE_Asf;
    ASSERT_EQ(S_OK, s.job->InitStreamJob(url.c_str(), 0, &listener, &given));
    // The listener has two interface bases, so it is converted to IStreamingTime first. Casting
    // the listener's own address to an integer would hand over the wrong subobject.
    IStreamingTime* time = &listener;
    EXPECT_EQ(S_OK, s.job->ParameterOperate(41, reinterpret_cast<INT_PTR>(time)));
    EXPECT_EQ(S_OK, s.job->ParameterOperate(2, 0));
    EXPECT_EQ(S_OK, s.job->ParameterOperate(5, 5000));
    EXPECT_EQ(S_OK, s.job->ParameterOperate(11, 0));
    EXPECT_EQ(S_OK, s.job->ParameterOperate(21, 0));
    int kind = -1, sub = -1;
    EXPECT_EQ(S_OK, s.job->PreprocessStreamJob(&kind, &sub));
    EXPECT_EQ(SMI_KIND_UNKNOWN, kind);
    WCHAR info[1024] = {};
    EXPECT_EQ(S_OK, s.job->ParameterOperate(22, reinterpret_cast<INT_PTR>(info)));
    EXPECT_EQ(u"http-get:*:application/octet-stream:DLNA.ORG_OP=01", std::u16string(info));
    int live = -1;
    EXPECT_EQ(S_OK, s.job->ParameterOperate(25, reinterpret_cast<INT_PTR>(&live)));
    EXPECT_EQ(0, live);
    EXPECT_EQ(S_OK, s.job->StartStreamJob());
    LONGLONG total = 0, buffered = -1;
    // Each size is asked for with the other pointer null, to show that either may be left out.
    EXPECT_EQ(S_OK, s.job->GetDataSize(&total, nullptr));
    EXPECT_EQ(static_cast<LONGLONG>(Env().data.size()), total);
    EXPECT_EQ(S_OK, s.job->GetDataSize(nullptr, &buffered));
    EXPECT_GE(buffered, 0);
    std::vector<BYTE> buf(4096);
    ASSERT_EQ(S_OK, s.reader->SyncRead(100000, 4096, buf.data()));
    EXPECT_EQ(0, std::memcmp(buf.data(), Env().data.data() + 100000, 4096));
    // The given type is the pin's.
    AM_MEDIA_TYPE mt = {};
    LPOLESTR name = nullptr;
    ASSERT_EQ(S_OK, s.file->GetCurFile(&name, &mt));
    EXPECT_EQ(url, std::u16string(name));
    // The unknown kind from preprocessing left the caller's subtype in place.
    EXPECT_EQ(MEDIASUBTYPE_Asf, mt.subtype);
    CoTaskMemFree(name);
    FreeMediaType(mt);
    EXPECT_EQ(S_OK, s.job->CloseStreamJob());
    // Exited: reads fail at once.
    EXPECT_EQ(E_FAIL, s.reader->SyncRead(0, 4096, buf.data()));
    EXPECT_GE(listener.Count(SMI_EVENT_PREPARED), 1);
}

// Each file is opened both by Load and by InitStreamJob with PreprocessStreamJob, as both must end
// in the same subtype. Without a given type, an unrecognized file keeps GUID_NULL.
TEST(LinkfetchJob, MediaKindsSetTheSubtype) {
    struct Case {
        const char* name;
        std::vector<BYTE> bytes;
        const GUID* subtype;
    } cases[] = {
        {"kind.wav", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, &MEDIASUBTYPE_WAVE},
        {"kind.avi", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '}, &MEDIASUBTYPE_Avi},
        {"kind.bin", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, &GUID_NULL},
    };
    for (auto& c : cases) {
        // Padding to 2000 bytes leaves the 12 header bytes that tell the kinds apart at the front.
        c.bytes.resize(2000, 0x55);
        testsupport::WriteBytes(Env().dir + "/" + c.name, c.bytes);
        for (bool load : {true, false}) {
            LinkSource s;
            std::u16string url = Wide(Env().server.Url(std::string("/files/") + c.name));
            if (load) {
                ASSERT_EQ(S_OK, s.file->Load(url.c_str(), nullptr));
            } else {
                ASSERT_EQ(S_OK, s.job->InitStreamJob(url.c_str(), 0, nullptr, nullptr));
                // InitStreamJob alone does not set the kind. The null pointers show that the
                // subtype is applied even when the caller does not want the kind.
                ASSERT_EQ(S_OK, s.job->PreprocessStreamJob(nullptr, nullptr));
            }
            AM_MEDIA_TYPE mt = {};
            s.pin->ConnectionMediaType(&mt);  // not connected: only checks it fails
            CMediaType type;
            // Read from the pin rather than GetCurFile, so this checks that the pin was given the
            // type as well.
            ASSERT_EQ(S_OK, s.raw->GetPin(0)->GetMediaType(0, &type));
            EXPECT_EQ(*c.subtype, *type.Subtype()) << c.name << " " << load;
            EXPECT_EQ(MEDIATYPE_Stream, *type.Type());
        }
    }
}

// A job whose first transfer breaks: the watcher's "restored" starts it
// again, and a paused graph is sought to where it stands so it reads anew.
TEST(LinkfetchJob, ADroppedJobRestartsWhenTheNetworkComesBack) {
    auto* addresses = new ScriptedAddresses(2);
    // The watcher owns the addresses, so the raw pointer is good only while it lives. It is
    // declared before the source and so destroyed after it, as the filter's destructor needs.
    streamjob::CNetWatcher watcher{std::unique_ptr<streamjob::NetAddressSource>(addresses)};
    LinkSource s(&watcher);
    RecordingGraph* graph = RecordingGraph::Create();
    graph->AddFilter(s.filter.get(), u"source");
    // The period is far longer than the test, which keeps the monitor's steps out of the recorded
    // calls.
    s.raw->SetMonitorPeriod(3600000);
    graph->position = 7770000;
    // Waits until the watcher has read its starting count; a change made earlier could be taken
    // for the baseline.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return addresses->Reads() >= 1; }));

    const std::vector<BYTE> data = Noise(200000, 3);
    testsupport::WriteBytes(Env().dir + "/drop.bin", data);
    // The first request is refused; the job is then lost until started again.
    std::u16string url = Wide(Env().server.Url("/unavail/1/drop.bin"));
    ASSERT_EQ(S_OK, s.job->InitStreamJob(url.c_str(), 0, nullptr, nullptr));
    EXPECT_LT(s.job->StartStreamJob(), 0);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return smiIsStreamingLost(s.raw->Job()) == S_OK; }));
    // Stands in for a real connection, so no sink has to be built.
    s.raw->OnOutputConnected(nullptr);
    ASSERT_EQ(S_OK, s.filter->Pause());

    // Fewer addresses, or not playing: nothing happens.
    addresses->Change(1);
    s.job->SetPlayState(0);
    // The count rises again, but with a play state of 0 NetworkChanged returns before restarting
    // anything.
    addresses->Change(2);
    // Something that must not happen cannot be waited for, so the test allows a short time and
    // then checks that the job is still lost.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(S_OK, smiIsStreamingLost(s.raw->Job()));
    EXPECT_TRUE(graph->Calls().empty());

    s.job->SetPlayState(2);
    // The count is already 2, so this relies on the change report itself. The play state of 2 now
    // lets the restart through.
    addresses->Change(2);
    // The target is the position set on the graph above, which shows that the seek goes to where
    // the graph stands and not to the start.
    ASSERT_TRUE(graph->WaitForCall("Seek 7770000", 1, 5000));
    std::vector<BYTE> all(data.size());
    // 200000 bytes take three reads of 65536 and a last one of 3392, so the end of the file is
    // read without asking past it.
    for (size_t at = 0; at < all.size(); at += 65536) {
        LONG n = static_cast<LONG>(std::min<size_t>(65536, all.size() - at));
        ASSERT_EQ(S_OK, s.reader->SyncRead(static_cast<LONGLONG>(at), n, all.data() + at)) << at;
    }
    EXPECT_EQ(data, all);
    s.filter->Stop();
    graph->Release();
}

}  // namespace
}  // namespace jobtest
