// Charset detection speed: one 8 KiB sample per encoding through the
// detector proxy, the way the engine detects every file it opens.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <string>

#include "subtitle/charset_detect.h"

namespace {

// The text repeated to the detector's sample size, in the encoding.
std::string Sample(const char* utf8, const char* encoding) {
    // At least three times the sample size is gathered because conversion shrinks UTF-8: a
    // three-byte Chinese character takes two bytes in GB2312, a two-byte Cyrillic letter one in
    // CP1251. For an 8192-byte sample that is 24576 bytes or more, and half of it would still fill
    // the sample.
    std::string text;
    while (text.size() < 3 * kDetectSampleMax) text += utf8;
    iconv_t cd = iconv_open(encoding, "UTF-8");
    // iconv_open reports failure as -1, not null; the empty string passes that on to BM_Detect,
    // which then skips.
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    std::string out(text.size() * 2, '\0');
    // iconv advances these pointers and lowers the counts, so it gets variables of its own.
    char* in = text.data();
    char* o = out.data();
    size_t inLeft = text.size(), outLeft = out.size();
    iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    // The cut can fall inside a two-byte character, so a sample may end in half of one.
    out.resize(kDetectSampleMax);
    return out;
}

void BM_Detect(benchmark::State& state, const char* utf8, const char* encoding) {
    const std::string sample = Sample(utf8, encoding);
    ICodepageDetector* d = GetCodepageDetector(1);
    if (sample.empty() || !d) {
        state.SkipWithError("no sample or no detector");
        delete d;
        return;
    }
    // Sample and detector are made before the loop, so the timing covers Detect alone.
    for (auto _ : state) {
        int code = 0;
        d->Detect(0, reinterpret_cast<const uint8_t*>(sample.data()), int32_t(sample.size()),
                  &code);
        benchmark::DoNotOptimize(code);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sample.size()));
    delete d;
}

constexpr const char* kWestern =
    "Das Problem wurde gelöst, und alle waren zufrieden. Très bien !\r\n";
constexpr const char* kCentral = "Az őszi szél hűvös volt, a fák levelei lassan hullottak.\r\n";
constexpr const char* kRussian = "Мы встретимся завтра утром на вокзале, сказал он.\r\n";
constexpr const char* kChinese = "我们明天早上八点在火车站见面，他说这个问题已经解决了。\r\n";
constexpr const char* kJapanese =
    "事実によると他の人は来なかったそうです。今日は良い天気ですね。\r\n";

BENCHMARK_CAPTURE(BM_Detect, cp1252, kWestern, "CP1252");
BENCHMARK_CAPTURE(BM_Detect, iso8859_2, kCentral, "ISO-8859-2");
BENCHMARK_CAPTURE(BM_Detect, cp1251, kRussian, "CP1251");
BENCHMARK_CAPTURE(BM_Detect, gb2312, kChinese, "GB2312");
BENCHMARK_CAPTURE(BM_Detect, euc_jp, kJapanese, "EUC-JP");
BENCHMARK_CAPTURE(BM_Detect, shift_jis, kJapanese, "SHIFT_JIS");

}  // namespace

BENCHMARK_MAIN();
