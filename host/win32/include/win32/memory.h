// Page allocation (VirtualAlloc / VirtualFree) on anonymous mappings.
#pragma once

#include "win32/types.h"

#define MEM_COMMIT 0x00001000u
#define MEM_RESERVE 0x00002000u
#define MEM_DECOMMIT 0x00004000u
#define MEM_RELEASE 0x00008000u

#define PAGE_NOACCESS 0x01u
#define PAGE_READONLY 0x02u
#define PAGE_READWRITE 0x04u
#define PAGE_EXECUTE_READ 0x20u
#define PAGE_EXECUTE_READWRITE 0x40u

extern "C" {
// Reserves and/or commits pages (zero-filled); committing inside a region
// reserved before answers that address.
RAVO_API LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD type, DWORD protect);
// MEM_RELEASE takes the region's base and size 0; MEM_DECOMMIT a range in it.
RAVO_API BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD type);
}
