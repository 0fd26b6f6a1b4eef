#include "asf_test_support.h"

#include "testsupport/bytes.h"
#include "testsupport/media.h"
#include "testsupport/process.h"

#include <fstream>
#include <map>
#include <sstream>

namespace asftest {

std::string MediaPath(const std::string& name) { return testsupport::MediaPath("asf", name); }

std::string WriteTemp(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = testsupport::TempPath(name);
    testsupport::WriteBytes(path, bytes);
    return path;
}

namespace {

std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    std::stringstream ss(s);
    std::string item;
    while (std::getline(ss, item, sep)) parts.push_back(item);
    return parts;
}

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

}  // namespace

Reference LoadReference(const std::string& file) {
    Reference ref;
    std::map<int, int> typeOf;  // ffmpeg stream index -> 1 video / 2 audio
    std::string streams = testsupport::RunCommand(
        "ffprobe -v error -show_entries "
        "stream=index,codec_type,codec_tag,width,height,sample_rate,channels,sample_aspect_ratio "
        "-of default=nw=0 '" +
        file + "'");
    RefStream cur;
    int index = -1;
    for (const std::string& line : Split(streams, '\n')) {
        auto eq = line.find('=');
        if (line == "[/STREAM]") {
            typeOf[index] = cur.type;
            ref.streams.push_back(cur);
            cur = RefStream{};
        }
        if (eq == std::string::npos) continue;
        std::string k = line.substr(0, eq), v = line.substr(eq + 1);
        if (k == "index") index = std::atoi(v.c_str());
        if (k == "codec_type") cur.type = v == "video" ? 1 : v == "audio" ? 2 : 0;
        if (k == "codec_tag") cur.tag = static_cast<uint32_t>(std::strtoul(v.c_str(), nullptr, 16));
        if (k == "width") cur.width = std::atoi(v.c_str());
        if (k == "height") cur.height = std::atoi(v.c_str());
        if (k == "sample_rate") cur.sampleRate = std::atoi(v.c_str());
        if (k == "channels") cur.channels = std::atoi(v.c_str());
        if (k == "sample_aspect_ratio" && v.find(':') != std::string::npos) {
            cur.sarNum = static_cast<uint32_t>(std::atoi(v.c_str()));
            cur.sarDen = static_cast<uint32_t>(std::atoi(v.c_str() + v.find(':') + 1));
        }
    }
    std::string packets = testsupport::RunCommand(
        "ffprobe -v error -show_entries packet=stream_index,pts,size,flags -of csv=p=0 '" + file +
        "'");
    for (const std::string& line : Split(packets, '\n')) {
        auto f = Split(line, ',');
        if (f.size() < 4) continue;
        RefPacket p;
        p.type = typeOf[std::atoi(f[0].c_str())];
        p.ptsMs = std::atoll(f[1].c_str());
        p.size = static_cast<uint32_t>(std::atoi(f[2].c_str()));
        p.key = f[3].find('K') != std::string::npos;
        ref.packets.push_back(p);
    }
    std::string md5 = testsupport::RunCommand("ffmpeg -nostdin -v error -i '" + file +
                                              "' -map 0 -c copy -f framemd5 -");
    // framemd5 may interleave differently: match the n-th packet of each stream.
    std::map<int, std::vector<size_t>> byStream;
    for (size_t i = 0; i < ref.packets.size(); ++i) byStream[ref.packets[i].type].push_back(i);
    std::map<int, size_t> next;
    for (const std::string& line : Split(md5, '\n')) {
        if (line.rfind("#extradata ", 0) == 0) {
            auto f = Split(line.substr(11), ',');
            int i = std::atoi(f[0].c_str());
            if (f.size() >= 3 && i >= 0 && static_cast<size_t>(i) < ref.streams.size())
                ref.streams[static_cast<size_t>(i)].extradataMd5 = Trim(f[2]);
            continue;
        }
        if (line.empty() || line[0] == '#') continue;
        auto f = Split(line, ',');
        if (f.size() < 6) continue;
        int type = typeOf[std::atoi(f[0].c_str())];
        size_t& k = next[type];
        if (k < byStream[type].size()) ref.packets[byStream[type][k++]].md5 = Trim(f[5]);
    }
    return ref;
}

std::vector<asftool::Object> RunAll(asftool::FileDriver& d, uint32_t maxCalls) {
    std::vector<asftool::Object> out;
    d.Run([&](const asftool::Object& o) { out.push_back(o); }, maxCalls);
    return out;
}

}  // namespace asftest
