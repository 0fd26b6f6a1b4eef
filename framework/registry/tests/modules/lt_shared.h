// What the manager tests share with their component modules: identifiers,
// the settings a test gives a module and the counts it reads back.
#pragma once

#include "baseclasses/combase.h"
#include "interfaces/ravoledger.h"
#include "interfaces/ledger_ids.h"

RAVO_DEFINE_GUID(CLSID_LtAlpha, 0x1C0FFEE0, 0x0001, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00,
                 0x00, 0x01);
RAVO_DEFINE_GUID(CLSID_LtBeta, 0x1C0FFEE0, 0x0001, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                 0x02);
RAVO_DEFINE_GUID(CLSID_LtGamma, 0x1C0FFEE0, 0x0001, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00,
                 0x00, 0x03);
RAVO_DEFINE_GUID(CLSID_LtSubManager, 0x1C0FFEE0, 0x0002, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00,
                 0x00, 0x01);
// Answered only by the sub-manager.
RAVO_DEFINE_GUID(CLSID_LtSubThing, 0x1C0FFEE0, 0x0002, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00,
                 0x00, 0x02);
RAVO_DEFINE_GUID(CATID_LtCategory, 0x1C0FFEE0, 0x0003, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00,
                 0x00, 0x01);

// What the class factory of a component module does.
enum LtFactoryMode : int {
    LT_FACTORY_OBJECT = 0,        // S_OK with an object
    LT_FACTORY_FALSE_NULL = 1,    // S_FALSE, no object
    LT_FACTORY_FALSE_OBJECT = 2,  // S_FALSE with an object
    LT_FACTORY_FAIL = 3,          // E_FAIL
};

struct LtConfig {
    const CFactoryTemplate* templates;
    int count;
    const GUID* categories;
    HRESULT registerInfoResult;
    HRESULT setManagerResult;
    int factoryMode;
    RavoRegisterInfoItem* const* exItems;  // copied into a Ravo_Malloc array per call
    DWORD exCount;
    GUID nestedClsid;  // created through the manager while an object is made
};

struct LtStats {
    LONG setManagerCalls;
    LONG classObjectCalls;
    LONG liveObjects;
    IRavoledger* lastManager;
    HRESULT nestedResult;
};

typedef void (*PFN_Lt_Configure)(const LtConfig* config);
typedef void (*PFN_Lt_GetStats)(LtStats* stats);

struct LtSubConfig {
    HRESULT setFileResult;
    DWORD matchingMerit;
    DWORD sourceMerit;
    BOOL sourceDefers;   // sets the flag of EnumSourceComponents
    BOOL silentUnknown;  // unknown CLSIDs: S_OK from GetComponentName, nothing written
};

struct LtSubStats {
    LONG liveObjects;
    LONG setFileCalls;
    LONG saveCalls;
    LONG sourceQueries;
    char lastFile[512];
};

typedef void (*PFN_LtSub_Configure)(const LtSubConfig* config);
typedef void (*PFN_LtSub_GetStats)(LtSubStats* stats);
