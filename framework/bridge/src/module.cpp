// The module's one class and its exports.
#include "baseclasses/exports.h"
#include "hostbridge.h"

namespace {

const CFactoryTemplate kTemplates[] = {
    {u"Ravo DShow Filter Manager", &CLSID_Hostbridge, CHostbridge::CreateInstance, nullptr,
     nullptr},
};
const GUID kCategories[] = {CATID_RavoSubManager};

}  // namespace

RavoModuleInfo g_RavoModule = {kTemplates, 1, kCategories, {1, 0, 0, 3}};

RAVO_COMPONENT_EXPORTS()
