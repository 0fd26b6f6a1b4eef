// Internal status codes to the small codes the block calls return.
#include "bdengine/bdnav.h"

// Turns an engine status into a block code. Three statuses share kBlockOk, so the caller cannot
// tell them apart. A status without a case becomes kBlockError, so a new code that is not an error
// needs its own case.
int BDNAV_MapBlockResult(uint32_t status) {
    switch (status) {
        case kBdnavOk:
        case kBdnavDelivered:
        case kBdnavContinue18:
            return kBlockOk;
        case kBdnavStarved:
            return kBlockStarved;
        case kBdnavDataOver:
            return kBlockDataOver;
        case kBdnavIgPending:
            return kBlockReadPreloadIg;
        case kBdnavPgPending:
            return kBlockReadPreloadPg;
        case kBdnavVideoOnlySkip:
            return kBlockSkipped;
        case kBdnavStereoCycle:
            return kBlockStereoCycle;
        case kBdnavBoundaryStop:
            return kBlockBoundaryStop;
        case kBdnavTrickEnd:
            return kBlockTrickEnd;
        default:
            return kBlockError;
    }
}
