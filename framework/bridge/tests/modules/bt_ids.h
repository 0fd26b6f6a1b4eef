// Classes of the bridge tests' COM-server module.
#pragma once

#include "win32/types.h"

// An ordinary filter with one video input and one video output.
RAVO_DEFINE_GUID(CLSID_BridgeTestFilter, 0x3F1A7E20, 0x5B6C, 0x4D8E, 0x9F, 0x01, 0x23, 0x45, 0x67,
                 0x89, 0xAB, 0xCD);
// A DMO the host cannot create by itself.
RAVO_DEFINE_GUID(CLSID_BridgeTestDmo, 0x3F1A7E21, 0x5B6C, 0x4D8E, 0x9F, 0x01, 0x23, 0x45, 0x67,
                 0x89, 0xAB, 0xCD);

// Bt_LastDmoInit: the arguments of the wrapper's last Init.
typedef void (*PFN_Bt_LastDmoInit)(GUID* clsid, GUID* category);
