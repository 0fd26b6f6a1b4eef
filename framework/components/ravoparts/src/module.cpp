// Ravoparts: the shared components every graph and filter may create.
#include "baseclasses/amalloc.h"
#include "baseclasses/exports.h"
#include "interfaces/ravoparts.h"
#include "baseclasses/passthru.h"
#include "refclock.h"

namespace {

// Each row ties a class id to the function that creates it. The two null columns mean no init
// routine and no setup record.
const CFactoryTemplate g_Templates[] = {
    {u"Ravo System Clock", &CLSID_RavoSystemClock, CSystemClock::CreateInstance, nullptr, nullptr},
    {u"Ravo Memory Allocator", &CLSID_RavoMemoryAllocator, CMemAllocator::CreateInstance, nullptr,
     nullptr},
    {u"Ravo Seeking Pass Thru", &CLSID_RavoSeekingPassThru, CSeekingPassThru::CreateInstance,
     nullptr, nullptr},
};
// One category for each template. The single count of 3 below covers both arrays, so they have to
// grow together.
const GUID g_Categories[] = {CATID_RavoComponent, CATID_RavoComponent, CATID_RavoComponent};

}  // namespace

RavoModuleInfo g_RavoModule = {g_Templates, 3, g_Categories, {0, 0, 0, 3}};

RAVO_COMPONENT_EXPORTS()
