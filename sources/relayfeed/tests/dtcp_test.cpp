// The DTCP-IP sink against the toy peer, alone and under Relayfeed.
#include <gtest/gtest.h>

#include <random>

#include "dtcpip_sink/dtcpip_sink.h"
#include "push_env.h"
#include "ravobase/runtime.h"
#include "testsupport/net/dtcp_peer.h"

namespace jobtest {
namespace {

// The sink library as the pin loads it.
struct SinkLibrary {
    SinkLibrary() {
        module = Ravo_LoadLibrary(RELAYFEED_BIN_DIR "/dtcpip_sink.dll");
        auto create = module ? reinterpret_cast<PFN_CreateDtcpipSink>(reinterpret_cast<void*>(
                                   Ravo_GetProcAddress(module, "CreateDtcpipSink")))
                             : nullptr;
        if (create && create(&sink) != 0) sink = nullptr;
        if (sink) sink->dtcp_startup();
    }
    ~SinkLibrary() {
        // The order matters: cleanup needs a live sink, and Release runs code inside the module,
        // so the library is freed last.
        if (sink) {
            sink->dtcp_cleanup();
            sink->Release();
        }
        if (module) Ravo_FreeLibrary(module);
    }
    HMODULE module = nullptr;
    IDtcpipSink* sink = nullptr;
};

// The whole body of a URL through a stream job.
std::vector<BYTE> Fetch(const std::string& url) {
    // Widens byte by byte, which is right for ASCII URLs only.
    std::u16string w(url.begin(), url.end());
    HSMIJOB job = 0;
    std::vector<BYTE> all;
    if (FAILED(smiInitStreamJob(&job, w.c_str(), 0, nullptr))) return all;
    BYTE buf[65536];
    for (;;) {
        DWORD got = 0;
        HRESULT hr = smiReadData(job, buf, -1, sizeof buf, &got);
        // Appended before the result is tested, so bytes that arrive together with the final
        // status are kept. An error ends the loop just as the end does; callers notice it by
        // comparing the content.
        all.insert(all.end(), buf, buf + got);
        if (hr != SMI_READ_OK) break;
    }
    smiCloseStreamJob(job);
    return all;
}

TEST(DtcpSink, DecryptsThePeersFramesInAnyCut) {
    const std::vector<BYTE> plain = ServeMedia("clip.ts");
    nettest::DtcpPeer peer;
    ASSERT_TRUE(peer.Start(Env().dir));
    SinkLibrary lib;
    ASSERT_NE(nullptr, lib.sink);
    HDTCPAKE ake = nullptr;
    // The exchange comes before the fetch, so that the peer has a key to encrypt the body with.
    ASSERT_EQ(0, lib.sink->dtcp_sink_do_ake_synch(
                     "127.0.0.1", static_cast<unsigned short>(peer.AkePort()), 1, &ake));
    std::vector<BYTE> cipher = Fetch(peer.Url("/clip.ts"));
    // Frame headers and padding make the encrypted body longer than the clip. A failed fetch,
    // which gives an empty vector, stops here too.
    ASSERT_GT(cipher.size(), plain.size());
    // The fixed seed makes the random cuts the same on each run.
    std::mt19937 gen(11);
    // 15, 16 and 17 lie around the 16-byte block boundary, and 10224 is one such block less than
    // kPushSampleSize.
    for (int cut : {1, 7, 15, 16, 17, 1000, 10224, 0}) {  // 0: random sizes
        HDTCPDEPACKETER dep = nullptr;
        // A new depacketiser for each cut, since each pass starts again at the first frame; all of
        // them share the one key exchange.
        ASSERT_EQ(0, lib.sink->dtcp_sink_create_depacketer(ake, &dep));
        std::vector<BYTE> out;
        std::vector<BYTE> carry;
        size_t at = 0;
        while (at < cipher.size()) {
            size_t n = cut ? static_cast<size_t>(cut) : gen() % 5000 + 1;
            n = std::min(n, cipher.size() - at);
            // The bytes left over from the last call go in front of the new ones. With cut 1 the
            // block grows from 1 byte to at most 16 before something has to be consumed.
            std::vector<BYTE> block = carry;
            block.insert(block.end(), cipher.begin() + at, cipher.begin() + at + n);
            at += n;
            // outLength goes in as the room in the buffer and comes back as the plaintext length.
            // Input and output are the same buffer, so the plaintext is taken from its front and
            // the carry from the consumed offset onwards.
            int outLength = static_cast<int>(block.size()), consumed = 0;
            ASSERT_EQ(0, lib.sink->dtcp_sink_depacketize(dep, block.data(),
                                                         static_cast<int>(block.size()),
                                                         block.data(), &outLength, &consumed));
            // At most 15 bytes may be left over. The subtraction is unsigned, so a consumed count
            // beyond the block wraps to a huge number and fails here as well.
            ASSERT_LT(block.size() - consumed, 16u) << cut;
            out.insert(out.end(), block.begin(), block.begin() + outLength);
            carry.assign(block.begin() + consumed, block.end());
        }
        // The body ends on a whole frame, so nothing may remain once the last block is in.
        EXPECT_TRUE(carry.empty()) << cut;
        EXPECT_EQ(plain, out) << cut;
        lib.sink->dtcp_sink_destroy_depacketer(dep);
    }
    // Bytes that are not a frame are refused.
    HDTCPDEPACKETER dep = nullptr;
    ASSERT_EQ(0, lib.sink->dtcp_sink_create_depacketer(ake, &dep));
    std::vector<BYTE> junk = Noise(100, 2);
    int outLength = 100, consumed = 0;
    EXPECT_EQ(DTCP_E_BAD_FRAME, lib.sink->dtcp_sink_depacketize(dep, junk.data(), 100, junk.data(),
                                                                &outLength, &consumed));
    lib.sink->dtcp_sink_destroy_depacketer(dep);
    EXPECT_EQ(0, lib.sink->dtcp_sink_close_ake(ake));
}

TEST(DtcpSink, ARefusalOrNoPeerGivesNoExchange) {
    nettest::DtcpPeer refusing;
    ASSERT_TRUE(refusing.Start(Env().dir, true));
    SinkLibrary lib;
    ASSERT_NE(nullptr, lib.sink);
    // Starts as a non-null value, so the null check below proves that the refused call cleared it.
    HDTCPAKE ake = reinterpret_cast<HDTCPAKE>(1);
    EXPECT_EQ(DTCP_E_REFUSED,
              lib.sink->dtcp_sink_do_ake_synch(
                  "127.0.0.1", static_cast<unsigned short>(refusing.AkePort()), 1, &ake));
    EXPECT_EQ(nullptr, ake);
    // No peer was started on port 1, and a failed connection must be told apart from a refusal.
    EXPECT_EQ(DTCP_E_FAILED, lib.sink->dtcp_sink_do_ake_synch("127.0.0.1", 1, 1, &ake));
    HDTCPDEPACKETER dep = nullptr;
    EXPECT_NE(0, lib.sink->dtcp_sink_create_depacketer(nullptr, &dep));
}

using DtcpPush = PushGraph;

TEST_F(DtcpPush, ThePinProbesAndDeliversPlaintext) {
    const std::vector<BYTE> plain = ServeMedia("clip.ts");
    nettest::DtcpPeer peer;
    ASSERT_TRUE(peer.Start(Env().dir));
    PushSource s;
    // The DTCP host is set before the URL is opened, so that both the probe reads and the worker
    // get plaintext.
    ASSERT_EQ(S_OK, s.dtcp->Set_Dtct_IP_Port("127.0.0.1", peer.AkePort()));
    ASSERT_EQ(S_OK, s.Open(peer.Url("/clip.ts")));
    std::vector<BYTE> head(3000);
    DWORD got = 0;
    // The probe read takes position + size + 40 bytes off the wire, so the
    // frames' headers and padding leave somewhat fewer plain bytes.
    EXPECT_EQ(S_OK, s.push->ReadAtPos(1000, 3000, head.data(), &got));
    ASSERT_GT(got, 2800u);
    ASSERT_LE(got, 3000u);
    // Compares just the bytes that came back, from offset 1000 of the clip.
    EXPECT_EQ(0, std::memcmp(head.data(), plain.data() + 1000, got));
    ASSERT_EQ(S_OK, Connect(&s));
    // No media kind was set by hand, so this type shows that the probe recognised the decrypted
    // stream.
    EXPECT_EQ(MEDIASUBTYPE_MPEG2_TRANSPORT, *sink->ConnectedType().Subtype());
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_TRUE(sink->WaitForEndOfStream());
    // The whole clip must arrive from its first byte, so the earlier positional read may not have
    // used up anything the worker delivers.
    EXPECT_EQ(plain, Bytes());
}

TEST_F(DtcpPush, ARefusingPeerDeliversNothingAndAborts) {
    ServeMedia("clip.ts");
    nettest::DtcpPeer refusing;
    ASSERT_TRUE(refusing.Start(Env().dir, true));
    nettest::DtcpPeer peer;  // serves, but under a key this sink never got
    ASSERT_TRUE(peer.Start(Env().dir));
    SinkLibrary keyed;  // another sink makes the serving peer's key
    HDTCPAKE ake = nullptr;
    // This exchange gives the serving peer a key while the pin's own sink is sent to the refusing
    // one. The handle can be closed at once, as only the peer's side is needed.
    ASSERT_EQ(0, keyed.sink->dtcp_sink_do_ake_synch(
                     "127.0.0.1", static_cast<unsigned short>(peer.AkePort()), 1, &ake));
    keyed.sink->dtcp_sink_close_ake(ake);
    PushSource s;
    ASSERT_EQ(S_OK, s.dtcp->Set_Dtct_IP_Port("127.0.0.1", refusing.AkePort()));
    ASSERT_EQ(S_OK, s.Open(peer.Url("/clip.ts")));
    std::vector<BYTE> head(100);
    // Starts at 7 so that the check for 0 proves the count was written.
    DWORD got = 7;
    s.push->ReadAtPos(0, 100, head.data(), &got);
    EXPECT_EQ(0u, got);
    // The kind is given by hand because the pin has no plaintext to recognise it from, and the
    // graph must connect for the worker to run.
    ASSERT_EQ(S_OK, s.push->SetMediaKind(257, 103));
    ASSERT_EQ(S_OK, Connect(&s));
    ASSERT_EQ(S_OK, control->Run());
    LONG_PTR param = 0;
    // The worker's failure reaches the graph as an abort event whose first parameter carries the
    // HRESULT, hence the cast back from LONG_PTR.
    ASSERT_TRUE(WaitForEvent(EC_ERRORABORT, &param, 5000));
    EXPECT_EQ(E_ACCESSDENIED, static_cast<HRESULT>(param));
    // End of stream must still follow the abort, and no sample may have come before it, so no
    // ciphertext gets downstream.
    EXPECT_TRUE(sink->WaitForEndOfStream(1, 2000));
    EXPECT_TRUE(sink->Record().samples.empty());
}

}  // namespace
}  // namespace jobtest
