// The exported handle interface: handle numbering, unknown handles, frame
// boundaries and the results of single calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "layer1_writer.h"
#include "media_util.h"

namespace soundcore_test {
namespace {

// The starting values show whether a call wrote anything: -1 in the numbers and 0x5A5A in the
// samples stay visible when the decoder leaves its outputs alone.
struct Call {
    LONG rc = -1, samples = -1, consumed = -1;
    std::vector<SHORT> pcm = std::vector<SHORT>(SOUNDCORE_MAX_FRAME_SAMPLES, SHORT(0x5A5A));
};

// The sample buffer is returned at full size, so comparing two results also compares the part
// behind the decoded samples, where both still hold the fill pattern.
Call DecodeOne(LONG handle, const uint8_t* data, size_t size) {
    Call c;
    c.rc = DecodeOneFrame(handle, data, LONG(size), c.pcm.data(), &c.samples, &c.consumed);
    return c;
}

// Equal seeds give equal content, which lets a test vary only the framing. Bitrate index 0 asks
// for free format and mode 3 for a single channel.
std::vector<uint8_t> Layer1(int sampleRate, int mode, int frames, int bitrateIndex = 14,
                            uint32_t seed = 5) {
    Layer1Options o;
    o.sampleRate = sampleRate;
    o.mode = mode;
    o.frames = frames;
    o.bitrateIndex = bitrateIndex;
    o.seed = seed;
    return WriteLayer1Stream(o);
}

// A new handle is one above the last in the list, not the lowest free number: with only 2 open the
// next is 3, although 1 is free. The literal numbers hold only if no other handle is open in the
// process when the test starts.
TEST(SoundcoreHandles, NumbersFollowTheListTail) {
    const LONG first = CreateAudioDecoder();
    const LONG second = CreateAudioDecoder();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    CloseAudioDecoder(second);
    const LONG again = CreateAudioDecoder();
    EXPECT_EQ(again, 2);
    CloseAudioDecoder(first);
    const LONG third = CreateAudioDecoder();
    EXPECT_EQ(third, 3);
    CloseAudioDecoder(again);
    CloseAudioDecoder(third);
    // An empty list starts again at 1. The handle is closed by that number, so nothing stays open
    // for later tests.
    EXPECT_EQ(CreateAudioDecoder(), 1);
    CloseAudioDecoder(1);
}

TEST(SoundcoreHandles, UnknownHandlesDoNothing) {
    const std::vector<uint8_t> data = ReadBytes(MediaPath("ff_48000_2.mp2"));
    ASSERT_FALSE(data.empty());
    // An open decoder makes the lookups search a list that is not empty, and shows at the end that
    // calls with bad handles did not disturb it.
    Handle live;
    for (LONG bad : {-1, 0, 77}) {
        SCOPED_TRACE(bad);
        Call c = DecodeOne(bad, data.data(), data.size());
        EXPECT_EQ(c.rc, 0);
        EXPECT_EQ(c.samples, -1);
        EXPECT_EQ(c.consumed, -1);
        EXPECT_EQ(c.pcm[0], SHORT(0x5A5A));
        EXPECT_EQ(SetDecoderLayer(bad, 3), 0);
        ReInitAudioDecoder(bad);
        CloseAudioDecoder(bad);
    }
    EXPECT_EQ(DecodeOne(live, data.data(), data.size()).rc, SOUNDCORE_DECODED);
}

TEST(SoundcoreHandles, StoredLayerValueChangesNothing) {
    const std::vector<uint8_t> data = ReadBytes(MediaPath("tl_44100_j_crc0.mp2"));
    Handle h;
    // The call returns the value stored before, so the first one gives 0 and the second gives 3.
    EXPECT_EQ(SetDecoderLayer(h, 3), 0);
    EXPECT_EQ(SetDecoderLayer(h, 3), 3);
    // The stream is Layer II although 3 is stored, so equal samples show that decoding goes by the
    // frame headers.
    const DecodedStream withValue = DecodeAll(h, data);
    EXPECT_EQ(withValue.pcm, DecodeAll(data).pcm);
    ReInitAudioDecoder(h);
    EXPECT_EQ(SetDecoderLayer(h, 1), 0);  // a re-initialised context starts at 0
}

TEST(SoundcoreFrames, StereoLayer2FrameAndItsBoundary) {
    // 48 kHz, 192 kbit/s: 576-byte frames.
    const std::vector<uint8_t> data = ReadBytes(MediaPath("ff_48000_2.mp2"));
    // Two frames take 1152 bytes, so the reads below stay inside the data.
    ASSERT_GE(data.size(), 1200u);
    Handle h;
    // The eight extra bytes let the decoder see the header of the next frame, yet only the first
    // frame may be consumed.
    Call c = DecodeOne(h, data.data(), 576 + 8);
    EXPECT_EQ(c.rc, SOUNDCORE_DECODED);
    EXPECT_EQ(c.consumed, 576);
    EXPECT_EQ(c.samples, 2304);
    // The last of the 2 * 1152 samples must have been written.
    EXPECT_NE(c.pcm[2303], SHORT(0x5A5A));

    // A whole frame and nothing after it decodes too.
    Handle exact;
    EXPECT_EQ(DecodeOne(exact, data.data(), 576).rc, SOUNDCORE_DECODED);

    // One byte short: nothing decoded, nothing consumed, history untouched.
    Handle shortInput;
    c = DecodeOne(shortInput, data.data(), 575);
    EXPECT_EQ(c.rc, SOUNDCORE_NO_FRAME);
    EXPECT_EQ(c.consumed, 0);
    EXPECT_EQ(c.pcm[0], SHORT(0x5A5A));
    Handle reference;
    // The handle that just saw the short input must now give the same samples as a new one; any
    // history left by the failed call would show here.
    EXPECT_EQ(DecodeOne(shortInput, data.data(), 576).pcm,
              DecodeOne(reference, data.data(), 576).pcm);
}

TEST(SoundcoreFrames, FrameSizesAndSampleCounts) {
    struct Expect {
        const char* file;
        LONG frameBytes, samples;
    };
    for (const Expect& e :
         {Expect{"ff_24000_2.mp2", 384, 2304}, Expect{"ff_16000_1.mp2", 288, 1152},
          Expect{"ff_32000_1.mp2", 432, 1152}, Expect{"l1_48000_m_crc0.mp1", 448, 384},
          Expect{"l1_22050_d_crc1.mp1", 556, 768}}) {
        SCOPED_TRACE(e.file);
        const std::vector<uint8_t> data = ReadBytes(MediaPath(e.file));
        Handle h;
        Call c = DecodeOne(h, data.data(), data.size());
        EXPECT_EQ(c.rc, SOUNDCORE_DECODED);
        EXPECT_EQ(c.consumed, e.frameBytes);
        EXPECT_EQ(c.samples, e.samples);
    }
}

TEST(SoundcoreFrames, ShortOrFrameLessInput) {
    const std::vector<uint8_t> data = ReadBytes(MediaPath("ff_48000_2.mp2"));
    Handle h;
    Call c = DecodeOne(h, data.data(), 7);
    EXPECT_EQ(c.rc, SOUNDCORE_NO_FRAME);
    EXPECT_EQ(c.consumed, 0);

    // No sync: all but the last three bytes (a header may begin there) can go.
    std::vector<uint8_t> noise(1000, 0x12);
    // The 0xFF sits among the three bytes that are kept, since a four-byte header could still be
    // completed by later data. So 1000 - 3 = 997 bytes can go.
    noise[998] = 0xFF;
    c = DecodeOne(h, noise.data(), noise.size());
    EXPECT_EQ(c.rc, SOUNDCORE_NO_FRAME);
    EXPECT_EQ(c.consumed, 997);

    // Garbage, including sync words with impossible headers, before a frame.
    const uint8_t prefix[11] = {0x00, 0xFF, 0xFF, 0xFF, 0xF0, 0x07, 0xFF, 0xFD, 0xF4, 0x04, 0x55};
    // The 1200 bytes after the prefix hold two whole frames and 48 bytes more, so the real frame
    // is followed by another header.
    std::vector<uint8_t> garbage(sizeof(prefix) + 1200);
    std::copy(std::begin(prefix), std::end(prefix), garbage.begin());
    std::copy(data.begin(), data.begin() + 1200, garbage.begin() + sizeof(prefix));
    c = DecodeOne(h, garbage.data(), garbage.size());
    EXPECT_EQ(c.rc, SOUNDCORE_DECODED);
    EXPECT_EQ(c.consumed, 11 + 576);

    // A frame cut short: the garbage before it can go, the frame waits.
    c = DecodeOne(h, garbage.data(), 11 + 300);
    EXPECT_EQ(c.rc, SOUNDCORE_NO_FRAME);
    EXPECT_EQ(c.consumed, 11);
}

TEST(SoundcoreFrames, Layer3FramesArePassedWithoutOutput) {
    // MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, no padding: 417 bytes.
    std::vector<uint8_t> frame(417 + 8, 0);
    frame[0] = 0xFF;
    frame[1] = 0xFB;
    frame[2] = 0x90;
    frame[3] = 0x44;
    Handle h;
    Call c = DecodeOne(h, frame.data(), frame.size());
    EXPECT_EQ(c.rc, SOUNDCORE_DECODED);
    // The result is still "decoded", so a caller must go by the sample count and not by the return
    // code to know whether there is output.
    EXPECT_EQ(c.samples, 0);
    EXPECT_EQ(c.consumed, 417);
    EXPECT_EQ(c.pcm[0], SHORT(0x5A5A));
}

TEST(SoundcoreFrames, SingleChannelLayer1Frame) {
    const std::vector<uint8_t> data = Layer1(44100, 3, 2);
    Handle h;
    Call c = DecodeOne(h, data.data(), data.size());
    EXPECT_EQ(c.rc, SOUNDCORE_DECODED);
    EXPECT_EQ(c.samples, 384);
}

TEST(SoundcoreFrames, FreeFormatFrames) {
    // The same content at 256 kbit/s and in free format of the same size.
    const std::vector<uint8_t> fixed = Layer1(48000, 0, 6, 8, 11);
    const std::vector<uint8_t> free = Layer1(48000, 0, 6, 0, 11);
    ASSERT_EQ(free.size(), fixed.size());
    const DecodedStream a = DecodeAll(fixed);
    const DecodedStream b = DecodeAll(free);
    EXPECT_EQ(a.frames, 6);
    EXPECT_EQ(b.frames, 6);
    EXPECT_EQ(b.consumed,
              free.size());  // each frame measured by the next header, the last as the others
    EXPECT_EQ(a.pcm, b.pcm);

    // A lone free-format frame has no measure: the call ends with its data.
    Handle h;
    // These 256 bytes are exactly the first frame, with no second header to measure it by. The
    // consumed count therefore lies between the header and the full frame size, while the samples
    // must equal the first 768 of the stream.
    const Call lone = DecodeOne(h, free.data(), 256);
    EXPECT_EQ(lone.rc, SOUNDCORE_DECODED);
    EXPECT_GT(lone.consumed, 4);
    EXPECT_LT(lone.consumed, 256);
    ASSERT_EQ(lone.samples, 768);
    EXPECT_TRUE(std::equal(lone.pcm.begin(), lone.pcm.begin() + lone.samples, a.pcm.begin()));
}

TEST(SoundcoreFrames, ReInitRestartsTheHistory) {
    const std::vector<uint8_t> data = ReadBytes(MediaPath("tl_32000_s_crc0.mp2"));
    const std::vector<size_t> frames = FrameOffsets(data);
    ASSERT_GE(frames.size(), 8u);
    Handle running, fresh;
    size_t at = 0;
    // Five frames fill the synthesis history, so the sixth depends on what came before it.
    for (int i = 0; i < 5; ++i)
        at += size_t(DecodeOne(running, data.data() + at, data.size() - at).consumed);
    ASSERT_EQ(at, frames[5]);
    const Call continued = DecodeOne(running, data.data() + at, data.size() - at);

    const DecodedStream whole = DecodeAll(data);
    ReInitAudioDecoder(running);
    const Call restarted = DecodeOne(running, data.data() + at, data.size() - at);
    const Call first = DecodeOne(fresh, data.data() + at, data.size() - at);
    EXPECT_EQ(restarted.pcm, first.pcm);
    // Without this difference the equality above would prove nothing, because the frame would
    // sound the same with or without history.
    EXPECT_NE(restarted.pcm, continued.pcm);
    // The whole buffer is compared, which relies on a stereo frame of 2304 samples filling it.
    EXPECT_TRUE(
        std::equal(continued.pcm.begin(), continued.pcm.end(), whole.pcm.begin() + 5 * 2304));
}

TEST(SoundcoreHandles, HandlesDecodeOnSeveralThreadsAtOnce) {
    const std::vector<uint8_t> data = ReadBytes(MediaPath("tl_44100_d_crc1.mp2"));
    const std::vector<int16_t> expected = DecodeAll(data).pcm;
    // The vector gets its final size before any thread starts, so the references stay valid and
    // each thread writes only its own element.
    std::vector<std::vector<int16_t>> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results) threads.emplace_back([&] { result = DecodeAll(data).pcm; });
    for (auto& t : threads) t.join();
    for (const auto& result : results) EXPECT_EQ(result, expected);
}

// Closing a handle while another thread decodes with it ends that thread's
// decoding with "no frame"; the decoder is freed only after the call returns.
TEST(SoundcoreHandles, CloseWhileAnotherThreadDecodes) {
    const std::vector<uint8_t> data = ReadBytes(MediaPath("tl_48000_s_crc0.mp2"));
    ASSERT_FALSE(data.empty());
    // The delay grows from 0 to 3800 microseconds over the rounds, so the close lands at different
    // points of the decoding.
    for (int round = 0; round < 20; ++round) {
        const LONG h = CreateAudioDecoder();
        ASSERT_GT(h, 0);
        // Fifty passes keep the thread busy while the handle is closed; a pass without a frame
        // means the handle is gone and ends the loop.
        std::thread decoder([&] {
            for (int pass = 0; pass < 50; ++pass)
                if (DecodeAll(h, data).frames == 0) break;
        });
        std::this_thread::sleep_for(std::chrono::microseconds(200 * round));
        CloseAudioDecoder(h);
        decoder.join();
        LONG samples = -1, used = -1;
        SHORT pcm[SOUNDCORE_MAX_FRAME_SAMPLES];
        // After the close the number is unknown again: the call returns 0 and leaves the consumed
        // count at -1.
        EXPECT_EQ(DecodeOneFrame(h, data.data(), LONG(data.size()), pcm, &samples, &used), 0);
        EXPECT_EQ(used, -1);
    }
}

}  // namespace
}  // namespace soundcore_test
