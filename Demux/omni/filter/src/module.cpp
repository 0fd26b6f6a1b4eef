// Omnidemux: the general demultiplexer component.
#include "baseclasses/exports.h"
#include "omni_demux.h"

namespace {

const CFactoryTemplate g_Templates[] = {
    {u"Velquin Omnidemux", &CLSID_VelOmnidemux, COmnidemux::CreateInstance, nullptr,
     &g_OmnidemuxSetup},
};

}  // namespace

// The 1 is the number of entries in g_Templates, so adding a template means raising it too.
RavoModuleInfo g_RavoModule = {g_Templates, 1, nullptr, {2, 0, 0, 11}};

RAVO_COMPONENT_EXPORTS()
