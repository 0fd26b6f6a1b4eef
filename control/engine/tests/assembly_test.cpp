// The source side's decisions on journaling fakes: which filters are made
// by class, in what order, and what each is told, per location and medium.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "engine_env.h"
#include "journal_fakes.h"
#include "loopback_server.h"
#include "outside_decoders/decoder_interfaces.h"
#include "plovexengine/assembly.h"
#include "testsupport/bytes.h"
#include "testsupport/media.h"
#include "testsupport/net/test_server.h"
#include "win32/file.h"

using namespace enginetest;

namespace {

// The player's own source side; the decoder side only records what it got.
class SourceOnly final : public IGraphAssembly {
public:
    // The ledger is borrowed, not owned, so it has to outlive this object. The tests see to that
    // by declaring the ledger first, which destroys it last.
    explicit SourceOnly(JournalLedger* ledger) : m_ledger(ledger) {}
    // Runs the player's own assembly, then keeps what the tests compare. The journal is copied
    // here, before the player gets control back, so calls the fakes receive later, for instance
    // during CloseMedia, are not in the expected lists.
    HRESULT BuildSourceGraph(DShowPlayer* player, LPCWSTR url, WCHAR* info, int networkType,
                             int networkKind, IBaseFilter** last, GUID* video,
                             GUID* audio) override {
        HRESULT hr = m_inner.BuildSourceGraph(player, url, info, networkType, networkKind, last,
                                              video, audio);
        journal = m_ledger->Journal();
        FILTER_INFO fi{};
        // The name is read whatever hr says: a build that fails without handing on a filter leaves
        // lastName empty, which is what the failing rows expect.
        if (*last && SUCCEEDED((*last)->QueryFilterInfo(&fi))) {
            lastName = win32::Narrow(fi.achName);
            // QueryFilterInfo hands out a counted reference to the graph. Without this release the
            // graph would outlive the player.
            if (fi.pGraph) fi.pGraph->Release();
        }
        // Copied by value because the GUID belongs to the caller and may be gone when the test
        // looks at it.
        audioClsid = *audio;
        return hr;
    }
    // Succeeds without building anything, so the outcome of an open in these tests is decided by
    // the source side and no decoder has to exist.
    HRESULT BuildDecoderGraph(DShowPlayer*, IBaseFilter*, const GUID*, const GUID*) override {
        return S_OK;
    }

    std::vector<std::string> journal;
    std::string lastName;
    GUID audioClsid = GUID_NULL;

private:
    JournalLedger* m_ledger;
    CPlayerAssembly m_inner;
};

// The stream job's set-up as the URL stream source (no protocol
// information) gets it, up to its start.
std::vector<std::string> UrlJob(const std::string& source, const std::string& url, int network,
                                const std::string& info) {
    // The order is part of the expectation, since journals are compared as whole lists. For
    // example, Linkfetch with network 3 and no information gives Join, Init, Param 41, 2=1,
    // 5=20000, 11=3, 21=null, Preprocess and finally Param 22; Relayfeed differs in the value of
    // Param 5, 15000.
    std::vector<std::string> lines = {
        source + ":Join",
        source + ".Init " + url + " with the player",
        source + ".Param 41",
        source + ".Param 2=1",
        source + ".Param 5=" + (source == "Relayfeed" ? "15000" : "20000"),
        source + ".Param 11=" + std::to_string(network),
        source + ".Param 21=" + (info.empty() ? "null" : info),
        source + ".Preprocess",
    };
    // Information is fetched only when the caller gave none, and only after Preprocess. It has to
    // stay the last entry: the row for a failing stream job removes it with pop_back.
    if (info.empty()) lines.push_back(source + ".Param 22");
    return lines;
}

// Takes the first list by value, so a shared list such as kStarted can be passed on either side
// and stays unchanged for the next row.
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The two calls that follow UrlJob once the job is accepted. Rows that end before the start, or
// that have other calls in between, spell their lists out instead.
const std::vector<std::string> kStarted = {"Linkfetch.Param 25", "Linkfetch.Start"};

// One open and everything it must lead to. A row with an empty info passes a null pointer to the
// player, not an empty string.
struct Row {
    const char* name;
    std::string url;
    std::u16string info;
    int networkType, networkKind;
    // Sets what the fakes will answer; null leaves them all at their defaults.
    std::function<void(JournalLedger&)> script;
    HRESULT result;
    // Compared whole and in order, so an extra, missing or swapped call fails the row.
    std::vector<std::string> journal;
    // Empty when the build hands on no filter.
    std::string last;        // the graph name of the filter handed on
    bool streamStarted;      // event 0x2000000 (2)
    // GUID_NULL demands that no decoder is prescribed; it does not mean "not checked", as -1 does
    // for the media kind.
    GUID audio = GUID_NULL;  // the audio decoder prescribed
    int mediaKind = -1;      // the player's media kind afterwards; -1: not checked
};

class AssemblyTable : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes googletest skip the test body, so no row runs without the
    // component manager library.
    void SetUp() override { ASSERT_EQ(S_OK, Bind()); }

    // Opens one location with a ledger, assembly, sink and player of its own, so no scripted
    // answer or journal entry reaches the next row. A failed ASSERT here leaves only this
    // function; the remaining rows still run.
    void RunRow(const Row& row) {
        SCOPED_TRACE(row.name);
        JournalLedger ledger;
        // Has to come before the open, because the fakes are asked while the source side is being
        // built.
        if (row.script) row.script(ledger);
        SourceOnly assembly(&ledger);
        RecordingSink sink;
        CUMPlayer* player = CUMPlayer::Create(&sink);
        ASSERT_NE(nullptr, player);
        player->SetGraphAssembly(&assembly);
        // The row is const and the player takes a writable buffer, so it gets a local copy. The
        // copy is declared here, not inside the call, to stay alive for the whole open.
        std::u16string info = row.info;
        HRESULT hr =
            player->OpenMediaLocked(Wide(row.url).c_str(), info.empty() ? nullptr : info.data(),
                                    row.networkType, row.networkKind);
        EXPECT_EQ(row.result, hr);
        EXPECT_EQ(row.journal, assembly.journal);
        EXPECT_EQ(row.last, assembly.lastName);
        EXPECT_TRUE(row.audio == assembly.audioClsid);
        std::vector<SinkEntry> events = sink.Take();
        // A row that expects the start needs exactly one such event, so a stream job reported as
        // started twice fails as well.
        EXPECT_EQ(row.streamStarted,
                  std::count(events.begin(), events.end(), Event(kEventOpenProgress, 2)) == 1);
        // Asked before CloseMedia, while the medium is still open.
        if (row.mediaKind >= 0) {
            EXPECT_EQ(row.mediaKind, player->GetMediaKind());
        }
        // The player holds plain pointers to the sink and the assembly, which live on this stack.
        // It is closed, detached from the sink and released before they are destroyed at the end
        // of the function.
        player->CloseMedia();
        player->SetSink(nullptr);
        player->Release();
    }
};

TEST_F(AssemblyTable, FiltersAndCallsPerLocationAndMedium) {
    // Makes a script that sets the kind one source reports. The inner lambda captures by value
    // because it runs long after this call has returned; the source name is a string literal, so
    // keeping just its pointer is enough.
    auto kind = [](const char* source, int k, int sub = 0) {
        return [=](JournalLedger& l) {
            l.Script(source).kind = k;
            l.Script(source).subKind = sub;
        };
    };
    const std::string local = "/media/clip.mp4";
    // The duration becomes a call of its own on the push source, multiplied by 10000: duration=7
    // is expected as "Relayfeed.Duration 70000".
    const std::string pushInfo =
        "http-get:*:video/mpeg:DLNA.ORG_PN=MPEG_TS;DLNA.ORG_CI=1;duration=7";
    // Also chooses the push source, but with duration=0 no Duration call is expected, and the
    // demuxer is told 28=1 instead.
    const std::string fetchedLive = "http-get:*:video/mpeg:DLNA.ORG_CI=1;duration=0";
    const std::string asfInfo = "http-get:*:video/x-ms-asf:*";
    const std::string pcmInfo = "http-get:*:audio/L16;rate=44100;channels=1:*";
    // Appended to a text, this must come out as two calls: Param 9 with the value after the equals
    // sign, here k2, and Param 21 with the text that stood before the semicolon.
    const std::string drmKey = ";{WMDRM-ND}=k2";
    std::string longInfoCut = "http-get:*:video/mpeg:DLNA.ORG_CI=1;duration=5;";
    // Fills the text so that it is 1023 characters long with the key included: the start has 47,
    // the key 14, so 962 letters are added and the part before the key ends up at 1009. A reader
    // that stopped short would lose the end of the key.
    longInfoCut += std::string(1023 - longInfoCut.size() - drmKey.size(), 'p');
    const std::string longInfo = longInfoCut + drmKey;
    const std::string udp = "udp://239.1.1.1:1234";
    const std::string udpTs = "udp://239.1.1.1:5678";
    // Scripts and lists in the rows capture the strings above by reference, so the table must not
    // outlive this function. In the networkType column, -1 is expected as Param 11=3, while
    // 0x00070004 and 0x00070005 arrive as 4 and 5, without their upper half.
    const Row rows[] = {
        {"a local MP4 through the URL stream source", local, u"", -1, kNetLocalFile,
         kind("Linkfetch", kMediaMp4Stream), S_OK,
         // The program helper marks the splitter it serves (25) and, on the
         // demuxer, sets the subtitles wanted (24).
         Join(Join(UrlJob("Linkfetch", local, 3, ""), kStarted), {"Mp4:Join", "Mp4.Set 25=1"}),
         "Velquin MP4 Splitter", true},
        {"the fetched information turns the source into a live push source", "http://h/v.ts", u"",
         -1, kNetHttp,
         [&](JournalLedger& l) {
             // Linkfetch learns this text only after its Preprocess, so the switch happens in
             // mid-job: it is closed and leaves the graph, then Relayfeed goes through the
             // complete set-up with the fetched text as its information. That is why the second
             // UrlJob has no Param 22.
             l.Script("Linkfetch").fetchedInfo = Wide(fetchedLive);
             l.Script("Relayfeed").kind = kMediaTransport;
         },
         S_OK,
         Join(Join(UrlJob("Linkfetch", "http://h/v.ts", 3, ""),
                   {"Linkfetch.Close", "Linkfetch:Leave"}),
              Join(UrlJob("Relayfeed", "http://h/v.ts", 3, fetchedLive),
                   {"Relayfeed.Kind 10/0", "Relayfeed.Param 25", "Relayfeed.Start", "Demuxer:Join",
                    "Demuxer.Set 28=1"})),
         "Velquin Demuxer", true},
        // The longest text the job writes is read whole, and its DRM key
        // is cut from it on the push retry too.
        {"a fetched text of 1023 characters with a DRM key at its end", "http://h/v.ts", u"", -1,
         kNetHttp,
         [&](JournalLedger& l) {
             // The second job is written out line by line because two calls fall inside the usual
             // sequence: Duration 50000, from duration=5, between Join and Init, and the key as
             // Param 9 just before the shortened text.
             l.Script("Linkfetch").fetchedInfo = Wide(longInfo);
             l.Script("Relayfeed").kind = kMediaTransport;
         },
         S_OK,
         Join(Join(UrlJob("Linkfetch", "http://h/v.ts", 3, ""),
                   {"Linkfetch.Close", "Linkfetch:Leave"}),
              {"Relayfeed:Join", "Relayfeed.Duration 50000",
               "Relayfeed.Init http://h/v.ts with the player", "Relayfeed.Param 41",
               "Relayfeed.Param 2=1", "Relayfeed.Param 5=15000", "Relayfeed.Param 11=3",
               "Relayfeed.Param 9=k2", "Relayfeed.Param 21=" + longInfoCut, "Relayfeed.Preprocess",
               "Relayfeed.Kind 10/0", "Relayfeed.Param 25", "Relayfeed.Start", "Demuxer:Join"}),
         "Velquin Demuxer", true},
        {"a push source told its duration", "http://h/v.ts", Wide(pushInfo), 0x00070004, kNetHttp,
         kind("Relayfeed", kMediaMpeg2Transport, kSubKindTs106), S_OK,
         Join({"Relayfeed:Join", "Relayfeed.Duration 70000"},
              [&] {
                  std::vector<std::string> job = UrlJob("Relayfeed", "http://h/v.ts", 4, pushInfo);
                  // Drops the Join that UrlJob puts first. The duration has to be told between
                  // Join and Init, so the row supplies Join and Duration itself and appends the
                  // rest of the job.
                  job.erase(job.begin());
                  return Join(job,
                              {"Relayfeed.Kind 257/106", "Relayfeed.Param 25", "Relayfeed.Start",
                               "Demuxer:Join", "Demuxer.Set 25=1", "Demuxer.Set 24=0"});
              }()),
         "Velquin Demuxer", true},
        {"a DRM key is cut from the information",
         "http://h/a.asf",
         Wide(asfInfo + ";{WMDRM-ND}=key"),
         -1,
         kNetHttp,
         kind("Linkfetch", kMediaAsf),
         S_OK,
         {"Linkfetch:Join", "Linkfetch.Init http://h/a.asf with the player", "Linkfetch.Param 41",
          "Linkfetch.Param 2=1", "Linkfetch.Param 5=20000", "Linkfetch.Param 11=3",
          "Linkfetch.Param 9=key", "Linkfetch.Param 21=" + asfInfo, "Linkfetch.Preprocess",
          "Linkfetch.Param 25", "Linkfetch.Start", "Wmdemux:Join"},
         "Velquin Asf Splitter",
         true},
        {"ASF falls back to WMV, then to MPEG-1 with the MPEG audio decoder", "http://h/a.asf",
         Wide(asfInfo), 0x00070005, kNetHttp,
         [](JournalLedger& l) {
             // A splitter scripted with no inputs is added, found unusable and removed again,
             // which shows as Join followed by Leave. Mpeg1 keeps its default and stays. The
             // stream job runs on throughout: no Linkfetch.Close is expected.
             l.Script("Linkfetch").kind = kMediaAsf;
             l.Script("Wmdemux").inputs = 0;
             l.Script("Wmv").inputs = 0;
         },
         S_OK,
         Join(Join(UrlJob("Linkfetch", "http://h/a.asf", 5, asfInfo), kStarted),
              {"Wmdemux:Join", "Wmdemux:Leave", "Wmv:Join", "Wmv:Leave", "Mpeg1:Join"}),
         "Windows Mpeg1 Splitter", true, CLSID_MpegAudioDecoder},
        {"a transport stream tries every MPEG splitter, then the demultiplexer", "/media/a.ts", u"",
         -1, kNetLocalFile,
         [](JournalLedger& l) {
             // With all four splitters refusing, the stream job is given up too: Linkfetch is
             // closed and leaves before the last splitter does, and the demultiplexer loads the
             // location itself. The start event is still expected, because the job was running
             // before the first splitter was tried.
             l.Script("Linkfetch").kind = kMediaMpeg2Transport;
             for (const char* s : {"Demuxer", "Mpeg2Demux", "Mpeg2Split", "Mpeg1"})
                 l.Script(s).inputs = 0;
         },
         S_OK,
         Join(Join(UrlJob("Linkfetch", "/media/a.ts", 3, ""), kStarted),
              {"Demuxer:Join", "Demuxer.Set 25=1", "Demuxer.Set 24=1", "Demuxer:Leave",
               "Mpeg2Demux:Join", "Mpeg2Demux:Leave", "Mpeg2Split:Join", "Mpeg2Split:Leave",
               "Mpeg1:Join", "Linkfetch.Close", "Linkfetch:Leave", "Mpeg1:Leave", "Omni:Join",
               "Omni.Load /media/a.ts"}),
         "Velquin Omnidemux", true},
        {"udp transport: no MPEG splitters, the demultiplexer at once",
         udpTs,
         u"",
         -1,
         kNetUdp,
         [](JournalLedger& l) {
             // Webfetch opens and reports a content type that leads to the Demuxer, which then
             // refuses. Unlike the local transport stream, no other splitter is tried, and no
             // stream job was started, hence no start event.
             l.Script("Webfetch").contentType = 4;
             l.Script("Demuxer").inputs = 0;
         },
         S_OK,
         {"Webfetch:Join", "Webfetch.Load " + udpTs, "Webfetch.Set 5=15000", "Webfetch.ContentType",
          "Demuxer:Join", "Demuxer.Set 28=1", "Demuxer.Set 25=1", "Demuxer.Set 24=1",
          "Webfetch:Leave", "Demuxer:Leave", "Omni:Join", "Omni.Load " + udpTs},
         "Velquin Omnidemux",
         false},
        {"udp the URL source cannot open goes to the demultiplexer, live",
         udp,
         u"",
         -1,
         kNetUdp,
         [](JournalLedger& l) { l.Script("Webfetch").load = E_FAIL; },
         S_OK,
         {"Webfetch:Join", "Webfetch.Load " + udp, "Webfetch:Leave", "Omni:Join", "Omni.Set 1=1",
          "Omni.Load " + udp, "Omni.Set 25=1", "Omni.Set 24=1"},
         "Velquin Omnidemux",
         false,
         GUID_NULL,
         kMediaUdpStream},
        {"rtmp opened by record; no kind known: the demultiplexer",
         "rtmp://127.0.0.1/live/s",
         u"",
         -1,
         kNetRtmp,
         nullptr,
         S_OK,
         {"Webfetch:Join", "Webfetch.Load rtmp://127.0.0.1/live/s",
          "Webfetch.Set 2 rtmp://127.0.0.1/live/s", "Webfetch.ContentType", "Webfetch:Leave",
          "Omni:Join", "Omni.Load rtmp://127.0.0.1/live/s"},
         "Velquin Omnidemux",
         false,
         GUID_NULL,
         kMediaRtmpStream},
        {"RTSP carrying a transport stream",
         "rtsp://127.0.0.1/s",
         u"",
         -1,
         kNetRtsp,
         [](JournalLedger& l) { l.Script("Packet").payload = 1; },
         S_OK,
         {"Packet:Join", "Packet.Load rtsp://127.0.0.1/s", "Packet.Payload", "Demuxer:Join"},
         "Velquin Demuxer",
         false},
        {"a playlist needs no stream job",
         "http://h/live.m3u8",
         u"",
         -1,
         kNetHttp,
         [](JournalLedger& l) { l.Script("Webfetch").httpLive = true; },
         S_OK,
         {"Webfetch:Join", "Webfetch.Load http://h/live.m3u8", "Demuxer:Join", "Demuxer.Set 28=1"},
         "Velquin Demuxer",
         false},
        {"LPCM gets its layout from the information", "http://h/a.pcm", Wide(pcmInfo), -1, kNetHttp,
         [](JournalLedger& l) {
             // Speech.Mode draws on two places: 16bit, 44100Hz and 1ch come from
             // "audio/L16;rate=44100;channels=1", the closing 88200 from the total the source
             // reports.
             l.Script("Linkfetch").kind = kMediaLpcm;
             l.Script("Linkfetch").total = 88200;
         },
         S_OK,
         Join(Join(UrlJob("Linkfetch", "http://h/a.pcm", 3, pcmInfo), kStarted),
              {"Speech:Join", "Speech.Mode 2 1ch 16bit 44100Hz 88200"}),
         "Velquin PCM Splitter", true},
        {"a kind the player does not handle", "/media/a.flac", u"", -1, kNetLocalFile,
         kind("Linkfetch", kMediaConverted271), E_NOTIMPL,
         Join(Join(UrlJob("Linkfetch", "/media/a.flac", 3, ""), kStarted), {"Linkfetch.Close"}), "",
         true},
        {"no fallback once the stream job failed", "/media/a.mp4", u"", -1, kNetLocalFile,
         [](JournalLedger& l) { l.Script("Linkfetch").preprocess = E_FAIL; }, E_FAIL,
         [&] {
             // Preprocess fails, so what UrlJob lists after it is never reached. The expected list
             // ends with the Close, without any splitter or demultiplexer being tried.
             std::vector<std::string> job = UrlJob("Linkfetch", "/media/a.mp4", 3, "");
             job.pop_back();  // no fetch of the information
             return Join(job, {"Linkfetch.Close"});
         }(),
         "", false},
    };
    for (const Row& row : rows) RunRow(row);
}

// A session description over http is fetched into a temporary file that
// the splitter loads; the file is gone afterwards.
TEST_F(AssemblyTable, ASessionDescriptionOverHttpIsLoadedFromATemporaryFile) {
    const std::string root = testsupport::FreshFolder("sdp_root");
    const std::string sdp = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\n";
    // Written before the server starts on this folder; the server answers for it below /files/.
    ASSERT_TRUE(
        testsupport::WriteBytes(root + "/s.sdp", std::vector<uint8_t>(sdp.begin(), sdp.end())));
    nettest::TestServer server;
    ASSERT_TRUE(server.Start(root));
    const std::string url = server.Url("/files/s.sdp");
    JournalLedger ledger;
    SourceOnly assembly(&ledger);
    RecordingSink sink;
    CUMPlayer* player = CUMPlayer::Create(&sink);
    ASSERT_NE(nullptr, player);
    player->SetGraphAssembly(&assembly);
    EXPECT_EQ(S_OK,
              player->OpenMediaLocked(Wide(url).c_str(), nullptr, -1, kNetSessionDescription));
    // The temporary file's name differs from run to run, so the journal shows a fixed text in its
    // place and the real path is checked through loadedFile.
    EXPECT_EQ((std::vector<std::string>{"Packet:Join", "Packet.Load <downloaded .sdp>"}),
              assembly.journal);
    EXPECT_EQ("Velquin Packetdemux", assembly.lastName);
    // The file no longer exists at this point, so the text has to have been captured while the
    // splitter was loading it.
    EXPECT_EQ(sdp, ledger.loadedText);
    // Guards the next check: asking for the attributes of an empty path would fail as well and
    // look like a deleted file.
    EXPECT_FALSE(ledger.loadedFile.empty());
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(ledger.loadedFile.c_str()));
    EXPECT_TRUE(player->IsLive());
    player->CloseMedia();
    player->SetSink(nullptr);
    player->Release();
}

// The page's protocol information is read, never written: the DRM key is
// cut from the player's own copy.
TEST_F(AssemblyTable, TheCallersInformationIsNeverWritten) {
    JournalLedger ledger;
    ledger.Script("Linkfetch").kind = kMediaAsf;
    SourceOnly assembly(&ledger);
    RecordingSink sink;
    CUMPlayer* player = CUMPlayer::Create(&sink);
    ASSERT_NE(nullptr, player);
    player->SetGraphAssembly(&assembly);
    // Two separate strings, so that a write through the pointer handed to OpenMedia would show as
    // a difference between them.
    const std::u16string given = u"http-get:*:video/x-ms-asf:*;{WMDRM-ND}=key";
    const std::u16string caller = given;
    // OpenMedia takes the network kind in the upper 16 bits of a single argument, where
    // OpenMediaLocked has a parameter for each half.
    EXPECT_EQ(S_OK, player->OpenMedia(u"http://h/a.asf", caller.c_str(), kNetHttp << 16));
    EXPECT_EQ(given, caller);
    const std::vector<std::string>& j = assembly.journal;
    // Comparing the caller's text alone would also pass if the key were ignored. These two entries
    // show that it was found and cut, just not in the caller's string.
    EXPECT_NE(j.end(), std::find(j.begin(), j.end(), "Linkfetch.Param 9=key"));
    EXPECT_NE(j.end(),
              std::find(j.begin(), j.end(), "Linkfetch.Param 21=http-get:*:video/x-ms-asf:*"));
    player->CloseMedia();
    player->SetSink(nullptr);
    player->Release();
}

// Where a downloaded session description is written: ".sdp" unless the
// URL names a plain extension of its own; never a sub-folder or a long name.
TEST(SessionDescription, TheFileTakesASafeExtension) {
    const std::string root = testsupport::FreshFolder("sdp_names");
    const std::string sdp = "v=0\r\ns=-\r\n";
    const std::vector<uint8_t> body(sdp.begin(), sdp.end());
    // The names probe the edges of the extension rule: none at all, one of 16 and one of 17
    // characters with the dot, a dot that belongs to a folder, and a backslash after the dot.
    for (const char* name : {"s.sdp", "desc.txt", "noext", "x.abcdefghijklmno",
                             "x.abcdefghijklmnop", "d.dir/plain", "b.d\\e"}) {
        // Needed for d.dir/plain; for a folder that already exists the call does nothing.
        std::filesystem::create_directories(std::filesystem::path(root + "/" + name).parent_path());
        ASSERT_TRUE(testsupport::WriteBytes(root + "/" + name, body)) << name;
    }
    nettest::TestServer server;
    ASSERT_TRUE(server.Start(root));
    struct Row {
        std::string path;
        const char* extension;  // null: no file
    } const rows[] = {
        {"/files/s.sdp", ".sdp"},
        {"/files/desc.txt", ".txt"},
        {"/files/desc.txt?at=1.5", ".txt"},
        {"/ctype/application/sdp/desc.txt", ".sdp"},  // the answer's type wins
        {"/files/noext", ".sdp"},
        {"/files/x.abcdefghijklmno", ".abcdefghijklmno"},  // 16 characters with the dot
        {"/files/x.abcdefghijklmnop", ".sdp"},
        {"/files/d.dir/plain", ".sdp"},
        {"/files/b.d\\e", ".sdp"},
        {"/status/404", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        // On success the caller owns two things, the file on disk and the string with its path,
        // and has to dispose of both.
        WCHAR* path = DownloadSessionDescription(Wide(server.Url(row.path)).c_str());
        if (!row.extension) {
            EXPECT_EQ(nullptr, path);
            continue;
        }
        ASSERT_NE(nullptr, path);
        const std::string written = win32::Narrow(path);
        const std::string ext = row.extension;
        // Compares the end of the path, for ".sdp" its last four characters. The min keeps the
        // subtraction from wrapping below zero when the path is shorter than the extension; substr
        // would then throw instead of letting the check fail.
        EXPECT_EQ(ext, written.substr(written.size() - std::min(written.size(), ext.size())));
        char native[1024] = {};
        // ReadBytes opens files by the host's own path, so the player's form is translated first.
        win32::NativePath(written.c_str(), native, sizeof native);
        EXPECT_EQ(body, testsupport::ReadBytes(native));
        // The file goes first, since its name is in the string freed next.
        DeleteFileW(path);
        std::free(path);
    }
    // "https:" is fetched the same way: the request reaches a server (one
    // that speaks no TLS, so no file comes of it).
    LoopbackServer plain;
    // The handler returns without answering, so a client waiting for a TLS handshake gets none.
    ASSERT_TRUE(plain.Start([](int, const std::atomic<bool>&) {}));
    // Cuts the five characters "http:" and keeps the rest, from the two slashes on, so the address
    // and port stay those of the running server.
    const std::string https = "https:" + plain.Url("/s.sdp").substr(5);
    EXPECT_EQ(nullptr, DownloadSessionDescription(Wide(https).c_str()));
    // The null result alone would also fit a scheme that was refused outright; a counted
    // connection shows the fetch was attempted.
    EXPECT_LT(0, plain.Connections());
    // Only web locations are fetched.
    EXPECT_EQ(nullptr, DownloadSessionDescription(u"rtsp://127.0.0.1/s.sdp"));
    // This file does exist on disk, so the null comes from the kind of location and not from a
    // missing file.
    EXPECT_EQ(nullptr, DownloadSessionDescription(Wide(root + "/s.sdp").c_str()));
}

}  // namespace
