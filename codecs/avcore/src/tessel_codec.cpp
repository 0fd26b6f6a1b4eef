/*
 * Loads the FFmpeg modules at run time and fills the binding's function pointers by expanding one
 * macro list for each pass. The constructor loads avcodec and avutil, resolves their needed
 * entries and sets ready only if none is null. Only then does it load swscale and avformat and
 * resolve the optional entries, whose absence leaves ready at 1.
 */
#include "tessel_codec.h"

#include <atomic>
#include <cstring>

#include "avbinding/sonames.h"

namespace avcore {

namespace {
const BindingConfig kDefault = {{AVBINDING_AVCODEC_SONAME, AVBINDING_AVUTIL_SONAME,
                                 AVBINDING_AVFORMAT_SONAME, AVBINDING_SWSCALE_SONAME},
                                nullptr};
// Null selects kDefault. The pointer alone is stored, so the object passed in must live while
// bindings are being constructed.
std::atomic<const BindingConfig*> g_config{nullptr};
}  // namespace

const BindingConfig& DefaultBindingConfig() { return kDefault; }

void SetBindingConfigForTest(const BindingConfig* config) { g_config.store(config); }

CDllLoader& CTesselCodec::Loader(int module) {
    switch (module) {
        case kAvcodec:
            return avcodec;
        case kAvutil:
            return avutil;
        case kAvformat:
            return avformat;
        default:
            return swscale;
    }
}

// neededPass selects the entries marked 1 or those marked 0, so avutil takes two calls: av_mallocz
// is filled in the first, av_dict_set in the second.
void CTesselCodec::Resolve(int module, bool neededPass, const BindingConfig& config) {
    const CDllLoader& loader = Loader(module);
    auto find = [&](const char* name) -> void* {
        // Acts as if the library lacked this one entry.
        if (config.missingEntry && std::strcmp(config.missingEntry, name) == 0) return nullptr;
        return loader.Symbol(name);
    };
#define AVCORE_RESOLVE_ENTRY(mod, name, needed)           \
    if ((mod) == module && ((needed) != 0) == neededPass) \
        name = reinterpret_cast<decltype(name)>(find(#name));
    AVCORE_ENTRY_POINTS(AVCORE_RESOLVE_ENTRY)
#undef AVCORE_RESOLVE_ENTRY
}

CTesselCodec::CTesselCodec() {
    const BindingConfig* override = g_config.load();
    const BindingConfig& config = override ? *override : kDefault;

    avcodec.Load(config.modules[kAvcodec]);
    Resolve(kAvcodec, true, config);
    avutil.Load(config.modules[kAvutil]);
    Resolve(kAvutil, true, config);

    bool all = true;
#define AVCORE_CHECK_ENTRY(mod, name, needed) \
    if ((needed) && !name) all = false;
    AVCORE_ENTRY_POINTS(AVCORE_CHECK_ENTRY)
#undef AVCORE_CHECK_ENTRY
    ready = all ? 1 : 0;
    if (!ready) return;  // the optional modules stay unloaded, their entries null

    swscale.Load(config.modules[kSwscale]);
    Resolve(kSwscale, false, config);
    avformat.Load(config.modules[kAvformat]);
    Resolve(kAvformat, false, config);
    Resolve(kAvutil, false, config);
    // Current FFmpeg registers its codecs and formats itself; nothing to call.
}

CTesselCodec::~CTesselCodec() {
    swscale.Unload();
    avformat.Unload();
    avutil.Unload();
    avcodec.Unload();
}

}  // namespace avcore
