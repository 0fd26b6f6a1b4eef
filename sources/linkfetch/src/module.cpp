// Linkfetch: the stream-job URL source, a plain COM server.
#include "baseclasses/dllsetup.h"
#include "baseclasses/exports.h"
#include "baseclasses/trace.h"
#include "url_src_filter.h"

namespace {

const AMOVIESETUP_MEDIATYPE g_PinTypes[] = {{&MEDIATYPE_Stream, &GUID_NULL}};
const AMOVIESETUP_PIN g_Pins[] = {
    {u"Output", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, u"Input", 1, g_PinTypes},
};
const AMOVIESETUP_FILTER g_FilterSetup = {&CLSID_LinkfetchSource, u"Velquin URL Source Filter",
                                          MERIT_UNLIKELY, 1, g_Pins};
const CFactoryTemplate g_Templates[] = {
    {u"Velquin URL Source Filter", &CLSID_LinkfetchSource, CVqUrlSrcFilter::CreateInstance, nullptr,
     &g_FilterSetup},
};

// The watcher's thread must end before the module's code goes away.
__attribute__((destructor)) void StopWatcherAtUnload() { streamjob::StopModuleNetWatcher(); }

}  // namespace

RavoModuleInfo g_RavoModule = {g_Templates, 1, nullptr, {1, 0, 0, 1}};

RAVO_TRACE_COM_FORM()
RAVO_COM_SERVER_EXPORTS()
RAVO_DLL_REGISTER_EXPORTS()
