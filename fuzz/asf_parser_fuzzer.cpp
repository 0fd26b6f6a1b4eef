// ASF parser: header, play, seeks and the rate modes, in each feed mode. The
// first byte picks the feed and the mode; the rest is the file.
#include <cstddef>
#include <cstdint>

#include "file_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t select = data[0];
    const asftool::Feed feeds[] = {asftool::Feed::Pull, asftool::Feed::Mapped, asftool::Feed::Push};
    asftool::FileDriver d;
    if (!d.OpenMemory(data + 1, size - 1, feeds[select % 3])) return 0;
    if (d.ParseHeader() != 0) return 0;
    AsfParserOps* ops = d.Ops();
    AsfVideoInfo* v = nullptr;
    if (ops->GetVideoInfo(ops, &v) == 0) ops->FreeVideoInfo(ops, &v);
    AsfAudioInfo* a = nullptr;
    if (ops->GetAudioInfo(ops, &a) == 0) ops->FreeAudioInfo(ops, &a);
    d.Run([](const asftool::Object&) {}, 2000);
    const double rates[] = {1.0, 2.0, -1.0, 0.5};
    const int modes[] = {1, 2, 3, 3};
    const int which = (select >> 2) % 4;
    ops->SetRate(ops, rates[which], modes[which], 0);
    int64_t time = int64_t(select >> 4) * 5000000;
    int atEnd = 0;
    d.Seek(&time, &atEnd);
    d.Run([](const asftool::Object&) {}, 2000);
    return 0;
}
