// Essencedemux: the MXF splitter component.
#include "baseclasses/exports.h"
#include "mxf_splitter.h"

namespace {

const CFactoryTemplate g_Templates[] = {
    {u"Velquin MXF Splitter", &CLSID_VelquinMXFSplitter, CMXFSplitter::CreateInstance, nullptr,
     &g_MxfSplitterSetup},
};

}  // namespace

// The 1 is the number of entries in g_Templates, so the two have to change together.
RavoModuleInfo g_RavoModule = {g_Templates, 1, nullptr, {2, 0, 0, 10}};

RAVO_COMPONENT_EXPORTS()
