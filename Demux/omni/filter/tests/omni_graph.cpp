/*
 * Builds the fixture that runs Omnidemux in a graph, and the reference data its samples are
 * compared with. LoadReference reads text dumps of ffprobe and ffmpeg lying beside a media file
 * and joins them into streams and packets; ExpectSamplesArePackets holds a sink's record against
 * them. OmniGraphTest first prepares a module folder of its own, lets the test add settings there,
 * and then creates the filter directly, keeping a plain pointer to it. Load and SetOption go
 * through the filter's COM interfaces and release them after the call.
 */
#include "omni_graph.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "baseclasses/combase.h"
#include "omnicore/module_folder.h"
#include "testsupport/media.h"

namespace omnitest {

// Widens byte by byte, so the text must be ASCII: UTF-8 sequences are not decoded.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

namespace {

// Empty fields between separators are kept, but not one after the last: "a,,b," gives "a", "" and
// "b".
std::vector<std::string> Split(const std::string& line, char sep) {
    std::vector<std::string> parts;
    std::stringstream in(line);
    std::string part;
    while (std::getline(in, part, sep)) parts.push_back(part);
    return parts;
}

std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r");
    size_t b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

}  // namespace

// `stream` is ffprobe's index. A failed ASSERT leaves this function only; the calling test goes
// on.
void ExpectSamplesArePackets(const Reference& ref, int stream, const testsupport::SinkRecord& rec) {
    ASSERT_GE(stream, 0);
    ASSERT_LT(static_cast<size_t>(stream), ref.streams.size());
    const auto& packets = ref.streams[static_cast<size_t>(stream)].packets;
    ASSERT_EQ(packets.size(), rec.samples.size()) << "stream " << stream;
    for (size_t i = 0; i < packets.size(); ++i) {
        ASSERT_EQ(packets[i].size, rec.samples[i].size) << "stream " << stream << " sample " << i;
        ASSERT_EQ(packets[i].md5, rec.samples[i].md5) << "stream " << stream << " sample " << i;
        // A sync point is a timed key frame, as the container marks it.
        ASSERT_EQ(packets[i].key && rec.samples[i].hasStart, rec.samples[i].sync)
            << "stream " << stream << " sample " << i;
    }
}

// An index out of range or a missing key gives an empty string, so a test comparing it fails
// instead of reading past the vector.
std::string Reference::Field(int stream, const std::string& key) const {
    if (stream < 0 || static_cast<size_t>(stream) >= streams.size()) return "";
    auto it = streams[static_cast<size_t>(stream)].fields.find(key);
    return it == streams[static_cast<size_t>(stream)].fields.end() ? "" : it->second;
}

int Reference::Int(int stream, const std::string& key) const {
    const std::string v = Field(stream, key);
    return v.empty() || v == "N/A" ? 0 : std::atoi(v.c_str());
}

Reference LoadReference(const std::string& file) {
    Reference ref;
    std::ifstream streams(file + ".streams");
    // A line is taken only if its index equals the number of streams stored so far, which drops
    // the repeats. The comma in the match keeps "index=1" from matching "index=10".
    for (std::string line; std::getline(streams, line);) {
        // A transport stream lists its streams again under each program.
        if (line.rfind("index=", 0) != 0 ||
            line.rfind("index=" + std::to_string(ref.streams.size()) + ",", 0) != 0)
            continue;
        RefStream s;
        for (const std::string& kv : Split(line, ',')) {
            size_t eq = kv.find('=');
            if (eq != std::string::npos) s.fields[kv.substr(0, eq)] = kv.substr(eq + 1);
        }
        // "1/90000" gives 1 and 90000. Without a time base the defaults 0 and 1 stay, and
        // ToRefTime then gives 0.
        auto tb = Split(s.fields["time_base"], '/');
        if (tb.size() == 2) {
            s.tbNum = std::stoi(tb[0]);
            s.tbDen = std::stoi(tb[1]);
        }
        ref.streams.push_back(s);
    }
    std::ifstream packets(file + ".packets");
    for (std::string line; std::getline(packets, line);) {
        auto p = Split(line, ',');
        // The fields are index, pts, dts, size and flags, as in "0,1800,N/A,512,K__". Flags may be
        // absent, and the packet then is no key frame.
        if (p.size() < 4) continue;
        RefPacket pkt;
        const int index = std::stoi(p[0]);
        pkt.hasPts = p[1] != "N/A";
        pkt.hasDts = p[2] != "N/A";
        if (pkt.hasPts) pkt.pts = std::stoll(p[1]);
        if (pkt.hasDts) pkt.dts = std::stoll(p[2]);
        pkt.size = std::stoi(p[3]);
        pkt.key = p.size() > 4 && p[4].find('K') != std::string::npos;
        ref.order.emplace_back(index, pkt);
    }
    for (size_t i = 0; i < ref.streams.size(); ++i) {
        std::ifstream md5(file + ".s" + std::to_string(i) + ".framemd5");
        std::vector<RefPacket> sums;
        for (std::string line; std::getline(md5, line);) {
            if (line.empty() || line[0] == '#') continue;
            auto p = Split(line, ',');
            // Fields five and six hold the size and the checksum, padded with blanks that Trim
            // removes before they are used.
            if (p.size() < 6) continue;
            RefPacket pkt;
            pkt.size = std::stoi(Trim(p[4]));
            pkt.md5 = Trim(p[5]);
            sums.push_back(pkt);
        }
        // Times from ffprobe's packets of the stream, sums from ffmpeg's.
        size_t k = 0;
        // The k-th packet of a stream gets the k-th checksum. If there are fewer sums than
        // packets, the rest keep an empty one and cannot match a sample.
        for (auto& [index, pkt] : ref.order) {
            if (static_cast<size_t>(index) != i) continue;
            RefPacket merged = pkt;
            if (k < sums.size()) merged.md5 = sums[k].md5;
            ++k;
            ref.streams[i].packets.push_back(merged);
        }
    }
    return ref;
}

// 3600 ticks at 1/90000 give 400000. The cast cuts off the fraction instead of rounding.
REFERENCE_TIME ToRefTime(long long value, const RefStream& s) {
    return static_cast<REFERENCE_TIME>(static_cast<long double>(value) * s.tbNum * 10000000.0L /
                                       s.tbDen);
}

testsupport::SplitterGraphConfig OmniGraphTest::Config() const {
    return {{"Omnidemux.so"}, ComServers(), CLSID_VelOmnidemux, u"Velquin Omnidemux"};
}

// The folder bears the running test's name, so settings written by one test do not reach another.
// It must be set before Prepare, which may write into it, and before the filter is made.
void OmniGraphTest::PrepareHost() {
    folder =
        testsupport::FreshFolder(std::string("omni_module_") +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::copy_file(testsupport::ModulePath("codecid"), folder + "/codecid",
                               std::filesystem::copy_options::overwrite_existing);
    omni::SetModuleFolderForTest(folder.c_str());
    Prepare();
}

HRESULT OmniGraphTest::CreateSplitter(IBaseFilter** out) {
    RavoDllSetComManager(host->Manager());
    *out = nullptr;
    HRESULT hr = S_OK;
    CUnknown* made = COmnidemux::CreateInstance(nullptr, &hr);
    if (!made) return E_OUTOFMEMORY;
    // Kept apart from the return value: a constructor failure is reported here with a null filter
    // and S_OK. If no object came back at all, createResult keeps its E_UNEXPECTED.
    createResult = hr;
    if (FAILED(hr)) {
        delete made;
        return S_OK;  // the tests look at createResult
    }
    omni = static_cast<COmnidemux*>(made);
    // A CUnknown starts with a count of zero; this is the reference handed to the caller through
    // `out`. The `omni` member has none of its own.
    omni->NonDelegatingAddRef();
    *out = static_cast<IBaseFilter*>(omni);
    return S_OK;
}

void OmniGraphTest::TearDown() {
    // The base class takes the graph down first, while the COM manager and the module folder are
    // still set. Only then is the plain pointer cleared.
    SplitterGraphTest::TearDown();
    omni = nullptr;
    RavoDllSetComManager(nullptr);
    omni::SetModuleFolderForTest(nullptr);
}

HRESULT OmniGraphTest::Load(const std::string& path) {
    IFileSourceFilter* source =
        testsupport::QueryAs<IFileSourceFilter>(splitter, IID_IFileSourceFilter);
    if (!source) return E_NOINTERFACE;
    HRESULT hr = source->Load(Wide(path).c_str(), nullptr);
    source->Release();
    return hr;
}

// What `value` points to depends on the code: an int, a pair of ints, a string or a request
// struct.
HRESULT OmniGraphTest::SetOption(int code, void* value) {
    IOmnidemux* od = testsupport::QueryAs<IOmnidemux>(splitter, IID_IOmnidemux);
    if (!od) return E_NOINTERFACE;
    const HRESULT hr = od->SetParameter(code, value);
    od->Release();
    return hr;
}

std::vector<std::u16string> OmniGraphTest::PinNames() {
    std::vector<std::u16string> names;
    for (const testsupport::SplitterPinInfo& pin : OutputPins()) names.push_back(pin.name);
    return names;
}

}  // namespace omnitest
