// What every stream-job source module ends with, after its
// RAVO_SOURCE_FILTER_TEMPLATES: the module record, the watcher stopped at
// unload, the trace in the COM form and the COM server's exports.
#pragma once

#include "baseclasses/dllsetup.h"
#include "baseclasses/exports.h"
#include "baseclasses/trace.h"
#include "sourcecommon/net_watcher.h"
#include "sourcecommon/source_module.h"

#define STREAMJOB_SOURCE_MODULE()                                                                 \
    namespace {                                                                                   \
    /* The watcher's thread must end before the module's code goes away. */                       \
    __attribute__((destructor)) void StopWatcherAtUnload() { streamjob::StopModuleNetWatcher(); } \
    }                                                                                             \
    RavoModuleInfo g_RavoModule = {g_Templates, 1, nullptr, {1, 0, 0, 1}};                        \
    RAVO_TRACE_COM_FORM()                                                                         \
    RAVO_COM_SERVER_EXPORTS()                                                                     \
    RAVO_DLL_REGISTER_EXPORTS()
