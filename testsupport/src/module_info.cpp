// Test programs that use the test filters without being a module of their
// own get an empty module description; one of their own takes precedence.
#include "baseclasses/combase.h"

__attribute__((weak)) RavoModuleInfo g_RavoModule = {nullptr, 0, nullptr, {0, 0, 0, 0}};
