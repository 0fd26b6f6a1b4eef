// Ravoengine's one creatable class and its exports.
#include "baseclasses/exports.h"
#include "graph.h"

namespace {

const CFactoryTemplate g_Templates[] = {
    {u"Filter Graph Manager", &CLSID_RavoFilterGraph, CRavoGraph::CreateInstance, nullptr, nullptr},
};
const GUID g_Categories[] = {CATID_RavoComponent};

}  // namespace

RavoModuleInfo g_RavoModule = {g_Templates, 1, g_Categories, {0, 0, 0, 15}};

RAVO_COMPONENT_EXPORTS()
