// What the runtime tests know of their test server.
#pragma once

#include "com/com.h"

// The one class it serves.
RAVO_DEFINE_GUID(CLSID_ComTestObject, 0x6B1C0A51, 0x22D4, 0x4E0F, 0x9A, 0x11, 0x3C, 0x5E, 0x70,
                 0x01, 0x02, 0x03);
