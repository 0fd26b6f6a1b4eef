// A plain COM server of the test kit: class objects only, no component
// manager, so its output pins cannot make their own allocator.
#include "baseclasses/exports.h"
#include "baseclasses/trace.h"
#include "kit_templates.h"

RavoModuleInfo g_RavoModule = {g_KitTemplates, 3, nullptr, {1, 0, 0, 1}};

RAVO_COM_SERVER_EXPORTS()

// This module's trace client reaches its log component through COM.
RAVO_TRACE_COM_FORM()

RAVO_EXPORT LONG Kit_TraceLevel() {
    TracePrint(1, "plain %d", 1);
    return TraceGetLevel();
}
