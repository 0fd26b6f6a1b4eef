// Speechdemux: the AMR-NB / LPCM splitter, a plain COM server reached
// through the bridge.
#include "amr_pcm_filter.h"
#include "baseclasses/dllsetup.h"
#include "baseclasses/exports.h"
#include "baseclasses/trace.h"

namespace {

const CFactoryTemplate g_Templates[] = {
    {u"Velquin AMR/LPCM Splitter", &CLSID_VelAmrPcmSplitter,
     speechdemux::CAmrPcmSplitterFilter::CreateInstance, nullptr, &g_SpeechdemuxSetup},
};

}  // namespace

RavoModuleInfo g_RavoModule = {g_Templates, 1, nullptr, {1, 0, 0, 1}};

RAVO_TRACE_COM_FORM()
RAVO_COM_SERVER_EXPORTS()
RAVO_DLL_REGISTER_EXPORTS()
