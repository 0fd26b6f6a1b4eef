// The video decoder fed by hand with a bare MPEG-2 stream cut at any byte,
// as disc sources cut it: the pictures equal ffmpeg's, and a new type on a
// sample first lets out the pictures the codec still holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "baseclasses/mtype.h"
#include "test_media.h"
#include "testsupport/media_compare.h"
#include "testsupport/recording_sink.h"
#include "testsupport/sample_feeder.h"
#include "video_decoder.h"

namespace {

using outside_test::MediaPath;
using testsupport::FeedSample;
using testsupport::RecordingSink;
using testsupport::SampleFeeder;

constexpr LONG kWidth = 320, kHeight = 240;  // the clip's size
constexpr LONG kLargestPiece = 1 << 20;

CMediaType Mpeg2Type() {
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Video);
    mt.SetSubtype(&MEDIASUBTYPE_MPEG2_VIDEO);
    mt.SetFormatType(&FORMAT_MPEG2Video);
    auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(mt.AllocFormatBuffer(sizeof(MPEG2VIDEOINFO)));
    std::memset(info, 0, sizeof *info);
    info->hdr.AvgTimePerFrame = 400000;
    info->hdr.dwPictAspectRatioX = 4;
    info->hdr.dwPictAspectRatioY = 3;
    info->hdr.bmiHeader.biSize = 40;
    info->hdr.bmiHeader.biWidth = kWidth;
    info->hdr.bmiHeader.biHeight = kHeight;
    info->hdr.bmiHeader.biPlanes = 1;
    return mt;
}

// Feeder -> Velquin Video Decoder -> sink, paused without a graph.
class PieceChain {
public:
    explicit PieceChain(const CMediaType& type) {
        HRESULT hr = S_OK;
        auto* filter = static_cast<outside_decoders::CVideoDecoderFilter*>(
            outside_decoders::CreateDecoder<outside_decoders::CVideoDecoderFilter,
                                            &CLSID_VelquinVideoDecoder>(nullptr, &hr));
        feeder_ = SampleFeeder::Create(type, kLargestPiece);
        sink_ = RecordingSink::Create();
        if (!filter) return;
        filter->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&decoder_));
        in_ = filter->GetPin(0);  // the transform's input, then its output
        out_ = filter->GetPin(1);
        if (!decoder_ || !in_ || !out_) return;
        connected_ = SUCCEEDED(feeder_->Output()->Connect(in_, nullptr)) &&
                     SUCCEEDED(out_->Connect(sink_->Input(), nullptr));
        if (connected_) {
            sink_->Pause();
            decoder_->Pause();
            feeder_->Pause();
        }
    }
    ~PieceChain() {
        feeder_->Stop();
        if (decoder_) decoder_->Stop();
        sink_->Stop();
        for (IPin* pin :
             {static_cast<IPin*>(in_), static_cast<IPin*>(out_), feeder_->Output(), sink_->Input()})
            if (pin) pin->Disconnect();
        if (decoder_) decoder_->Release();
        feeder_->Release();
        sink_->Release();
    }

    bool connected() const { return connected_; }
    // The stream in pieces of the size given (0: whole), timed at its start
    // only, the first piece carrying the type when one is given.
    void Feed(const std::vector<uint8_t>& bytes, size_t piece, REFERENCE_TIME start,
              const CMediaType* type) {
        for (size_t at = 0; at < bytes.size();) {
            const size_t n = piece ? std::min(piece, bytes.size() - at) : bytes.size();
            FeedSample s;
            s.data = bytes.data() + at;
            s.bytes = static_cast<LONG>(n);
            s.timed = at == 0;
            s.start = start;
            s.stop = start + 1;
            s.type = at == 0 ? type : nullptr;
            ASSERT_EQ(S_OK, feeder_->Push(s)) << "at byte " << at;
            at += n;
        }
    }
    std::vector<std::string> EndAndShown() {
        EXPECT_EQ(S_OK, in_->EndOfStream());
        std::vector<std::string> md5s;
        for (const auto& s : sink_->Record().samples) md5s.push_back(s.md5);
        return md5s;
    }

private:
    IBaseFilter* decoder_ = nullptr;
    SampleFeeder* feeder_ = nullptr;
    RecordingSink* sink_ = nullptr;
    CBasePin* in_ = nullptr;  // the decoder's, not referenced
    CBasePin* out_ = nullptr;
    bool connected_ = false;
};

TEST(StreamPieces, MpegVideoCutAnywhereAndRetypedShowsFfmpegsPictures) {
    const std::vector<uint8_t> clip = outside_test::ReadBytes(MediaPath("clip.m2v"));
    const std::vector<std::string> once =
        testsupport::FrameChecksums(outside_test::ReadText(MediaPath("clip.m2v.framemd5")));
    ASSERT_FALSE(clip.empty());
    ASSERT_GT(once.size(), 10u);
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    const CMediaType type = Mpeg2Type();
    // Whole, a transport packet's payload, an odd size across pictures.
    for (size_t piece : {size_t{0}, size_t{184}, size_t{3001}}) {
        SCOPED_TRACE(piece);
        PieceChain chain(type);
        ASSERT_TRUE(chain.connected());
        chain.Feed(clip, piece, 0, nullptr);
        // The same stream again behind a type change: the codec is reopened.
        chain.Feed(clip, piece, 20000000, &type);
        EXPECT_EQ(twice, chain.EndAndShown());
    }
}

}  // namespace
