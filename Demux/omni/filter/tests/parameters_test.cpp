// IOmnidemux codes, pins by number, IMpeg2Demultiplexer and the URL switch.
#include "omni_graph.h"
#include "testsupport/media.h"

namespace omnitest {
namespace {

using Parameters = OmniGraphTest;

// No file is loaded here, so the answers show how each code treats its argument and a missing
// input.
TEST_F(Parameters, CodesTable) {
    IOmnidemux* od = testsupport::QueryAs<IOmnidemux>(splitter, IID_IOmnidemux);
    ASSERT_NE(nullptr, od);
    int value = 1;
    for (int code = 1; code <= 19; ++code) {
        SCOPED_TRACE(code);
        // A null URL is a valid request to close the input, so this code is left out of the null
        // check and tried further down.
        if (code != OD_SET_URL) {
            EXPECT_EQ(E_POINTER, od->SetParameter(code, nullptr));
        }
    }
    // These codes answered E_POINTER to null above and E_NOTIMPL to a good pointer here: the
    // pointer is checked before the code is turned down.
    for (int code : {3, 5, 19}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(E_NOTIMPL, od->SetParameter(code, &value));
    }
    for (int code : {1, 2, 7, 9, 13, 14, 18}) EXPECT_EQ(S_OK, od->SetParameter(code, &value));
    char addr[] = "127.0.0.1";
    EXPECT_EQ(S_OK, od->SetParameter(OD_SET_LOCAL_ADDR, addr));
    int cutoff[2] = {1000, 500};
    EXPECT_EQ(S_OK, od->SetParameter(OD_SET_CUTOFF, cutoff));
    // Without an input: a switch has nothing to switch, a reset nothing to
    // reopen (and says S_OK all the same).
    demux::ProgramSwitchRequest request{202, 202, -1, -1, -1};
    // The request is not null; E_POINTER here stands for the input that is missing.
    EXPECT_EQ(E_POINTER, od->SetParameter(OD_SWITCH_PROGRAM, &request));
    EXPECT_EQ(S_OK, od->SetParameter(OD_RESET_ENGINE, &value));
    // Null closes an input that is not there: nothing to do.
    EXPECT_EQ(S_OK, od->SetParameter(OD_SET_URL, nullptr));
    void* out = nullptr;
    EXPECT_EQ(E_POINTER, od->GetParameter(OD_PROGRAM_INFO, nullptr));
    // A valid `out` still gets E_POINTER, again because there is no input to describe. The line
    // before gets the same code for its null argument.
    EXPECT_EQ(E_POINTER, od->GetParameter(OD_PROGRAM_INFO, &out));
    EXPECT_EQ(E_POINTER, od->GetParameter(OD_STREAM_INFO, &out));
    EXPECT_EQ(E_NOTIMPL, od->GetParameter(OD_SET_LIVE, &out));
    od->Release();
}

TEST_F(Parameters, PinsByNumberAndFile) {
    RAVO_MEDIA_OR_SKIP(path, "omni", "clip.mp4");
    IFileSourceFilter* source =
        testsupport::QueryAs<IFileSourceFilter>(splitter, IID_IFileSourceFilter);
    ASSERT_NE(nullptr, source);
    EXPECT_EQ(E_POINTER, source->Load(nullptr, nullptr));
    // Starts as a non-null marker, so the null seen below proves that GetCurFile wrote to it.
    // Before the first load it succeeds with no name.
    LPOLESTR name = reinterpret_cast<LPOLESTR>(1);
    EXPECT_EQ(E_POINTER, source->GetCurFile(nullptr, nullptr));
    EXPECT_EQ(S_OK, source->GetCurFile(&name, nullptr));
    EXPECT_EQ(nullptr, name);
    ASSERT_EQ(S_OK, Load(path));
    AM_MEDIA_TYPE mt{};
    ASSERT_EQ(S_OK, source->GetCurFile(&name, &mt));
    EXPECT_EQ(Wide(path), std::u16string(name));
    EXPECT_EQ(MEDIATYPE_Stream, mt.majortype);
    // The name and the format block were allocated for the caller, who has to free both.
    CoTaskMemFree(name);
    FreeMediaType(mt);
    source->Release();
    EXPECT_EQ(2, omni->GetPinCount());
    // With two pins the valid numbers are 0 and 1; -1 and 2 lie just outside.
    EXPECT_EQ(nullptr, omni->GetPin(-1));
    EXPECT_EQ(nullptr, omni->GetPin(2));
    EXPECT_NE(nullptr, omni->GetPin(1));
    // The pins answer seeking, with the file's duration.
    IMediaSeeking* seeking = Seeking(u"Audio");
    ASSERT_NE(nullptr, seeking);
    LONGLONG duration = 0;
    EXPECT_EQ(S_OK, seeking->GetDuration(&duration));
    // 20000000 units of 100 ns are 2 s, and the tolerance is 0.1 s.
    EXPECT_NEAR(20000000, duration, 1000000);
    seeking->Release();
    // A second load replaces the first input and its pins.
    ASSERT_EQ(S_OK, Load(path));
    // Two and not four: the pins of the first load are gone.
    EXPECT_EQ(2, omni->GetPinCount());
}

// Here the caller makes the pins itself, by media type and name, with no file loaded.
TEST_F(Parameters, Mpeg2DemultiplexerPins) {
    IMpeg2Demultiplexer* demux =
        testsupport::QueryAs<IMpeg2Demultiplexer>(splitter, IID_IMpeg2Demultiplexer);
    ASSERT_NE(nullptr, demux);
    CMediaType video(&MEDIATYPE_Video);
    // The format block belongs to `video`, so `vih` is good only while that type keeps its buffer.
    auto* vih =
        reinterpret_cast<VIDEOINFOHEADER2*>(video.AllocFormatBuffer(sizeof(VIDEOINFOHEADER2)));
    *vih = {};
    vih->bmiHeader.biWidth = 1920;
    vih->bmiHeader.biHeight = 1080;
    video.SetFormatType(&FORMAT_VideoInfo2);
    CMediaType audio(&MEDIATYPE_Audio);
    // Writable arrays, because the interface takes names as non-const pointers.
    WCHAR videoName[] = u"V1", audioName[] = u"A1", none[] = u"nope";
    IPin* pin = nullptr;
    EXPECT_EQ(E_POINTER, demux->CreateOutputPin(nullptr, videoName, &pin));
    EXPECT_EQ(E_POINTER, demux->CreateOutputPin(&video, nullptr, &pin));
    EXPECT_EQ(E_POINTER, demux->CreateOutputPin(&video, videoName, nullptr));
    ASSERT_EQ(S_OK, demux->CreateOutputPin(&video, videoName, &pin));
    // Static casts are not checked at run time: pin 0 has to be a COmniOutputPin for this to hold.
    auto* made = static_cast<COmniOutputPin*>(
        static_cast<demux::packet::COutputPin*>(static_cast<CBaseOutputPin*>(omni->GetPin(0))));
    // The product is 2073600, above the 819200 that comes back.
    EXPECT_EQ(819200, made->BufferSize());  // 1920 x 1080 capped
    EXPECT_EQ(100, made->BufferCount());
    pin->Release();
    // A name already in use is refused and adds no pin, so the audio pin made next becomes number
    // 1.
    EXPECT_EQ(static_cast<HRESULT>(0x8004022D), demux->CreateOutputPin(&video, videoName, &pin));
    ASSERT_EQ(S_OK, demux->CreateOutputPin(&audio, audioName, &pin));
    pin->Release();
    EXPECT_EQ(204800, static_cast<COmniOutputPin*>(omni->GetPin(1))->BufferSize());
    EXPECT_EQ(E_NOTIMPL, demux->SetOutputPinMediaType(videoName, &video));
    EXPECT_EQ(E_POINTER, demux->DeleteOutputPin(nullptr));
    // Deleting an unknown name succeeds and removes nothing. The count of 1 below is the two pins
    // less the video pin.
    EXPECT_EQ(S_OK, demux->DeleteOutputPin(none));
    EXPECT_EQ(S_OK, demux->DeleteOutputPin(videoName));
    EXPECT_EQ(1, omni->GetPinCount());
    // While paused the set of pins is fixed: both calls fail, even for the audio pin that exists.
    ASSERT_EQ(S_OK, splitter->Pause());
    EXPECT_EQ(E_FAIL, demux->CreateOutputPin(&video, videoName, &pin));
    EXPECT_EQ(E_FAIL, demux->DeleteOutputPin(audioName));
    ASSERT_EQ(S_OK, splitter->Stop());
    demux->Release();
}

// URL-switch mode keeps the pins while the input changes; a changed type
// is asked of the downstream pin and carried by the next sample.
TEST_F(Parameters, UrlSwitchKeepsPins) {
    RAVO_MEDIA_OR_SKIP(mp4, "omni", "clip.mp4");
    RAVO_MEDIA_OR_SKIP(mkv, "omni", "clip_vorbis.mkv");
    IOmnidemux* od = testsupport::QueryAs<IOmnidemux>(splitter, IID_IOmnidemux);
    ASSERT_NE(nullptr, od);
    int on = 1;
    // The mode is switched on before the first input is opened, so it covers both loads.
    ASSERT_EQ(S_OK, od->SetParameter(OD_SET_URL_SWITCH, &on));
    std::string first = mp4, second = mkv;
    ASSERT_EQ(S_OK, od->SetParameter(OD_SET_URL, first.data()));
    ASSERT_EQ(2, omni->GetPinCount());
    // Kept to compare addresses later: an equal count alone would not show that the pin object
    // itself survived.
    CBasePin* videoPin = omni->GetPin(0);
    // The sinks connect with the first file's types, which is why the second file's type has to
    // travel with a sample.
    RenderOutputs();
    ASSERT_EQ(S_OK, od->SetParameter(OD_SET_URL, nullptr));
    ASSERT_EQ(S_OK, od->SetParameter(OD_SET_URL, second.data()));
    ASSERT_EQ(2, omni->GetPinCount());
    EXPECT_EQ(videoPin, omni->GetPin(0));
    // The graph first runs after the switch, so sample 0 comes from the Matroska file.
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_TRUE(Sink(u"Video")->WaitForSamples(1));
    const auto r = Sink(u"Video")->Record();
    EXPECT_TRUE(r.samples[0].typeChanged);  // avc1 in MP4, AVC1 in Matroska
    EXPECT_TRUE(r.samples[0].discontinuity);
    od->Release();
}

}  // namespace
}  // namespace omnitest
