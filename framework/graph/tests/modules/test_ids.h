// Identifiers shared by the graph's registry tests and their filter module.
#pragma once

#include "win32/types.h"

// The three subtypes differ in their first field alone, so that field must stay unique.
RAVO_DEFINE_GUID(kSubCoded, 0x7E570001, 0, 0x10, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71);
RAVO_DEFINE_GUID(kSubRaw, 0x7E570002, 0, 0x10, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71);
RAVO_DEFINE_GUID(kSubLoop, 0x7E570004, 0, 0x10, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71);
// One class id per filter in the module, again told apart by the first field. The tests and the
// module must be built with the same values, or creation by id fails.
RAVO_DEFINE_GUID(CLSID_GtDecoder, 0x7E57E001, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1);
RAVO_DEFINE_GUID(CLSID_GtRenderer, 0x7E57E002, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1);
RAVO_DEFINE_GUID(CLSID_GtIdentityA, 0x7E57E003, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1);
RAVO_DEFINE_GUID(CLSID_GtIdentityB, 0x7E57E004, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1);
RAVO_DEFINE_GUID(CLSID_GtSource, 0x7E57E005, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1);
RAVO_DEFINE_GUID(CLSID_GtLoopSource, 0x7E57E006, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1);
