// FFmpeg as the demultiplexer uses it: three libraries loaded by name and
// fifteen entry points resolved one by one ("ready" only with all of them).
// Removed calls map to their current forms: av_init_packet gives way to
// av_packet_alloc, av_free_packet to av_packet_unref, and av_register_all,
// which no longer exists, counts as resolved.
#pragma once

#include <functional>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
}

#include "avbinding/dll_loader.h"

namespace omni {

enum class FfmpegLibrary : int { Avformat = 0, Avutil = 1, Avcodec = 2 };

enum class BindingResult { Ready, MissingLibrary, MissingEntry };

// The resolution order; the first fifteen are the filter's table, the last
// three what this port needs besides (context creation with an interrupt
// callback, freeing the packet and the option dictionary).
#define OMNI_ENTRY_POINTS(X)                                                                     \
    X(Avformat, av_register_all, "av_register_all", void (*)())                                  \
    X(Avformat, avformat_open_input, "avformat_open_input", decltype(&::avformat_open_input))    \
    X(Avformat, avformat_find_stream_info, "avformat_find_stream_info",                          \
      decltype(&::avformat_find_stream_info))                                                    \
    X(Avformat, av_find_program_from_stream, "av_find_program_from_stream",                      \
      decltype(&::av_find_program_from_stream))                                                  \
    X(Avformat, av_find_best_stream, "av_find_best_stream", decltype(&::av_find_best_stream))    \
    X(Avformat, av_read_frame, "av_read_frame", decltype(&::av_read_frame))                      \
    X(Avformat, av_seek_frame, "av_seek_frame", decltype(&::av_seek_frame))                      \
    X(Avformat, avformat_close_input, "avformat_close_input", decltype(&::avformat_close_input)) \
    X(Avutil, av_dict_set, "av_dict_set", decltype(&::av_dict_set))                              \
    X(Avutil, av_dict_get, "av_dict_get", decltype(&::av_dict_get))                              \
    X(Avutil, av_rescale_q, "av_rescale_q", decltype(&::av_rescale_q))                           \
    X(Avutil, av_log_set_callback, "av_log_set_callback", decltype(&::av_log_set_callback))      \
    X(Avutil, av_log_set_level, "av_log_set_level", decltype(&::av_log_set_level))               \
    X(Avcodec, av_init_packet, "av_packet_alloc", decltype(&::av_packet_alloc))                  \
    X(Avcodec, av_free_packet, "av_packet_unref", decltype(&::av_packet_unref))                  \
    X(Avformat, avformat_alloc_context, "avformat_alloc_context",                                \
      decltype(&::avformat_alloc_context))                                                       \
    X(Avcodec, av_packet_free, "av_packet_free", decltype(&::av_packet_free))                    \
    X(Avutil, av_dict_free, "av_dict_free", decltype(&::av_dict_free))

// What loading goes through; tests replace either part to act out a broken
// installation or to script av_read_frame.
struct BindingHooks {
    // Loads the library (true when it is there).
    std::function<bool(FfmpegLibrary)> load;
    // The entry point's address (after the default look-up `found`), or null.
    std::function<void*(FfmpegLibrary, const char* name, void* found)> resolve;
};
// Process-wide test hooks (null restores the defaults).
void SetBindingHooksForTest(const BindingHooks* hooks);

struct FfmpegEntries {
#define OMNI_ENTRY_MEMBER(lib, member, name, type) \
    using member##_fn = type;                      \
    member##_fn member = nullptr;
    OMNI_ENTRY_POINTS(OMNI_ENTRY_MEMBER)
#undef OMNI_ENTRY_MEMBER
};

// Lock order: none; made and read by one filter.
class CFfmpegBinding {
public:
    CFfmpegBinding() = default;
    ~CFfmpegBinding();  // avcodec, avutil, avformat in that order
    CFfmpegBinding(const CFfmpegBinding&) = delete;
    CFfmpegBinding& operator=(const CFfmpegBinding&) = delete;

    // Loads avformat, avutil, avcodec (stopping at the first missing one),
    // then resolves every name whether or not an earlier one was missing.
    BindingResult Load();
    const FfmpegEntries& Entries() const { return entries_; }
    // The first name not found, or null.
    const char* MissingName() const { return missing_; }

private:
    avcore::CDllLoader loaders_[3];
    FfmpegEntries entries_;
    const char* missing_ = nullptr;
};

}  // namespace omni
