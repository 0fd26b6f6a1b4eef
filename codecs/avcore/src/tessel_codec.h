// The binding: FFmpeg's libraries loaded by name at run time and their entry
// points resolved one by one. Every object that needs FFmpeg makes its own.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/samplefmt.h>
#include <libswscale/swscale.h>
}

#include "avbinding/dll_loader.h"

namespace avcore {

// The values index BindingConfig::modules, so their order must match the initializer of kDefault;
// kModuleCount gives the array size and has to stay last.
enum BindingModule { kAvcodec, kAvutil, kAvformat, kSwscale, kModuleCount };

// Entry points in resolution order: module, name, whether the binding is
// usable without it (0) or not (1).
#define AVCORE_ENTRY_POINTS(X)                    \
    X(kAvcodec, avcodec_find_decoder, 1)          \
    X(kAvcodec, avcodec_find_encoder, 1)          \
    X(kAvcodec, avcodec_alloc_context3, 1)        \
    X(kAvcodec, avcodec_open2, 1)                 \
    X(kAvcodec, avcodec_close, 1)                 \
    X(kAvcodec, avcodec_free_context, 1)          \
    X(kAvcodec, av_packet_alloc, 1)               \
    X(kAvcodec, av_packet_free, 1)                \
    X(kAvcodec, av_packet_unref, 1)               \
    X(kAvcodec, av_packet_get_side_data, 1)       \
    X(kAvcodec, avcodec_send_packet, 1)           \
    X(kAvcodec, avcodec_receive_frame, 1)         \
    X(kAvcodec, avcodec_send_frame, 1)            \
    X(kAvcodec, avcodec_receive_packet, 1)        \
    X(kAvcodec, avcodec_flush_buffers, 1)         \
    X(kAvcodec, avcodec_parameters_to_context, 1) \
    X(kAvcodec, av_parser_init, 1)                \
    X(kAvcodec, av_parser_parse2, 1)              \
    X(kAvcodec, av_parser_close, 1)               \
    X(kAvutil, av_mallocz, 1)                     \
    X(kAvutil, av_free, 1)                        \
    X(kAvutil, av_freep, 1)                       \
    X(kAvutil, av_frame_alloc, 1)                 \
    X(kAvutil, av_frame_free, 1)                  \
    X(kAvutil, av_frame_unref, 1)                 \
    X(kAvutil, av_image_alloc, 1)                 \
    X(kAvutil, av_samples_get_buffer_size, 1)     \
    X(kAvutil, av_log_set_callback, 1)            \
    X(kAvutil, av_log_set_level, 1)               \
    X(kSwscale, sws_getContext, 0)                \
    X(kSwscale, sws_scale, 0)                     \
    X(kSwscale, sws_freeContext, 0)               \
    X(kAvformat, avformat_open_input, 0)          \
    X(kAvformat, avformat_find_stream_info, 0)    \
    X(kAvformat, av_find_best_stream, 0)          \
    X(kAvformat, av_read_frame, 0)                \
    X(kAvformat, avformat_close_input, 0)         \
    X(kAvutil, av_dict_set, 0)                    \
    X(kAvutil, av_dict_free, 0)

// Module file names and one entry point to treat as missing; tests replace
// the defaults to act out an incomplete installation.
struct BindingConfig {
    const char* modules[kModuleCount];
    // Null hides nothing; otherwise the entry with exactly this name resolves to null even if its
    // library exports it.
    const char* missingEntry;
};
const BindingConfig& DefaultBindingConfig();
// Reaches only bindings constructed afterwards; existing ones keep the pointers they resolved.
void SetBindingConfigForTest(const BindingConfig* config);  // null restores

// Holds four loaders and one function pointer per listed entry, each named after its FFmpeg
// function, so ff.av_free(p) calls through the member. Check ready before calling a needed entry
// and the matching Has method before an optional one: with ready at 0 at least one needed pointer
// is null. The pointers are usable only while this object lives, since its destructor unloads the
// libraries.
class CTesselCodec {
public:
    CTesselCodec();
    virtual ~CTesselCodec();
    CTesselCodec(const CTesselCodec&) = delete;
    CTesselCodec& operator=(const CTesselCodec&) = delete;

    CDllLoader avcodec;
    CDllLoader avutil;
    CDllLoader avformat;
    CDllLoader swscale;
    // 1 when each needed entry was found, otherwise 0; a missing scaler, demuxer or dictionary
    // entry does not lower it.
    INT32 ready = 0;

// decltype takes the signature from FFmpeg's header; the leading :: names the global function, not
// the member being declared.
#define AVCORE_DECLARE_ENTRY(module, name, needed) decltype(&::name) name = nullptr;
    AVCORE_ENTRY_POINTS(AVCORE_DECLARE_ENTRY)
#undef AVCORE_DECLARE_ENTRY

    bool HasScaler() const { return sws_getContext && sws_scale && sws_freeContext; }
    // The five are tested together because a file that was opened must also be closable.
    bool HasDemuxer() const {
        return avformat_open_input && avformat_find_stream_info && av_find_best_stream &&
               av_read_frame && avformat_close_input;
    }
    // CVQEncoder::SetFormat omits the private options when this is false and still opens the
    // encoder.
    bool HasDictionary() const { return av_dict_set && av_dict_free; }

private:
    // A number other than the first three modules' yields swscale.
    CDllLoader& Loader(int module);
    void Resolve(int module, bool neededPass, const BindingConfig& config);
};

}  // namespace avcore
