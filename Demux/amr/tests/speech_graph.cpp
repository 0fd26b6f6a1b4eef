/*
 * Supplies the AMR splitter tests with inputs, expected values and graph setup. LpcmFiles and
 * ProbePackets say what the media should contain, and Joined flattens what the sink recorded for
 * comparison. SpeechGraphTest describes the graph through Config; for raw LPCM, SetLpcm has to run
 * before the file is opened.
 */
#include "speech_graph.h"

#include <cstdlib>

#include "testsupport/media.h"
#include "testsupport/process.h"

namespace speechtest {

std::string MediaPath(const std::string& name) { return testsupport::MediaPath("amr", name); }

// Nine entries, one per pairing of depth and channel count; 16 bits with 2 channels gives
// s16be_2ch.pcm and the format {2, 16, 48000}.
std::vector<LpcmFile> LpcmFiles() {
    std::vector<LpcmFile> files;
    for (int bits : {16, 24, 32})
        for (int ch : {1, 2, 6}) {
            const std::string fmt = "s" + std::to_string(bits) + "be";
            files.push_back({fmt + "_" + std::to_string(ch) + "ch.pcm",
                             fmt,
                             {static_cast<SHORT>(ch), static_cast<SHORT>(bits), 48000}});
        }
    return files;
}

int ProbePackets(const std::string& file) {
    const std::string out = testsupport::RunCommand(
        "ffprobe -v error -count_packets -select_streams a:0 -show_entries "
        "stream=nb_read_packets -of csv=p=0 '" +
        file + "'");
    // atoi turns empty or non-numeric output into 0.
    return std::atoi(out.c_str());
}

std::vector<BYTE> Joined(const testsupport::SinkRecord& r, int segment) {
    std::vector<BYTE> all;
    for (const testsupport::RecordedSample& s : r.samples)
        if (segment == -2 || s.segment == segment)
            all.insert(all.end(), s.bytes.begin(), s.bytes.end());
    return all;
}

testsupport::SplitterGraphConfig SpeechGraphTest::Config() const {
    return {{}, {"Speechdemux.so"}, CLSID_VelAmrPcmSplitter, u"Velquin AMR Splitter"};
}

IAmrPcmSplitter* SpeechGraphTest::Params() {
    auto* params = testsupport::QueryAs<IAmrPcmSplitter>(splitter, IID_IAmrPcmSplitter);
    if (params) params->Release();  // the splitter keeps it alive
    return params;
}

HRESULT SpeechGraphTest::SetLpcm(const AmrPcmFormat& format, LONGLONG total) {
    return Params()->SetMode(kAmrPcmModeLpcm, &format, total);
}

void SpeechGraphTest::OpenKept(const std::string& file) {
    testsupport::SinkOptions keep;
    // Joined reads these bytes.
    keep.keepBytes = true;
    Open(file, keep);
}

}  // namespace speechtest
