// Splitter and decoders wired by hand between the test reader and recording
// sinks: what reaches the sinks is what ffmpeg decodes, seeks land on
// ffmpeg's accurate frame, damaged files end, and a blocked read ends on Stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include "audio_decoder.h"
#include "outside_splitters/splitter_interfaces.h"
#include "subtitle_api/bitmap_interfaces.h"
#include "subtitle_api/media_types.h"
#include "subpic/subpic_decoder.h"
#include "av_splitter.h"
#include "subtitle_bitmap.h"
#include "test_media.h"
#include "testsupport/fault_reader.h"
#include "testsupport/recording_graph.h"
#include "testsupport/recording_sink.h"
#include "testsupport/render_file_test.h"
#include "video_decoder.h"

namespace {

using outside_test::MediaPath;
using testsupport::FaultReaderFilter;
using testsupport::RecordingSink;

using outside_test::ReadText;
std::vector<std::string> FrameMd5s(const std::string& text) {
    return testsupport::FrameChecksums(text);
}

// Asks the object's own inner interface, so the answer does not depend on an outer object. The
// caller owns the reference returned; a null object or a missing interface gives null.
IBaseFilter* AsFilter(CUnknown* object) {
    IBaseFilter* f = nullptr;
    if (object) object->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&f));
    return f;
}

// Counts only pins of the wanted direction: with pins in, out, out, output index 1 is the third
// pin. The caller must release the pin found, and null means there are not that many, which
// AddDecoders uses to end its loop.
IPin* PinAt(IBaseFilter* filter, PIN_DIRECTION dir, int index) {
    IEnumPins* pins = nullptr;
    filter->EnumPins(&pins);
    IPin* pin = nullptr;
    IPin* found = nullptr;
    int seen = 0;
    while (!found && pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION d;
        pin->QueryDirection(&d);
        // The count goes up only when the direction matches, because the second test is not
        // reached otherwise.
        if (d == dir && seen++ == index)
            found = pin;
        else
            pin->Release();
    }
    pins->Release();
    return found;
}

// A null result means the decoder could not be created or has no filter interface; otherwise the
// caller owns one reference.
IBaseFilter* NewDecoder(bool video) {
    HRESULT hr = S_OK;
    using outside_decoders::CreateDecoder;
    return AsFilter(
        video ? CreateDecoder<outside_decoders::CVideoDecoderFilter, &CLSID_VelquinVideoDecoder>(
                    nullptr, &hr)
              : CreateDecoder<outside_decoders::CAudioDecoderFilter, &CLSID_VelquinAudioDecoder>(
                    nullptr, &hr));
}

// Breaks every connection of a filter, both ends, as removing it from a
// graph would; connected pins hold their peers' filters.
void DisconnectAll(IBaseFilter* filter) {
    if (!filter) return;
    IEnumPins* pins = nullptr;
    if (FAILED(filter->EnumPins(&pins)) || !pins) return;
    IPin* pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        IPin* peer = nullptr;
        if (SUCCEEDED(pin->ConnectedTo(&peer)) && peer) {
            // Disconnecting one pin does not clear the other, so each end is told separately. The
            // peer goes first, while this pin still holds its connection.
            peer->Disconnect();
            peer->Release();
        }
        pin->Disconnect();
        pin->Release();
    }
    pins->Release();
}

// ConnectedTo hands out a reference even when only the answer matters, so it is released before
// returning.
bool Connected(IPin* pin) {
    IPin* peer = nullptr;
    if (FAILED(pin->ConnectedTo(&peer)) || !peer) return false;
    peer->Release();
    return true;
}

// Reader -> splitter -> one decoder and one sink per stream the decoders take.
class Chain {
public:
    // A failed ASSERT leaves the test body early, so the cleanup has to hang on the destructor.
    ~Chain() { Teardown(); }

    HRESULT Build(const std::string& file, REFCLSID splitter, bool keepBytes) {
        return Build(FaultReaderFilter::FromFile(MediaPath(file)), splitter, keepBytes);
    }

    // The chain takes over the caller's reference to the reader and releases it in Teardown, also
    // when building fails part way. A null reader, as from a file that could not be opened, is
    // reported as E_FAIL.
    HRESULT Build(FaultReaderFilter* reader, REFCLSID splitter, bool keepBytes) {
        reader_ = reader;
        if (!reader_) return E_FAIL;
        HRESULT hr = S_OK;
        splitter_ = AsFilter(outside_splitters::CAvSplitterFilter::CreateInstance(
            outside_splitters::FindSplitterKind(splitter), nullptr, &hr));
        if (!splitter_) return E_FAIL;
        IPin* in = PinAt(splitter_, PINDIR_INPUT, 0);
        // The splitter's output pins are looked up only after this connection, in AddDecoders.
        hr = reader_->Output()->Connect(in, nullptr);
        in->Release();
        if (FAILED(hr)) return hr;
        return AddDecoders(keepBytes);
    }

    // The H.265 source: it loads the file itself.
    HRESULT BuildSource(const std::string& file) {
        // There is no reader filter here, so reader_ stays null and Pause, Stop and Teardown skip
        // it. Reader must not be used on a chain built this way.
        HRESULT hr = S_OK;
        splitter_ = AsFilter(outside_splitters::CAvSplitterFilter::CreateInstance(
            outside_splitters::FindSplitterKind(CLSID_H265SourceFilter), nullptr, &hr));
        if (!splitter_) return E_FAIL;
        IFileSourceFilter* load = nullptr;
        hr = splitter_->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&load));
        if (FAILED(hr)) return hr;
        const std::string path = MediaPath(file);
        // Each byte of the path becomes one UTF-16 unit, which is the same text for ASCII paths.
        hr = load->Load(std::u16string(path.begin(), path.end()).c_str(), nullptr);
        load->Release();
        return FAILED(hr) ? hr : AddDecoders(false);
    }

    // Walks the output pins by index until there are no more. The first media type a pin offers
    // decides its branch: subtitles go straight to a sink, video gets the video decoder, and
    // everything else gets the audio decoder. The result is S_OK as soon as one video or audio
    // path is complete; a subtitle path alone does not count.
    HRESULT AddDecoders(bool keepBytes) {
        for (int i = 0;; ++i) {
            IPin* out = PinAt(splitter_, PINDIR_OUTPUT, i);
            if (!out) break;
            IEnumMediaTypes* types = nullptr;
            out->EnumMediaTypes(&types);
            AM_MEDIA_TYPE* first = nullptr;
            types->Next(1, &first, nullptr);
            types->Release();
            const bool video = first && first->majortype == MEDIATYPE_Video;
            const bool subtitle = first && (first->majortype == MEDIATYPE_InternalSubtitle ||
                                            first->majortype == MEDIATYPE_DvdSubpicture);
            if (first) DeleteMediaType(first);
            if (subtitle) {
                // Straight into a sink: the bytes are what a subtitle decoder gets.
                testsupport::SinkOptions options;
                options.keepBytes = true;
                RecordingSink* sink = RecordingSink::Create(options);
                if (SUCCEEDED(out->Connect(sink->Input(), nullptr))) subtitleSinks_.push_back(sink);
                // The sink is kept for cleanup even if it did not connect; only connected ones are
                // listed in subtitleSinks_.
                sinks_.push_back(sink);
                out->Release();
                continue;
            }
            IBaseFilter* decoder = NewDecoder(video);
            testsupport::SinkOptions options;
            // Decoded pictures are compared by checksum, so their bytes are not kept even when the
            // caller asks for bytes.
            options.keepBytes = keepBytes && !video;
            RecordingSink* sink = RecordingSink::Create(options);
            IPin* decIn = PinAt(decoder, PINDIR_INPUT, 0);
            IPin* decOut = PinAt(decoder, PINDIR_OUTPUT, 0);
            HRESULT a = out->Connect(decIn, nullptr);
            // The decoder's output is tried only after its input is connected; a failure on the
            // input is carried over as the result of both.
            HRESULT b = SUCCEEDED(a) ? decOut->Connect(sink->Input(), nullptr) : a;
            decIn->Release();
            decOut->Release();
            // The first video pin is held with a reference of its own, because SetPositions seeks
            // through it after the local one is released.
            if (video && !videoPin_) {
                videoPin_ = out;
                videoPin_->AddRef();
            }
            out->Release();
            decoders_.push_back(decoder);
            sinks_.push_back(sink);
            // Only a complete path sets the shortcut. With several tracks of one kind, the last
            // one connected is the one the tests see.
            if (SUCCEEDED(b)) (video ? videoSink_ : audioSink_) = sink;
        }
        return videoSink_ || audioSink_ ? S_OK : E_FAIL;
    }

    // Filters start from the sinks upwards, so each receiver is ready before the filter that feeds
    // it begins to deliver.
    void Pause() {
        for (RecordingSink* s : sinks_) s->Pause();
        for (IBaseFilter* d : decoders_) d->Pause();
        splitter_->Pause();
        if (reader_) reader_->Pause();
    }
    // Uses the same sink-first order as Pause. It is called again by Teardown, so it must work on
    // a chain that is already stopped or only partly built.
    void Stop() {
        for (RecordingSink* s : sinks_) s->Stop();
        for (IBaseFilter* d : decoders_) d->Stop();
        if (splitter_) splitter_->Stop();
        if (reader_) reader_->Stop();
    }
    // Sinks without a connection would never see an end and are passed over. The limit applies to
    // each sink in turn, so the whole wait can be longer than limitMs.
    bool WaitAllEnded(int limitMs = 20000) {
        for (RecordingSink* s : sinks_)
            if (Connected(s->Input()) && !s->WaitForEndOfStream(1, limitMs)) return false;
        return true;
    }
    HRESULT Seek(REFERENCE_TIME t) { return SetPositions(&t, nullptr); }
    HRESULT SetStop(REFERENCE_TIME t) { return SetPositions(nullptr, &t); }
    // A null pointer leaves that position unchanged, which lets Seek move only the start and
    // SetStop only the end. It needs a video pin, so chains with sound alone cannot use it.
    HRESULT SetPositions(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
        IMediaSeeking* seeking = nullptr;
        HRESULT hr =
            videoPin_->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking));
        if (FAILED(hr)) return hr;
        hr = seeking->SetPositions(
            start, start ? AM_SEEKING_AbsolutePositioning : AM_SEEKING_NoPositioning, stop,
            stop ? AM_SEEKING_AbsolutePositioning : AM_SEEKING_NoPositioning);
        seeking->Release();
        return hr;
    }
    // Streaming is stopped first, then connections are broken, and only then are the filters
    // released, since connected pins keep each other's filters alive. Disconnecting the decoders
    // also frees their sinks; the pass over the splitter then covers the reader and the subtitle
    // sinks.
    void Teardown() {
        Stop();
        if (videoPin_) videoPin_->Release();  // goes with the splitter's input connection
        videoPin_ = nullptr;
        for (IBaseFilter* d : decoders_) DisconnectAll(d);
        DisconnectAll(splitter_);
        for (RecordingSink* s : sinks_) s->Release();
        for (IBaseFilter* d : decoders_) d->Release();
        sinks_.clear();
        decoders_.clear();
        if (splitter_) splitter_->Release();
        if (reader_) reader_->Release();
        splitter_ = nullptr;
        reader_ = nullptr;
    }

    // The pointers these accessors return are lent without a new reference and are good only while
    // the chain stands.
    FaultReaderFilter* Reader() { return reader_; }
    IBaseFilter* Splitter() { return splitter_; }
    IBaseFilter* Decoder(size_t i) { return decoders_[i]; }
    RecordingSink* VideoSink() { return videoSink_; }
    RecordingSink* AudioSink() { return audioSink_; }
    const std::vector<RecordingSink*>& SubtitleSinks() { return subtitleSinks_; }

private:
    FaultReaderFilter* reader_ = nullptr;
    IBaseFilter* splitter_ = nullptr;
    IPin* videoPin_ = nullptr;
    // Each entry of decoders_ and sinks_ holds one reference, given up in Teardown.
    std::vector<IBaseFilter*> decoders_;
    std::vector<RecordingSink*> sinks_;
    // These two and subtitleSinks_ point at sinks that sinks_ owns, so they are not released on
    // their own.
    RecordingSink* videoSink_ = nullptr;
    RecordingSink* audioSink_ = nullptr;
    std::vector<RecordingSink*> subtitleSinks_;
};

// Joins the sound of one segment in arrival order, which keeps what was delivered before a seek or
// switch apart from what came after.
std::vector<BYTE> SoundOf(const testsupport::SinkRecord& r, int segment) {
    std::vector<BYTE> out;
    for (const auto& s : r.samples)
        if (s.segment == segment) out.insert(out.end(), s.bytes.begin(), s.bytes.end());
    return out;
}

struct DecodeCase {
    const char* file;
    const GUID* splitter;
    // False for files with sound alone, which have no frame checksum list to compare with.
    bool video;
};

TEST(Chain, DecodedFramesAndSoundEqualFfmpegs) {
    const DecodeCase cases[] = {
        {"h264_aac.mp4", &CLSID_VelquinMP4Splitter, true},
        {"mpeg4_vorbis.mkv", &CLSID_VelquinMatroskaSplitter, true},
        {"tone.mp3", &CLSID_WindowsMpeg1Splitter, false},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.file);
        Chain chain;
        // Bytes are kept because the sound is compared in full below.
        ASSERT_EQ(S_OK, chain.Build(c.file, *c.splitter, true));
        chain.Pause();
        ASSERT_TRUE(chain.WaitAllEnded());
        if (c.video) {
            const auto expected = FrameMd5s(ReadText(MediaPath(std::string(c.file) + ".framemd5")));
            const auto record = chain.VideoSink()->Record();
            std::vector<std::string> got;
            // The whole list is compared, so a missing, extra or misplaced picture fails as well
            // as a wrong one.
            for (const auto& s : record.samples) got.push_back(s.md5);
            EXPECT_EQ(expected, got);
        }
        const auto sound = SoundOf(chain.AudioSink()->Record(), 0);
        const auto expected = outside_test::ReadBytes(MediaPath(std::string(c.file) + ".s16"));
        // The sizes are checked on their own first, so a failure shows how much sound is missing
        // or extra before the bytes are compared.
        EXPECT_EQ(expected.size(), sound.size());
        EXPECT_TRUE(std::vector<BYTE>(expected.begin(), expected.end()) == sound);
    }
}

// Raw H.265 has no times: each picture gets its place in showing order
// (B pictures come after the pictures they precede on screen).
TEST(Chain, RawH265PicturesComeInShowingOrderWithTheirTimes) {
    Chain chain;
    ASSERT_EQ(S_OK, chain.BuildSource("gop.hevc"));
    chain.Pause();
    ASSERT_TRUE(chain.WaitAllEnded());
    const auto expected = FrameMd5s(ReadText(MediaPath("gop.hevc.framemd5")));
    const auto record = chain.VideoSink()->Record();
    // The counts must match before the loop, which indexes both lists together.
    ASSERT_EQ(expected.size(), record.samples.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i], record.samples[i].md5);
        // 400000 units are 40 ms, one picture at 25 a second, so picture 3 must start at 1200000.
        EXPECT_EQ(static_cast<REFERENCE_TIME>(i) * 400000, record.samples[i].start);
    }
}

// ffmpeg's accurate seek: the first picture it shows from time t (made by
// the media script).
std::string FfmpegFrameAt(const std::string& file, double t) {
    // Two decimals are part of the file name: gop.hevc at 1.3 is read from
    // gop.hevc.ss1.30.framemd5.
    char name[64];
    std::snprintf(name, sizeof name, ".ss%.2f.framemd5", t);
    const auto md5s = FrameMd5s(ReadText(MediaPath(file + name)));
    // An empty string stands for a list without frames, and no delivered picture's checksum equals
    // it.
    return md5s.empty() ? std::string() : md5s.front();
}

// Null when the filter does not offer the interface, which the parameter test relies on for
// IContainerParam. A pointer that is not null must be released by the caller.
template <class I>
I* QueryFilter(IBaseFilter* filter, REFIID iid) {
    I* out = nullptr;
    filter->QueryInterface(iid, reinterpret_cast<void**>(&out));
    return out;
}

TEST(Chain, ParameterAndTimeInterfacesAnswerTheirCodes) {
    struct Case {
        const char* file;
        const GUID* splitter;
        bool containerParam;
        LONGLONG durationMs;
    } const cases[] = {
        {"h264_aac.mp4", &CLSID_VelquinMP4Splitter, false, 2000},
        {"mpeg4_vorbis.mkv", &CLSID_VelquinMatroskaSplitter, true, 2003},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Chain chain;
        ASSERT_EQ(S_OK, chain.Build(c.file, *c.splitter, false));
        auto* param = QueryFilter<ISplitterParam>(chain.Splitter(), IID_ISplitterParam);
        auto* container = QueryFilter<IContainerParam>(chain.Splitter(), IID_IContainerParam);
        auto* time = QueryFilter<ISplitterTimeInfo>(chain.Splitter(), IID_ISplitterTimeInfo);
        ASSERT_NE(nullptr, param);
        ASSERT_NE(nullptr, time);
        // The interface has to be there for the Matroska class and absent for the MP4 class, so
        // container can be null from here on.
        EXPECT_EQ(c.containerParam, container != nullptr);

        // The program list: one program, a video and an audio track; the
        // same nodes every time, under either code.
        SplitterProgramInfo* list = nullptr;
        SplitterProgramInfo* again = nullptr;
        ASSERT_EQ(S_OK, param->Get(SPLITTER_PARAM_PROGRAM_LIST, &list));
        ASSERT_EQ(S_OK, param->Get(SPLITTER_PARAM_MP4_PROGRAM_LIST, &again));
        ASSERT_NE(nullptr, list);
        EXPECT_EQ(list, again);
        // Both nodes are asserted before use, because the switch request below takes its stream
        // ids from them.
        ASSERT_NE(nullptr, list->firstTrack);
        ASSERT_NE(nullptr, list->firstTrack->next);
        EXPECT_EQ(SPLITTER_TRACK_VIDEO, list->firstTrack->kind);
        EXPECT_EQ(SPLITTER_TRACK_AUDIO, list->firstTrack->next->kind);
        ProgramSwitchRequest request = {-1, 0, list->firstTrack->streamId,
                                        list->firstTrack->next->streamId, -2};
        EXPECT_EQ(S_OK, param->Set(SPLITTER_PARAM_SWITCH, &request));
        // The list holds a single program, so index 3 names none and the switch must be refused.
        request.programIndex = 3;
        EXPECT_EQ(E_INVALIDARG, param->Set(SPLITTER_PARAM_SWITCH, &request));
        if (container) {
            SplitterProgramInfo* viaContainer = nullptr;
            EXPECT_EQ(S_OK, container->Get(SPLITTER_PARAM_PROGRAM_LIST, &viaContainer));
            // The same node again, not a copy: both interfaces answer from one list.
            EXPECT_EQ(list, viaContainer);
            container->Release();
        }

        // Starting read at 0 makes the first check meaningful: the value 1 can only come from the
        // filter.
        INT32 live = 1, read = 0;
        EXPECT_EQ(S_OK, param->Set(SPLITTER_PARAM_LIVE, &live));
        EXPECT_EQ(S_OK, param->Get(SPLITTER_PARAM_LIVE, &read));
        EXPECT_EQ(1, read);
        live = 0;
        // The flag is now cleared through the other interface and read back through the first,
        // which shows that both work on one value.
        EXPECT_EQ(S_OK, time->Query(SPLITTER_TIME_LIVE, &live, nullptr));
        EXPECT_EQ(S_OK, param->Get(SPLITTER_PARAM_LIVE, &read));
        EXPECT_EQ(0, read);
        // An unknown code and a null value are told apart by their error codes.
        EXPECT_EQ(E_NOTIMPL, param->Set(99, &live));
        EXPECT_EQ(E_POINTER, param->Set(SPLITTER_PARAM_LIVE, nullptr));

        LONGLONG duration = 0;
        EXPECT_EQ(S_OK, time->Query(SPLITTER_TIME_DURATION, &duration, nullptr));
        // Durations are in milliseconds here, not in the 100 ns units used for seeking.
        EXPECT_EQ(c.durationMs, duration);
        // One variable serves both ways: it goes in as a count of bytes and comes back as
        // milliseconds. The full file size must give the full duration, and 0 bytes must give 0.
        LONGLONG bytes = static_cast<LONGLONG>(chain.Reader()->Bytes().Bytes().size());
        EXPECT_EQ(S_OK, time->Query(SPLITTER_TIME_BUFFERED, &bytes, nullptr));
        EXPECT_EQ(c.durationMs, bytes);
        bytes = 0;
        EXPECT_EQ(S_OK, time->Query(SPLITTER_TIME_BUFFERED, &bytes, nullptr));
        EXPECT_EQ(0, bytes);
        time->Release();
        param->Release();
    }
}

TEST(Chain, PausedSeeksShowFfmpegsAccurateFrame) {
    // At 25 pictures a second, 0.48 and 0.96 are pictures 12 and 24, 1.96 is picture 49, and 1.3
    // falls between pictures 32 and 33. Going from 1.3 to 1.2 makes one of the seeks run
    // backwards.
    struct Case {
        const char* file;
        const GUID* splitter;  // null: the H.265 source
        std::vector<double> times;
    } const cases[] = {
        // 0, a key frame (every 12th picture at 25 a second), mid-GOP, the last picture.
        {"h264_aac.mp4", &CLSID_VelquinMP4Splitter, {0.0, 0.96, 1.3, 1.2, 1.96}},
        {"mpeg4_vorbis.mkv", &CLSID_VelquinMatroskaSplitter, {0.0, 0.96, 1.3, 1.2, 1.96}},
        // Raw, open GOPs: a key picture, mid-GOP forward and back, the last.
        {"gop.hevc", nullptr, {0.48, 1.3, 0.6, 1.96, 0.0}},
    };
    for (const Case& c : cases) {
        const std::string file = c.file;
        SCOPED_TRACE(file);
        Chain chain;
        ASSERT_EQ(S_OK,
                  c.splitter ? chain.Build(file, *c.splitter, false) : chain.BuildSource(file));
        chain.Pause();
        // The opening segment must have delivered a picture before the first seek, so that every
        // later segment can be counted from 0.
        ASSERT_TRUE(chain.VideoSink()->WaitForSamples(1));
        int segment = 0;
        for (double t : c.times) {
            SCOPED_TRACE(t);
            // Adding 0.5 rounds to the nearest unit; a product that lands just below 13000000
            // would otherwise be cut to 12999999.
            ASSERT_EQ(S_OK, chain.Seek(static_cast<REFERENCE_TIME>(t * 10000000 + 0.5)));
            ++segment;
            // Waits for a picture of this seek's own segment. A plain sample count could be met by
            // pictures that were delivered before the seek.
            ASSERT_TRUE(chain.VideoSink()->WaitFor([segment](const testsupport::SinkRecord& r) {
                for (const auto& s : r.samples)
                    if (s.segment == segment) return true;
                return false;
            }));
            const auto record = chain.VideoSink()->Record();
            std::string first;
            // Only the first picture of the segment matters, since that is the one a paused player
            // shows.
            for (const auto& s : record.samples)
                if (s.segment == segment) {
                    first = s.md5;
                    // Sample times count from the segment's start, so a negative one would be a
                    // picture from before the time asked.
                    EXPECT_GE(s.start, 0);
                    break;
                }
            // Each seek must open exactly one segment: after the third seek there are four,
            // counting the opening one.
            ASSERT_EQ(segment + 1, static_cast<int>(record.segments.size()));
            EXPECT_EQ(static_cast<REFERENCE_TIME>(t * 10000000 + 0.5),
                      record.segments.back().start);
            EXPECT_EQ(FfmpegFrameAt(file, t), first);
        }
    }
}

// The tone of 16-bit sound's first channel, from its zero crossings.
double ToneOf(const std::vector<BYTE>& sound, int channels, int rate) {
    // A frame is one 16-bit sample for each channel, so two channels take 4 bytes a frame.
    const size_t frames = sound.size() / (2 * static_cast<size_t>(channels));
    // Too little sound gives 0, which falls outside the range the callers accept and so fails
    // their check.
    if (frames < 1000 || rate <= 0) return 0;
    int crossings = 0;
    int16_t last = 0;
    for (size_t f = 0; f < frames; ++f) {
        int16_t v;
        // Copied out rather than read through a cast pointer, because the byte buffer is not an
        // array of 16-bit values.
        std::memcpy(&v, &sound[f * 2 * static_cast<size_t>(channels)], 2);
        if ((v >= 0) != (last >= 0)) ++crossings;
        last = v;
    }
    // A tone crosses zero twice in each cycle: 880 crossings in 48000 frames at 48000 a second
    // give 440 Hz.
    return crossings / 2.0 / (static_cast<double>(frames) / rate);
}

// The wave format tag of a pin's connection (its subtype's first word).
DWORD ConnectionTag(IPin* pin) {
    // The media type received owns a format block, which is freed after the tag is taken. A pin
    // without a connection gives 0.
    AM_MEDIA_TYPE mt = {};
    if (FAILED(pin->ConnectionMediaType(&mt))) return 0;
    const DWORD tag = mt.subtype.Data1;
    FreeMediaType(mt);
    return tag;
}

// Two sound tracks (440 Hz AAC, 880 Hz MP3): the one sound pin carries the
// track a switch chooses, with its type; switched while streaming, every
// pin flushes and a new segment starts where the stream stood.
TEST(Chain, ASwitchDeliversTheChosenSoundTrack) {
    // Each container is tried with its own switch code, once before streaming starts and once
    // after the first track has played to its end.
    struct Case {
        const char* file;
        const GUID* splitter;
        DWORD code;
        bool streaming;  // switched after the first track was delivered
    } const cases[] = {
        {"two_tones.mkv", &CLSID_VelquinMatroskaSplitter, SPLITTER_PARAM_SWITCH, false},
        {"two_tones.mkv", &CLSID_VelquinMatroskaSplitter, SPLITTER_PARAM_SWITCH, true},
        {"two_tones.mp4", &CLSID_VelquinMP4Splitter, SPLITTER_PARAM_MP4_SWITCH, false},
        {"two_tones.mp4", &CLSID_VelquinMP4Splitter, SPLITTER_PARAM_MP4_SWITCH, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.streaming ? ", streaming" : ", stopped"));
        Chain chain;
        ASSERT_EQ(S_OK, chain.Build(c.file, *c.splitter, true));
        ASSERT_NE(nullptr, chain.AudioSink());
        IPin* audioPin = nullptr;
        // Goes through all output pins. The one named Audio keeps its reference in audioPin until
        // the end of the case; the others are released at once, as is the filter reference that
        // comes with each pin's info.
        for (int i = 0; IPin* pin = PinAt(chain.Splitter(), PINDIR_OUTPUT, i); ++i) {
            PIN_INFO info = {};
            pin->QueryPinInfo(&info);
            if (info.pFilter) info.pFilter->Release();
            // The second track must not get a pin of its own, since one pin serves both.
            EXPECT_NE(std::u16string(u"Audio 2"), std::u16string(info.achName));
            if (std::u16string(info.achName) == u"Audio" && !audioPin)
                audioPin = pin;
            else
                pin->Release();
        }
        ASSERT_NE(nullptr, audioPin);
        EXPECT_EQ(0x00FFu, ConnectionTag(audioPin));  // AAC

        auto* param = QueryFilter<ISplitterParam>(chain.Splitter(), IID_ISplitterParam);
        ASSERT_NE(nullptr, param);
        SplitterProgramInfo* list = nullptr;
        ASSERT_EQ(S_OK, param->Get(SPLITTER_PARAM_PROGRAM_LIST, &list));
        // These pointers lead into the filter's own list and are read again after the switch,
        // without asking for the list a second time.
        std::vector<SplitterTrackInfo*> audio;
        for (SplitterTrackInfo* t = list->firstTrack; t; t = t->next)
            if (t->kind == SPLITTER_TRACK_AUDIO) audio.push_back(t);
        ASSERT_EQ(2u, audio.size());
        EXPECT_EQ(1, audio[0]->selected);

        int segment = 0;
        if (c.streaming) {
            chain.Pause();
            // The first track is heard in full before the switch, so segment 0 holds nothing but
            // 440 Hz.
            ASSERT_TRUE(chain.WaitAllEnded());
            // The 3 percent margin allows 13.2 Hz either way, far less than the distance to the
            // other tone.
            EXPECT_NEAR(440, ToneOf(SoundOf(chain.AudioSink()->Record(), 0), 1, 48000), 440 * 0.03);
            segment = 1;
        }
        ProgramSwitchRequest request = {-1, 0, -1, audio[1]->streamId, -1};
        ASSERT_EQ(S_OK, param->Set(c.code, &request));
        // The flags change in the nodes fetched earlier, so a holder of the list sees the switch.
        EXPECT_EQ(0, audio[0]->selected);
        EXPECT_EQ(1, audio[1]->selected);
        if (!c.streaming) chain.Pause();
        // One end of stream is enough when the switch came first. After streaming, the first track
        // has already ended once, so a second end is awaited.
        ASSERT_TRUE(chain.AudioSink()->WaitFor(
            [segment](const testsupport::SinkRecord& r) { return r.endOfStreams > segment; }));
        const testsupport::SinkRecord record = chain.AudioSink()->Record();
        ASSERT_EQ(static_cast<size_t>(segment + 1), record.segments.size());
        // Zero is expected in the streaming case as well, although the first track had been
        // delivered to its end.
        EXPECT_EQ(0, record.segments.back().start);
        if (c.streaming) {
            // Exactly one flush, so one switch may not restart the pin twice.
            EXPECT_EQ(1, record.beginFlushes);
            // The video pin restarts along with the sound: it ends a second time and has two
            // segments, though its track did not change.
            ASSERT_TRUE(chain.VideoSink()->WaitForEndOfStream(2));
            EXPECT_EQ(2u, chain.VideoSink()->Record().segments.size());
        }
        EXPECT_NEAR(880, ToneOf(SoundOf(record, segment), 1, 48000), 880 * 0.03);
        // The pin that began with AAC now reports MP3, although the test itself never reconnected
        // it.
        EXPECT_EQ(static_cast<DWORD>(WAVE_FORMAT_MPEGLAYER3), ConnectionTag(audioPin));
        audioPin->Release();
        param->Release();
    }
}

// Text subtitle tracks (SubRip and ASS in Matroska, timed text in MP4) come
// out as the subtitle decoders take them: the picture's size in the format,
// one UTF-16 text per cue with its times, and a text track in the list.
TEST(Chain, TextSubtitlesComeWithTheirCueTimes) {
    // The number of tracks is the number of subtitle pins expected as well as the number of text
    // entries in the program list.
    struct Case {
        const char* file;
        const GUID* splitter;
        size_t tracks;
    } const cases[] = {
        {"subs.mkv", &CLSID_VelquinMatroskaSplitter, 2},
        {"subs.mp4", &CLSID_VelquinMP4Splitter, 1},
    };
    // Builds the expected bytes apart from the code under test: low byte first, then a terminating
    // zero of two bytes.
    auto utf16 = [](const std::u16string& text) {
        std::vector<BYTE> bytes;
        for (char16_t c : text) {
            bytes.push_back(static_cast<BYTE>(c & 0xFF));
            bytes.push_back(static_cast<BYTE>(c >> 8));
        }
        bytes.insert(bytes.end(), {0, 0});
        return bytes;
    };
    const std::vector<BYTE> cues[] = {utf16(u"First line\r\nsecond line"),
                                      utf16(u"Gr\u00FC\u00DFe \u2014 fin")};
    // Start and stop in 100 ns units: 0.2 to 0.7 seconds, then 1.0 to 1.5 seconds.
    const REFERENCE_TIME times[][2] = {{2000000, 7000000}, {10000000, 15000000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Chain chain;
        ASSERT_EQ(S_OK, chain.Build(c.file, *c.splitter, false));
        ASSERT_EQ(c.tracks, chain.SubtitleSinks().size());
        for (RecordingSink* sink : chain.SubtitleSinks()) {
            const CMediaType type = sink->ConnectedType();
            EXPECT_EQ(MEDIASUBTYPE_SubtitleText, *type.Subtype());
            ASSERT_EQ(FORMAT_VideoPlane, *type.FormatType());
            // The format block is 16 bytes, of which only the first two 32-bit values, width and
            // height, are checked.
            ASSERT_EQ(16u, type.FormatLength());
            INT32 plane[2] = {};
            std::memcpy(plane, type.Format(), sizeof plane);
            EXPECT_EQ(160, plane[0]);
            EXPECT_EQ(120, plane[1]);
        }
        SplitterProgramInfo* list = nullptr;
        auto* param = QueryFilter<ISplitterParam>(chain.Splitter(), IID_ISplitterParam);
        ASSERT_EQ(S_OK, param->Get(SPLITTER_PARAM_PROGRAM_LIST, &list));
        param->Release();
        size_t textTracks = 0;
        for (SplitterTrackInfo* t = list->firstTrack; t; t = t->next)
            textTracks += t->kind == SPLITTER_TRACK_TEXT;
        EXPECT_EQ(c.tracks, textTracks);

        chain.Pause();
        ASSERT_TRUE(chain.WaitAllEnded());
        // The bytes are there although Build was told not to keep them, because AddDecoders always
        // keeps them for subtitle sinks.
        for (RecordingSink* sink : chain.SubtitleSinks()) {
            const auto record = sink->Record();
            ASSERT_EQ(2u, record.samples.size());
            for (size_t i = 0; i < 2; ++i) {
                const auto& sample = record.samples[i];
                // In subs.mkv this runs for both tracks, so SubRip and ASS must give identical
                // samples for the same cues.
                EXPECT_TRUE(cues[i] == sample.bytes) << i;
                EXPECT_TRUE(sample.hasStart && sample.hasStop);
                EXPECT_EQ(times[i][0], sample.start);
                EXPECT_EQ(times[i][1], sample.stop);
            }
        }
    }
}

// Bitmap subtitle tracks come as the bitmap decoders take them: graphics
// display sets whole at their times, DVD units as 2048-byte packs that the
// sub-picture library puts together again and draws.
TEST(Chain, BitmapSubtitlesComeAsTheirDecodersTakeThem) {
    // ffprobe's packets: stream index, pts in ms, size.
    std::map<int, std::vector<std::pair<REFERENCE_TIME, size_t>>> packets;
    std::istringstream lines(ReadText(MediaPath("bitmaps.mkv.packets")));
    for (std::string line; std::getline(lines, line);) {
        int stream = 0;
        long long pts = 0;
        size_t size = 0;
        // A line that does not hold all three numbers is skipped. The pts goes from milliseconds
        // to 100 ns units, so 500 becomes 5000000.
        if (std::sscanf(line.c_str(), "%d,%lld,%zu", &stream, &pts, &size) == 3)
            packets[stream].push_back({pts * 10000, size});
    }
    ASSERT_EQ(2u, packets.size());
    Chain chain;
    ASSERT_EQ(S_OK, chain.Build("bitmaps.mkv", CLSID_VelquinMatroskaSplitter, false));
    ASSERT_EQ(2u, chain.SubtitleSinks().size());
    chain.Pause();
    ASSERT_TRUE(chain.WaitAllEnded());
    bool sawGraphics = false, sawDvd = false;
    for (RecordingSink* sink : chain.SubtitleSinks()) {
        const CMediaType type = sink->ConnectedType();
        const auto record = sink->Record();
        if (*type.Subtype() == MEDIASUBTYPE_PGSegments) {
            sawGraphics = true;
            EXPECT_EQ(MEDIATYPE_InternalSubtitle, *type.Type());
            // The map is sorted by stream index, so the graphics track must be the lower of the
            // two in the file and the DVD track the higher.
            const auto& want = packets.begin()->second;
            ASSERT_EQ(want.size(), record.samples.size());
            for (size_t i = 0; i < want.size(); ++i) {
                const auto& sample = record.samples[i];
                EXPECT_EQ(want[i].first, sample.start) << i;
                // Sizes must equal ffprobe's, which shows that a display set is neither split nor
                // joined. This is asserted before the first byte is read.
                ASSERT_EQ(want[i].second, sample.bytes.size()) << i;
                EXPECT_EQ(0x16, sample.bytes[0]) << "a display set starts with its composition";
            }
            continue;
        }
        sawDvd = true;
        ASSERT_EQ(MEDIATYPE_DvdSubpicture, *type.Type());
        EXPECT_EQ(MEDIASUBTYPE_DvdSubpicture, *type.Subtype());
        const auto& want = packets.rbegin()->second;
        SubPicContext* ctx = SubPicCreateDecoder();
        SubPicSetDecodeMode(ctx, 1);
        SubPicSetSourcePicRes(ctx, 160, 120);
        std::vector<uint32_t> canvas(160 * 120);
        // Counts units, not packs: only the first pack of a unit carries a time, so a sample with
        // a start marks a new unit.
        size_t units = 0;
        for (const auto& sample : record.samples) {
            ASSERT_EQ(outside_splitters::kDvdPackBytes, sample.bytes.size());
            int kind = 0;
            // Every pack goes to the decoder, the ones without a time too, since a long unit is
            // complete only with its later packs.
            ASSERT_EQ(SUBPIC_OK,
                      SubPicPutPack(sample.bytes.data(), ctx, 2048,
                                    sample.hasStart ? sample.start : kSubPicNoTime, &kind));
            if (!sample.hasStart) continue;
            // Checked before indexing, so one unit too many ends the test instead of reading past
            // the list.
            ASSERT_LT(units, want.size());
            EXPECT_EQ(want[units].first, sample.start);
            ++units;
        }
        EXPECT_EQ(want.size(), units);
        // The last unit, whole: drawn just after its time.
        SubPicOutput out;
        out.stride = 160 * 4;
        out.height = 120;
        out.canvas = reinterpret_cast<uint8_t*>(canvas.data());
        // 160 x 120 pixels of 4 bytes each make 76800 bytes, matching the stride of 640 over 120
        // rows.
        out.size = static_cast<uint32_t>(canvas.size() * 4);
        // One unit of 100 ns past the start, so the picture is already due.
        out.time = want.back().first + 1;
        ASSERT_EQ(SUBPIC_OK, SubPicGetDataWithBuffer(ctx, &out));
        EXPECT_LT(out.left, out.right);
        EXPECT_LT(out.top, out.bottom);
        // Counts pixels whose top byte is not zero; a blank canvas would give 0 and fail.
        EXPECT_GT(std::count_if(canvas.begin(), canvas.end(), [](uint32_t p) { return p >> 24; }),
                  0);
        SubPicDestroyDecoder(ctx);
    }
    // Two sinks of the same kind would pass the checks in the loop, so both kinds must have been
    // seen.
    EXPECT_TRUE(sawGraphics && sawDvd);
}

TEST(Chain, DamagedFilesEndOrFailWithoutHanging) {
    outside_test::QuietFfmpeg();
    const std::vector<BYTE> whole = outside_test::ReadBytes(MediaPath("h264_aac.mp4"));
    ASSERT_FALSE(whole.empty());
    // A fixed seed makes the damage the same on every run, so a failing round can be repeated.
    unsigned seed = 99;
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        std::vector<BYTE> bytes = whole;
        // Rounds 0 to 2 keep a quarter, a half and three quarters of the file. Rounds 3 to 7 keep
        // its length and flip bits at 30 picked places.
        if (round < 3) {
            bytes.resize(bytes.size() * static_cast<size_t>(round + 1) / 4);
        } else {
            for (int i = 0; i < 30; ++i) {
                // The seed runs on from round to round, so each round damages other places.
                // Unsigned arithmetic simply wraps.
                seed = seed * 1103515245u + 12345u;
                // The upper bits choose the byte and the lowest three choose the bit in it.
                bytes[(seed >> 8) % bytes.size()] ^= static_cast<BYTE>(1u << (seed % 8));
            }
        }
        Chain chain;
        // Refusing a damaged file is a valid outcome. Once the chain is built, though, every
        // connected sink must reach its end within the time limit.
        if (SUCCEEDED(
                chain.Build(FaultReaderFilter::Create(bytes), CLSID_VelquinMP4Splitter, false))) {
            chain.Pause();
            EXPECT_TRUE(chain.WaitAllEnded());
        }
    }
}

// A source that cannot read on, or a file cut short, ends every stream and
// tells the graph why; a whole file, or one cut past the stop position,
// ends its streams and tells nothing.
TEST(Chain, AReadFailureOrACutFileAbortsWithItsCode) {
    outside_test::QuietFfmpeg();
    constexpr HRESULT kLost = static_cast<HRESULT>(0x80072EFEu);  // the connection went
    // kCut and kCutPastTheStop damage the file in the same way; they differ in whether a stop
    // position is set before the missing part.
    enum class Damage { kNone, kReadsFail, kCut, kCutPastTheStop };
    struct Case {
        const char* file;
        const GUID* splitter;
        Damage damage;
        HRESULT code;  // S_OK: no abort
    } const cases[] = {
        {"front.mp4", &CLSID_VelquinMP4Splitter, Damage::kCutPastTheStop, S_OK},
        {"mpeg4_vorbis.mkv", &CLSID_VelquinMatroskaSplitter, Damage::kCutPastTheStop, S_OK},
        {"front.mp4", &CLSID_VelquinMP4Splitter, Damage::kNone, S_OK},
        {"mpeg4_vorbis.mkv", &CLSID_VelquinMatroskaSplitter, Damage::kNone, S_OK},
        {"front.mp4", &CLSID_VelquinMP4Splitter, Damage::kReadsFail, kLost},
        {"mpeg4_vorbis.mkv", &CLSID_VelquinMatroskaSplitter, Damage::kReadsFail, kLost},
        {"front.mp4", &CLSID_VelquinMP4Splitter, Damage::kCut, VFW_E_FILE_TOO_SHORT},
        {"mpeg4_vorbis.mkv", &CLSID_VelquinMatroskaSplitter, Damage::kCut, VFW_E_FILE_TOO_SHORT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " damage " + std::to_string(static_cast<int>(c.damage)));
        std::vector<BYTE> bytes = outside_test::ReadBytes(MediaPath(c.file));
        ASSERT_FALSE(bytes.empty());
        // Used twice: a cut file keeps this much, and a failing read sits at twice this offset in
        // a whole file.
        const LONGLONG third = static_cast<LONGLONG>(bytes.size() / 3);
        if (c.damage == Damage::kCut || c.damage == Damage::kCutPastTheStop)
            bytes.resize(static_cast<size_t>(third));
        // The graph is made outside the inner block, so the chain is torn down before the graph is
        // released.
        testsupport::RecordingGraph* graph = testsupport::RecordingGraph::Create(false);
        {
            Chain chain;
            // The chain is built before the fault is added, so opening the file cannot run into
            // it.
            ASSERT_EQ(S_OK, chain.Build(FaultReaderFilter::Create(bytes), *c.splitter, false));
            // Opened from the first bytes; the read at two thirds fails.
            if (c.damage == Damage::kReadsFail)
                chain.Reader()->Bytes().AddFault(
                    {2 * third, testsupport::ReadFault::kError, kLost});
            // The splitter joins the graph before streaming starts, so that its events are
            // recorded from the beginning.
            EXPECT_EQ(S_OK, graph->AddFilter(chain.Splitter(), u"splitter"));
            if (c.damage == Damage::kCutPastTheStop) {
                // The stop is at 0.2 seconds, so reading should end before the cut is met.
                EXPECT_EQ(S_OK, chain.SetStop(2000000));  // well inside the third kept
            }
            chain.Pause();
            EXPECT_TRUE(chain.WaitAllEnded());
            if (c.damage == Damage::kReadsFail) {
                // Makes sure the fault was really hit; otherwise the case would prove nothing
                // about failed reads.
                EXPECT_GT(chain.Reader()->Bytes().Stats().faults, 0);
            }
            const std::vector<LONG> events = graph->Events();
            // One abort for the whole file, not one for each stream that ends.
            EXPECT_EQ(c.code == S_OK ? 0 : 1,
                      std::count(events.begin(), events.end(), EC_ERRORABORT));
            if (c.code != S_OK) {
                // The code is negative as a signed 32-bit value and is widened with its sign, so
                // the expected value is cast the same way.
                EXPECT_EQ(static_cast<LONG_PTR>(c.code), graph->EventParam(EC_ERRORABORT));
            }
        }
        graph->Release();
    }
}

TEST(Chain, SeekAndStopEndABlockedRead) {
    Chain chain;
    ASSERT_EQ(S_OK, chain.Build("mpeg4_vorbis.mkv", CLSID_VelquinMatroskaSplitter, false));
    // A reference to the reader's own bytes, used only to place the fault at half the file.
    const std::vector<BYTE>& bytes = chain.Reader()->Bytes().Bytes();
    chain.Reader()->Bytes().AddFault(
        {static_cast<LONGLONG>(bytes.size() / 2), testsupport::ReadFault::kBlockUntilFlush});
    chain.Pause();
    // The seek must come while a read is truly blocked, so the test waits for that state first.
    ASSERT_TRUE(chain.Reader()->Bytes().WaitBlocked(10000));
    // A seek flushes: the blocked read ends and reading starts again.
    auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(S_OK, chain.Seek(0));
    // The seek has to return within 5 seconds, which it could not do if it waited for the blocked
    // read to finish by itself.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
    // Blocking a second time shows that reading started again after the seek and came back to the
    // same place. It also sets up the blocked read that Stop must end.
    ASSERT_TRUE(chain.Reader()->Bytes().WaitBlocked(10000));
    begin = std::chrono::steady_clock::now();
    chain.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
    // At least one cancel for the seek and one for the stop.
    EXPECT_GE(chain.Reader()->Bytes().Stats().cancels, 2);
}

}  // namespace
