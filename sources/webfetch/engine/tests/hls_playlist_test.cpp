// Playlist texts: tokens, URL resolution, master and media walks, live
// reload merging, seeking by time, variant switching and the automatic
// bandwidth choice; fetching over the test server.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "net_env.h"
#include "ravobase/sync.h"
#include "testsupport/wait.h"
#include "webfetch_engine/hls_playlist.h"
#include "webfetch_engine/m3u8_list_mgr.h"

namespace {

using hls::MediaWalk;

struct ResolveCase {
    const char* playlist;
    const char* line;
    const char* expected;  // null: refused
};

TEST(HlsText, ResolvesVariantAndSegmentLines) {
    // With the base directory in front the URL would be 1111 characters, and that is refused
    // rather than cut short.
    const std::string longName(1100, 'a');
    // The base directory ends at the last slash before a ? or #. For list.m3u8?token=1/2 the slash
    // inside the query must not count, so seg.ts lands in /a/. A line with a leading slash
    // replaces the whole path but keeps host and port, and a bare host gets a slash added.
    const ResolveCase cases[] = {
        {"http://h:8080/a/b/list.m3u8", "seg1.ts", "http://h:8080/a/b/seg1.ts"},
        {"http://h:8080/a/b/list.m3u8", "/x/seg1.ts", "http://h:8080/x/seg1.ts"},
        {"http://h:8080/a/b/list.m3u8", "  sub/seg1.ts\r", "http://h:8080/a/b/sub/seg1.ts"},
        {"http://h/a/list.m3u8?token=1/2", "seg.ts", "http://h/a/seg.ts"},
        {"http://h/a/list.m3u8#frag/x", "seg.ts", "http://h/a/seg.ts"},
        {"http://h/a/list.m3u8", "http://other/s.ts", "http://other/s.ts"},
        {"http://h/a/list.m3u8", "https://other/s.ts", "https://other/s.ts"},
        {"http://h", "s.ts", "http://h/s.ts"},
        {"http://h?q=/x", "/s.ts", "http://h/s.ts"},
        {"http://h/a/list.m3u8", "", nullptr},
        {"http://h/a/list.m3u8", "   \r\n", nullptr},
        {"http://h/a/list.m3u8", longName.c_str(), nullptr},
    };
    for (const ResolveCase& c : cases) {
        std::string url;
        bool ok = hls::ResolveUrl(c.playlist, c.line, &url);
        SCOPED_TRACE(std::string(c.playlist) + " + " + c.line);
        ASSERT_EQ(c.expected != nullptr, ok);
        if (ok) {
            EXPECT_EQ(c.expected, url);
        }
    }
}

TEST(HlsText, TokensAttributesAndNumbers) {
    std::string v;
    EXPECT_TRUE(hls::ReadToken(" \t12.5,title", &v));
    EXPECT_EQ("12.5", v);
    // A blank rest of line holds no token, and an overlong one is refused, not truncated.
    EXPECT_FALSE(hls::ReadToken("   \r\n", &v));
    EXPECT_FALSE(hls::ReadToken(std::string(2000, '9'), &v));

    // Whole names only: AVERAGE-BANDWIDTH written first is not BANDWIDTH.
    const char* list =
        "AVERAGE-BANDWIDTH=900000,CODECS=\"avc1.4d401f,mp4a.40.2\",BANDWIDTH=1200000";
    ASSERT_TRUE(hls::FindAttribute(list, "BANDWIDTH", &v));
    EXPECT_EQ("1200000", v);
    EXPECT_FALSE(hls::FindAttribute(list, "PROGRAM-ID", &v));
    // A comma inside quotes does not separate attributes, so the text after it belongs to the
    // CODECS value.
    EXPECT_FALSE(hls::FindAttribute("CODECS=\"x,BANDWIDTH=5\"", "BANDWIDTH", &v));

    EXPECT_DOUBLE_EQ(4.004, hls::TagNumber("4.004"));
    // Negative, non-finite and unreadable numbers all become 0, so a sum of durations can neither
    // shrink nor turn into nan.
    EXPECT_EQ(0, hls::TagNumber("-3"));
    EXPECT_EQ(0, hls::TagNumber("nan"));
    EXPECT_EQ(0, hls::TagNumber("inf"));
    EXPECT_EQ(0, hls::TagNumber("x"));
    // The second argument is a ceiling: twenty digits saturate at 100 instead of wrapping, and a
    // negative value is raised to 0.
    EXPECT_EQ(100, hls::TagInteger("99999999999999999999", 100));
    EXPECT_EQ(0, hls::TagInteger("-7", 100));
}

// Two complete variants and one dangling tag. The first puts AVERAGE-BANDWIDTH ahead of the real
// rate; the second has a root-relative path and no PROGRAM-ID. The cut-text and variant switch
// tests use this text too, and the latter depends on its URLs and rates.
constexpr const char* kMaster =
    "#EXTM3U\n"
    "#EXT-X-VERSION:3\n"
    "#EXT-X-STREAM-INF:AVERAGE-BANDWIDTH=2500000,BANDWIDTH=3000000,PROGRAM-ID=1\n"
    "v0/index.m3u8\n"
    "\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=1000000\n"
    "/root/v1/index.m3u8\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=500000\n";  // no line follows: the walk ends

TEST(HlsText, MasterPlaylistVariants) {
    std::vector<hls::VariantEntry> v;
    ASSERT_EQ(S_OK, hls::ParseMaster(kMaster, "http://h:1/live/master.m3u8", &v));
    ASSERT_EQ(2u, v.size());
    EXPECT_EQ("http://h:1/live/v0/index.m3u8", v[0].url);
    EXPECT_EQ(3000000, v[0].bandwidth);
    EXPECT_EQ(1, v[0].programId);
    EXPECT_EQ("http://h:1/root/v1/index.m3u8", v[1].url);
    EXPECT_EQ(1000000, v[1].bandwidth);
    EXPECT_EQ(0, v[1].programId);
    EXPECT_TRUE(hls::IsMasterPlaylist(kMaster));
    // The first line must be #EXTM3U; a well-formed variant tag alone is not enough.
    EXPECT_EQ(E_FAIL, hls::ParseMaster("#EXT-X-STREAM-INF:BANDWIDTH=1\nx\n", "http://h/", &v));
}

TEST(HlsText, MasterPlaylistKeepsAtMostItsCap) {
    std::string text = "#EXTM3U\n";
    for (int i = 0; i < 1000; ++i)
        text += "#EXT-X-STREAM-INF:BANDWIDTH=" + std::to_string(i) + "\nv" + std::to_string(i) +
                ".m3u8\n";
    std::vector<hls::VariantEntry> v;
    ASSERT_EQ(S_OK, hls::ParseMaster(text, "http://h/m.m3u8", &v));
    // Entries beyond the cap are dropped and the parse still succeeds.
    EXPECT_EQ(hls::kMaxVariants, v.size());
}

TEST(HlsText, MediaPlaylistSegments) {
    // Numbering starts at 7 and counts up per segment, so c.ts is 9: the second MEDIA-SEQUENCE
    // tag, coming after segments, must not renumber anything. The date tag between an EXTINF and
    // its URL must not detach the duration 1.5 from b.ts.
    const char* text =
        "#EXTM3U\r\n"
        "#EXT-X-TARGETDURATION:2\r\n"
        "#EXT-X-MEDIA-SEQUENCE:7\r\n"
        "#EXTINF:2.0,\r\n"
        "a.ts\r\n"
        "#EXT-X-DISCONTINUITY\r\n"
        "#EXTINF:1.5,\r\n"
        "#EXT-X-PROGRAM-DATE-TIME:2026-01-01T00:00:00Z\r\n"
        "b.ts\r\n"
        "#EXTINF:-1,\r\n"
        "c.ts\r\n"
        "#EXT-X-MEDIA-SEQUENCE:99\r\n"
        "#EXT-X-ENDLIST\r\n";
    MediaWalk w;
    ASSERT_EQ(S_OK, hls::ParseMedia(text, "http://h/p/list.m3u8", 10, &w));
    EXPECT_FALSE(w.live);
    EXPECT_TRUE(w.hasSequence);
    // The playlist's own target duration wins over the fallback of 10 passed in. The next parse
    // has no such tag and gets its fallback, 5.
    EXPECT_EQ(2.0, w.targetDuration);
    ASSERT_EQ(3u, w.segments.size());
    EXPECT_STREQ("http://h/p/a.ts", w.segments[0]->url);
    EXPECT_EQ(7u, w.segments[0]->sequence);
    EXPECT_EQ(0, w.segments[0]->discontinuity);
    EXPECT_STREQ("http://h/p/b.ts", w.segments[1]->url);
    EXPECT_EQ(1, w.segments[1]->discontinuity);
    EXPECT_EQ(1.5, w.segments[1]->duration);
    EXPECT_EQ(0, w.segments[2]->duration);  // a negative duration counts 0
    EXPECT_EQ(9u, w.segments[2]->sequence);

    // Without a media sequence the numbers start at 0; without ENDLIST it is live.
    ASSERT_EQ(S_OK, hls::ParseMedia("#EXTM3U\n#EXTINF:1,\na.ts\n", "http://h/l", 5, &w));
    EXPECT_TRUE(w.live);
    EXPECT_EQ(5.0, w.targetDuration);
    // The walk still held three segments from the first parse, so a count of one also shows that
    // each parse replaces the earlier result.
    ASSERT_EQ(1u, w.segments.size());
    EXPECT_EQ(0u, w.segments[0]->sequence);
    EXPECT_EQ(E_FAIL, hls::ParseMedia("#EXTINF:1,\na.ts\n", "http://h/l", 5, &w));
}

TEST(HlsText, PlaylistsThatCannotPlayAreRefused) {
    // An init section, byte ranges and encryption are refused for the whole playlist. A KEY tag
    // that names no method counts as encrypted.
    const char* cases[] = {
        "#EXTM3U\n#EXT-X-MAP:URI=\"init.mp4\"\n#EXTINF:1,\na.m4s\n",
        "#EXTM3U\n#EXTINF:1,\n#EXT-X-BYTERANGE:1000@0\nall.ts\n",
        "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"k\"\n#EXTINF:1,\na.ts\n",
        "#EXTM3U\n#EXT-X-KEY:URI=\"k\"\n#EXTINF:1,\na.ts\n",
    };
    for (const char* text : cases) {
        MediaWalk w;
        EXPECT_EQ(hls::HLS_E_UNSUPPORTED, hls::ParseMedia(text, "http://h/l", 5, &w)) << text;
    }
    MediaWalk w;
    EXPECT_EQ(S_OK, hls::ParseMedia("#EXTM3U\n#EXT-X-KEY:METHOD=NONE\n#EXTINF:1,\na.ts\n",
                                    "http://h/l", 5, &w));
}

TEST(HlsText, HostileTextsStayBounded) {
    // Every cut of a playlist, a huge entry count and a long line.
    std::string text = std::string(kMaster);
    // The cuts run from the empty text to the whole one. Results are not checked, since a cut may
    // or may not parse; the calls only have to return without crashing.
    for (size_t n = 0; n <= text.size(); ++n) {
        std::vector<hls::VariantEntry> v;
        MediaWalk w;
        hls::ParseMaster(text.substr(0, n), "http://h/m", &v);
        hls::ParseMedia(text.substr(0, n), "http://h/m", 5, &w);
    }
    // ENDLIST comes first on purpose or not, entries after it are still collected, up to the cap.
    std::string many = "#EXTM3U\n#EXT-X-ENDLIST\n";
    for (int i = 0; i < 100000; ++i) many += "#EXTINF:1,\ns.ts\n";
    MediaWalk w;
    ASSERT_EQ(S_OK, hls::ParseMedia(many, "http://h/m", 5, &w));
    EXPECT_EQ(hls::kMaxSegments, w.segments.size());
    EXPECT_TRUE(w.truncated);
    std::string longLine =
        "#EXTM3U\n#EXTINF:1," + std::string(2000, 'x') + "\n" + std::string(2000, 'y') + "\n";
    ASSERT_EQ(S_OK, hls::ParseMedia(longLine, "http://h/m", 5, &w));
    // The overlong URL line yields no segment, yet the parse itself succeeds.
    EXPECT_TRUE(w.segments.empty());
}

TEST(HlsText, AutomaticBandwidthChoice) {
    // Rates run from high to low. From 3000000, a speed of 1200000 gives 2000000, although 1000000
    // is the largest entry not above it, so "largest that fits" does not describe a step down. A
    // step up may skip entries: 9000000 takes 500000 straight to 3000000.
    const std::vector<int> list = {3000000, 2000000, 1000000, 500000};
    struct Case {
        DWORD speed;
        int current;
        int expected;
    } cases[] = {
        {1200000, 3000000, 2000000}, {600000, 3000000, 500000},  {5000000, 3000000, 3000000},
        {2500000, 1000000, 2000000}, {9000000, 500000, 3000000}, {550000, 500000, 500000},
        {1050000, 1000000, 1000000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, hls::AdaptBandwidth(c.speed, c.current, list))
            << c.speed << " from " << c.current;
}

// ---- renditions over scripted texts ----

std::string LiveList(DWORD first, int count, bool withSequence = true, double extinf = 2.0) {
    // Each name carries its number, so s12.ts is sequence 12 and a drained list shows which
    // entries were kept. Without the sequence tag the parser counts from 0 whatever first is. No
    // ENDLIST is written, so the list is live.
    std::string t = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n";
    if (withSequence) t += "#EXT-X-MEDIA-SEQUENCE:" + std::to_string(first) + "\n";
    for (int i = 0; i < count; ++i)
        t += "#EXTINF:" + std::to_string(extinf) + ",\ns" + std::to_string(first + i) + ".ts\n";
    return t;
}

std::unique_ptr<CRendition> Make(const std::string& text, int multiScreenMode = 0) {
    MediaWalk w;
    // EXPECT is used because gtest's ASSERT macros return without a value, which a function with a
    // result cannot do.
    EXPECT_EQ(S_OK, hls::ParseMedia(text, "http://h/l.m3u8", 10, &w));
    // No fetch: reloads are driven by the test through Merge.
    return std::make_unique<CRendition>("http://h/l.m3u8", std::move(w), PlaylistFetch(),
                                        multiScreenMode);
}

std::vector<std::string> Drain(CRendition& r) {
    // Draining moves the read position, so a second call returns only entries added since. It
    // stops on a wait answer from a live list as well as on the failure an ended list gives.
    std::vector<std::string> out;
    std::string url;
    while (r.GetNext(&url) == HLS_NEXT_SEGMENT) out.push_back(url.substr(url.rfind('/') + 1));
    return out;
}

TEST(HlsRendition, LiveSlideDropsTheFrontAndAppendsOnlyNewEntries) {
    auto r = Make(LiveList(10, 4));
    ASSERT_TRUE(r->IsLive());
    EXPECT_EQ((std::vector<std::string>{"s10.ts", "s11.ts", "s12.ts", "s13.ts"}), Drain(*r));
    // All four entries are consumed. A live list answers wait here, where an ended one fails,
    // because a reload may still bring more.
    EXPECT_EQ(HLS_NEXT_WAIT, r->GetNext(nullptr));
    // The new text covers 12 to 15: 10 and 11 leave the front, 12 and 13 are already held, and 14
    // and 15 are appended. EndSeq is one past the last number, hence 16. The read position stays
    // at 14, so nothing is repeated.
    r->Merge(LiveList(12, 4));
    EXPECT_EQ(12u, r->StartSeq());
    EXPECT_EQ(16u, r->EndSeq());
    EXPECT_EQ(4u, r->SegmentCount());
    EXPECT_EQ((std::vector<std::string>{"s14.ts", "s15.ts"}), Drain(*r));
    r->Merge(LiveList(12, 4));  // the same text changes nothing
    EXPECT_EQ(16u, r->EndSeq());
}

TEST(HlsRendition, SequenceGoingBackStopsOrReparses) {
    for (int mode : {0, 1}) {
        auto r = Make(LiveList(10, 3), mode);
        // Numbers 5 to 7 arrive while 10 to 12 are held. In both modes the held range stays as it
        // was, with older entries neither replacing it nor being added.
        r->Merge(LiveList(5, 3));
        EXPECT_EQ(10u, r->StartSeq()) << mode;
        EXPECT_EQ(13u, r->EndSeq()) << mode;
    }
}

TEST(HlsRendition, ReloadWithoutMediaSequenceAppendsOnlyNewEntries) {
    auto r = Make(LiveList(0, 2, false));
    // Both texts number from 0, so the merge has to recognise s0 and s1 as already held. Appending
    // the whole text would give five segments.
    r->Merge(LiveList(0, 3, false));
    EXPECT_EQ(3u, r->SegmentCount());
    EXPECT_EQ((std::vector<std::string>{"s0.ts", "s1.ts", "s2.ts"}), Drain(*r));
}

TEST(HlsRendition, SeekByTime) {
    std::string text = "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:3\n";
    for (int i = 0; i < 4; ++i) text += "#EXTINF:1.5,\nv" + std::to_string(i) + ".ts\n";
    text += "#EXT-X-ENDLIST\n";
    auto r = Make(text);
    EXPECT_DOUBLE_EQ(6.0, r->TotalDuration());
    // Times are in 100 ns units. 25000000 is 2.5 s; v1 covers 1.5 s to 3 s, so the offset into it
    // is 1 s, or 10000000. The sequence starts at 3, making v1 number 4. Seek hands that segment
    // out itself, so the next number is 5.
    struct Case {
        LONGLONG time;
        const char* segment;
        LONGLONG offset;
        DWORD next;
    } cases[] = {
        {0, "v0.ts", 0, 4},
        {25000000, "v1.ts", 10000000, 5},  // inside second 2: the segment covering 2 s
        {59000000, "v3.ts", 14000000, 7},
    };
    for (const Case& c : cases) {
        HlsSegment s;
        LONGLONG duration = 0, offset = -1;
        ASSERT_EQ(S_OK, r->Seek(c.time, &s, &duration, &offset));
        // The temporary string only finds the last slash; the resulting pointer is into s.url and
        // stays valid.
        EXPECT_STREQ(c.segment, s.url + std::string(s.url).rfind('/') + 1) << c.time;
        EXPECT_EQ(15000000, duration);
        EXPECT_EQ(c.offset, offset);
        EXPECT_EQ(c.next, r->CurrentSeq());
    }
    // Past the end nothing changes.
    HlsSegment s;
    LONGLONG duration = 0, offset = 0;
    // 60 s lies beyond the 6 s total. The call still succeeds, and the position stays at 7, where
    // the last case left it.
    EXPECT_EQ(S_OK, r->Seek(600000000, &s, &duration, &offset));
    EXPECT_EQ(7u, r->CurrentSeq());
    // Rewinding returns to the first held number, 3, not to 0.
    r->Rewind();
    EXPECT_EQ(3u, r->CurrentSeq());
    EXPECT_EQ(4u, Drain(*r).size());
    EXPECT_EQ(E_FAIL, r->GetNext(nullptr));
    // A live list refuses a seek by time, even to 0.
    EXPECT_EQ(E_FAIL, Make(LiveList(0, 2))->Seek(0, &s, &duration, &offset));
}

// Playlists served by a scripted fetch.
struct ScriptedServer {
    std::map<std::string, std::string> files;
    // The returned function holds a pointer to this server, so the server must outlive every copy
    // of it. Files are looked up at call time, and an unknown URL fails.
    PlaylistFetch Fetch() {
        return [this](const std::string& url, const std::atomic<bool>&, std::string* text) {
            auto it = files.find(url);
            if (it == files.end()) return E_FAIL;
            *text = it->second;
            return S_OK;
        };
    }
};

std::string VodList(const std::string& tag, int count) {
    std::string t = "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:0\n";
    for (int i = 0; i < count; ++i) t += "#EXTINF:1,\n" + tag + std::to_string(i) + ".ts\n";
    return t + "#EXT-X-ENDLIST\n";
}

TEST(HlsManager, VariantSwitchKeepsTheSequenceNumber) {
    ScriptedServer server;
    server.files["http://h/m.m3u8"] = kMaster;
    server.files["http://h/v0/index.m3u8"] = VodList("hi", 5);
    server.files["http://h/root/v1/index.m3u8"] = VodList("lo", 3);
    HRESULT hr = E_FAIL;
    auto m = ParsePlaylist("http://h/m.m3u8", server.Fetch(), 0, &hr);
    ASSERT_TRUE(m) << std::hex << hr;
    int count = 0;
    // A null array asks for the count alone. The dangling third tag of the master text does not
    // count.
    ASSERT_EQ(S_OK, m->GetBandwidths(&count, nullptr));
    EXPECT_EQ(2, count);
    EXPECT_FALSE(m->IsLiveStream());

    std::string url;
    ASSERT_EQ(S_OK, m->GetNext(&url));
    ASSERT_EQ(S_OK, m->GetNext(&url));
    EXPECT_EQ("http://h/v0/hi1.ts", url);
    // The position is a sequence number that carries over between variants. After hi0 and hi1 it
    // is 2, so the low list continues with lo2.
    ASSERT_EQ(S_OK, m->SetBandWidth(1000000));
    ASSERT_EQ(S_OK, m->GetNext(&url));
    EXPECT_EQ("http://h/root/v1/lo2.ts", url);
    // Switching back past the low list's end keeps the position inside the list.
    ASSERT_EQ(S_OK, m->SetBandWidth(3000000));
    ASSERT_EQ(S_OK, m->GetNext(&url));
    EXPECT_EQ("http://h/v0/hi3.ts", url);
    // The position is now past lo2, the low list's last entry. The switch itself succeeds and the
    // failure appears at the next read.
    ASSERT_EQ(S_OK, m->SetBandWidth(1000000));
    EXPECT_EQ(E_FAIL, m->GetNext(&url));
    EXPECT_EQ(S_OK, m->SetBandWidth(42));  // unknown: nothing changes
}

TEST(HlsManager, OpenFailures) {
    ScriptedServer server;
    server.files["http://h/media.m3u8"] = VodList("a", 2);
    server.files["http://h/key.m3u8"] = "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128\n#EXTINF:1,\na.ts\n";
    server.files["http://h/master.m3u8"] = "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nkey.m3u8\n";
    server.files["http://h/junk.m3u8"] = "EXT-X-STREAM-INF: junk";
    HRESULT hr = S_OK;
    auto single = ParsePlaylist("http://h/media.m3u8", server.Fetch(), 0, &hr);
    ASSERT_TRUE(single);
    EXPECT_EQ(1u, single->Variants().size());
    // A media playlist opened directly becomes a single variant whose bandwidth is 0, as no master
    // tag states one.
    EXPECT_EQ(0, single->Current()->bandwidth);
    EXPECT_FALSE(ParsePlaylist("http://h/master.m3u8", server.Fetch(), 0, &hr));
    // The master text itself is fine; its only variant is encrypted, and that variant's error code
    // reaches the caller.
    EXPECT_EQ(hls::HLS_E_UNSUPPORTED, hr);
    EXPECT_FALSE(ParsePlaylist("http://h/junk.m3u8", server.Fetch(), 0, &hr));
    EXPECT_FALSE(ParsePlaylist("http://h/none.m3u8", server.Fetch(), 0, &hr));
}

TEST(HlsManager, LiveRenditionReloadsOnItsThread) {
    ScriptedServer server;
    // The fetch below captures these locals by reference and runs on the rendition's thread as
    // well. They are declared before the rendition so that they outlive it, and the mutex guards
    // both the counter and the text.
    std::mutex lock;
    int fetches = 0;
    std::string current = LiveList(0, 3, true, 0.4);
    PlaylistFetch fetch = [&](const std::string&, const std::atomic<bool>&, std::string* text) {
        std::lock_guard<std::mutex> g(lock);
        ++fetches;
        *text = current;
        return S_OK;
    };
    HRESULT hr = E_FAIL;
    auto r = parseVariant("http://h/l.m3u8", 5, fetch, 0, &hr);
    ASSERT_TRUE(r);
    {
        std::lock_guard<std::mutex> g(lock);
        // The list slides from 0-2 to 1-3, so an end of 4 can only come from a reload that merged
        // the new entry.
        current = LiveList(1, 3, true, 0.4);
    }
    ASSERT_TRUE(testsupport::WaitUntil([&] { return r->EndSeq() == 4; }));
    // A 0.4 s EXTINF is reloaded no more than twice a second.
    int before;
    {
        std::lock_guard<std::mutex> g(lock);
        before = fetches;
    }
    // The sleep must not hold the lock, or the fetches being counted would block. With 500 ms or
    // more between reloads, 1100 ms has room for three at most, for example at 50, 550 and 1050
    // ms.
    Ravo_Sleep(1100);
    std::lock_guard<std::mutex> g(lock);
    EXPECT_LE(fetches - before, 3);
}

// ---- fetching over HTTP ----

TEST(HlsFetch, WholeTextAndTheCap) {
    wftest::Env();
    const std::string dir = wftest::Env().root + "/hls_fetch";
    std::filesystem::create_directories(dir);
    std::string text = VodList("seg", 2000);  // larger than one read
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is fetched. Binary mode keeps the line ends unchanged for the exact comparison below.
    std::ofstream(dir + "/list.m3u8", std::ios::binary) << text;
    {
        std::ofstream big(dir + "/big.m3u8", std::ios::binary);
        // The eight header bytes put the file just over the cap.
        big << "#EXTM3U\n" << std::string(hls::kMaxPlaylistBytes, '#');
    }
    WebfetchEnv env = wftest::EngineEnv();
    std::atomic<bool> stop{false};
    std::string got;
    ASSERT_EQ(S_OK, readM3U2(wftest::Env().server.Url("/files/hls_fetch/list.m3u8"), &got, nullptr,
                             &env, stop));
    EXPECT_EQ(text, got);
    EXPECT_EQ(E_FAIL, readM3U2(wftest::Env().server.Url("/files/hls_fetch/big.m3u8"), &got, nullptr,
                               &env, stop));
    // The string still held the first playlist, so a failed fetch must clear it and leave no stale
    // or partial text.
    EXPECT_TRUE(got.empty());
    // A 2^40 Content-Length fails before anything is allocated for it.
    EXPECT_EQ(E_FAIL, readM3U2(wftest::Env().server.Url("/hugelength/1099511627776"), &got, nullptr,
                               &env, stop));
    // This URL was fetched successfully above, so the failure comes from the stop flag alone.
    stop = true;
    EXPECT_EQ(E_FAIL, readM3U2(wftest::Env().server.Url("/files/hls_fetch/list.m3u8"), &got,
                               nullptr, &env, stop));
}

}  // namespace
