// A plain COM server of the test kit: class objects only, no component
// manager, so its output pins cannot make their own allocator.
#include "baseclasses/exports.h"
#include "kit_templates.h"

RavoModuleInfo g_RavoModule = {g_KitTemplates, 3, nullptr, {1, 0, 0, 1}};

RAVO_COM_SERVER_EXPORTS()
