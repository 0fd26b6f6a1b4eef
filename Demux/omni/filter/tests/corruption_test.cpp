// Cut and bit-flipped files through the filter: an error or an end of
// stream in bounded time, never a crash or a hang.
#include <random>

#include "omni_graph.h"
#include "testsupport/bytes.h"
#include "testsupport/media.h"

namespace omnitest {
namespace {

struct Damage {
    const char* file;
    int cutPercent;  // 0: whole
    int flips;
    unsigned seed;
};

class Corruption : public OmniGraphTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(Corruption, EndsInBoundedTime) {
    const Damage& d = GetParam();
    RAVO_MEDIA_OR_SKIP(path, "omni", d.file);
    std::vector<uint8_t> bytes = testsupport::ReadBytes(path);
    ASSERT_FALSE(bytes.empty());
    if (d.cutPercent > 0) bytes.resize(bytes.size() * static_cast<size_t>(d.cutPercent) / 100);
    std::mt19937 rng(d.seed);
    // Past the first kilobyte, so most damaged files still open.
    std::uniform_int_distribution<size_t> at(bytes.size() > 2048 ? 1024 : 0, bytes.size() - 1);
    for (int i = 0; i < d.flips; ++i) bytes[at(rng)] ^= static_cast<uint8_t>(1u << (rng() % 8));
    const std::string damaged = testsupport::TempPath(std::string("omni_damaged_") + d.file);
    ASSERT_TRUE(testsupport::WriteBytes(damaged, bytes));
    if (FAILED(Load(damaged))) return;  // refused: fine
    RenderOutputs();
    ASSERT_EQ(S_OK, control->Run());
    EXPECT_TRUE(WaitAllEnded(20000));
    ASSERT_EQ(S_OK, control->Stop());
}

std::vector<Damage> Cases() {
    std::vector<Damage> cases;
    for (const char* file : {"clip.mp4", "clip_vorbis.mkv", "clip.ts"}) {
        cases.push_back({file, 40, 0, 0});
        cases.push_back({file, 85, 0, 0});
        for (unsigned seed = 1; seed <= 3; ++seed) cases.push_back({file, 0, 40, seed});
    }
    // Random PTS, PCR and bit damage from the TS patcher.
    for (const char* file : {"damaged1.ts", "damaged2.ts", "damaged3.ts"})
        cases.push_back({file, 0, 0, 0});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Files, Corruption, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Damage>& info) {
                             std::string name = info.param.file;
                             for (char& ch : name)
                                 if (ch == '.') ch = '_';
                             return name + "_cut" + std::to_string(info.param.cutPercent) +
                                    "_seed" + std::to_string(info.param.seed);
                         });

}  // namespace
}  // namespace omnitest
