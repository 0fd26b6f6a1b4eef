/*
 * Loads the FFmpeg libraries at run time and fills a table of function pointers by name, reporting
 * whether a library or an entry is missing. Hooks held in an atomic pointer can refuse a library
 * or replace a looked-up address.
 */
#include "omnicore/ffmpeg_binding.h"

#include <atomic>
#include <cstring>

#include "avbinding/sonames.h"

namespace omni {

namespace {

std::atomic<const BindingHooks*> g_hooks{nullptr};

const char* const kSonames[] = {AVBINDING_AVFORMAT_SONAME, AVBINDING_AVUTIL_SONAME,
                                AVBINDING_AVCODEC_SONAME};

// Formats and codecs register themselves in current FFmpeg.
void RegisterAllNoOp() {}

}  // namespace

void SetBindingHooksForTest(const BindingHooks* hooks) { g_hooks.store(hooks); }

CFfmpegBinding::~CFfmpegBinding() {
    loaders_[static_cast<int>(FfmpegLibrary::Avcodec)].Unload();
    loaders_[static_cast<int>(FfmpegLibrary::Avutil)].Unload();
    loaders_[static_cast<int>(FfmpegLibrary::Avformat)].Unload();
}

BindingResult CFfmpegBinding::Load() {
    const BindingHooks* hooks = g_hooks.load();
    bool libraries = true;
    for (FfmpegLibrary lib :
         {FfmpegLibrary::Avformat, FfmpegLibrary::Avutil, FfmpegLibrary::Avcodec}) {
        const int i = static_cast<int>(lib);
        // A load hook can only veto: when it returns true, the real library must still load.
        bool loaded = hooks && hooks->load ? hooks->load(lib) && loaders_[i].Load(kSonames[i])
                                           : loaders_[i].Load(kSonames[i]);
        if (!loaded) {
            loaders_[i].Unload();
            libraries = false;
            break;
        }
    }
    missing_ = nullptr;
    // The order matters: the real symbol, then the no-op for av_register_all, then the hook, which
    // may also turn a found address into null. missing_ keeps the first name that ends up null.
    auto find = [&](FfmpegLibrary lib, const char* name) -> void* {
        void* found = loaders_[static_cast<int>(lib)].Symbol(name);
        if (!found && std::strcmp(name, "av_register_all") == 0 &&
            loaders_[static_cast<int>(lib)].Loaded())
            found = reinterpret_cast<void*>(&RegisterAllNoOp);
        if (hooks && hooks->resolve) found = hooks->resolve(lib, name, found);
        if (!found && !missing_) missing_ = name;
        return found;
    };
#define OMNI_RESOLVE(lib, member, name, type) \
    entries_.member = reinterpret_cast<type>(find(FfmpegLibrary::lib, name));
    // This runs even after a library failed, overwriting the listed entries; the result then
    // reports the library rather than the name.
    OMNI_ENTRY_POINTS(OMNI_RESOLVE)
#undef OMNI_RESOLVE
    if (!libraries) return BindingResult::MissingLibrary;
    return missing_ ? BindingResult::MissingEntry : BindingResult::Ready;
}

}  // namespace omni
