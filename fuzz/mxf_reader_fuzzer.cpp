// MXF reader: open, read every packet of the playable streams, seek each
// stream in the three seek modes and read on.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "mxfreader/mxf_byte_source.h"
#include "mxfreader/mxf_parser.h"
#include "mxfreader/mxf_result.h"
#include "mxfreader/mxf_video_form.h"

namespace {

void ReadSome(CMxfParser& parser, size_t limit) {
    constexpr LONG kCapacity = 4 << 20;
    // The 4 MiB buffer is static, so it is allocated once and reused by later inputs.
    static std::unique_ptr<BYTE[]> buffer(new BYTE[kCapacity]);
    MxfSample sample;
    sample.data = buffer.get();
    sample.capacity = kCapacity;
    for (size_t i = 0; i < limit; ++i) {
        StreamRecord* s = nullptr;
        // Reading stops early on an error, on a missing stream or at the first stream flagged to
        // skip.
        if (parser.ReadPacket(&sample, &s) < 0 || !s || s->skip) break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CMxfMemorySource source(data, size);
    CMxfParser parser;
    parser.SetSource(&source);
    if (parser.Open() != MXF_S_OK) return 0;
    for (StreamRecord* s : parser.Streams()) {
        MxfVideoForm form;
        // Audio is always selected; other streams only when a video form can be decided for them.
        s->selected = s->kind == MxfStreamKind::Audio || MxfDecideVideoForm(*s, &form) == MXF_S_OK;
    }
    ReadSome(parser, 500);
    for (StreamRecord* s : parser.Streams()) {
        for (int flags : {1, 4, 8}) {
            // Each seek aims at the middle of the stream's duration, and a few packets are read
            // only if it succeeds.
            if (parser.Seek(s->duration / 2, flags, s->trackId) == MXF_S_OK) ReadSome(parser, 20);
        }
    }
    parser.ClearSkipFlags();
    return 0;
}
