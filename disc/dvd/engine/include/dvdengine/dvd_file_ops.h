// The disc file layer: every file of a DVD-Video folder is reached through a
// table of entries built from the disc root, reading through Shelfbrowse so
// the root may be local or remote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "dvdengine/dvd_log.h"
#include "win32/types.h"

struct IShelfbrowser;
struct FolderSubitem;

enum DvdFileKind : int {
    DVD_FILE_VMG_IFO = 0,
    DVD_FILE_VMG_BUP = 1,
    DVD_FILE_VTS_IFO = 2,
    DVD_FILE_VTS_BUP = 3,
    DVD_FILE_VMG_MENU_VOB = 4,
    DVD_FILE_VTS_MENU_VOB = 5,
    DVD_FILE_VTS_TITLE_VOB = 6,
};

enum DvdSeekOrigin : int { DVD_SEEK_SET = 0, DVD_SEEK_CUR = 1, DVD_SEEK_END = 2 };

constexpr int kDvdOpenFailed = -7;
constexpr int kDvdMaxParts = 9;

struct DvdFilePart {
    IShelfbrowser* stream = nullptr;
    uint64_t size = 0;
    uint64_t position = 0;
    uint64_t start = 0;
};

struct DvdFile {
    DvdFilePart parts[kDvdMaxParts];
    uint8_t partCount = 0;
    uint64_t totalSize = 0;
    uint64_t position = 0;
    uint8_t currentPart = 0;
    int titleSet = 0;
};

struct DvdFileOps;
using DvdProbeFn = int (*)(DvdFileOps*);
using DvdReleaseListingFn = int (*)(DvdFileOps*);
using DvdReserved1Fn = int (*)(DvdFileOps*, uint16_t*);
using DvdReserved2Fn = int (*)();
using DvdReservedFn = int (*)();
using DvdOpenFn = DvdFile* (*)(DvdFileOps*, int kind, int titleSet, int32_t* error);
using DvdCloseFn = void (*)(DvdFileOps*, DvdFile*);
using DvdReadFn = int (*)(DvdFileOps*, DvdFile*, void* buffer, uint32_t count, uint32_t* read);
using DvdSeekFn = int64_t (*)(DvdFileOps*, DvdFile*, int64_t offset, int origin);
using DvdGetSizeFn = uint64_t (*)(DvdFileOps*, DvdFile*);

// Fourteen pointer-sized entries in the fixed order, then the engine's own
// VIDEO_TS listing: each engine keeps its listing so two engines can hold two
// discs at once.
struct DvdFileOps {
    WCHAR* root;
    void* unused;
    DvdProbeFn probe;
    DvdReleaseListingFn releaseListing;
    DvdReserved1Fn reserved1;
    DvdReserved2Fn reserved2;
    DvdReservedFn reserved3;
    DvdReservedFn reserved4;
    DvdReservedFn reserved5;
    DvdOpenFn open;
    DvdCloseFn close;
    DvdReadFn read;
    DvdSeekFn seek;
    DvdGetSizeFn getSize;
    FolderSubitem* listing;
};
static_assert(offsetof(DvdFileOps, getSize) == 13 * sizeof(void*));

// Clears the table, stores the normalised root without one trailing separator
// and fills the entries.
void BuildFileOps(LPCWSTR root, DvdFileOps* table);
// Frees the root and the listing.
void FreeFileOps(DvdFileOps* table);
// The path without leading blanks and tabs and without trailing white space;
// the caller frees it with delete[].
WCHAR* NormaliseRoot(LPCWSTR path);

// Whole information files larger than this are refused: real ones are a few
// hundred kilobytes at most.
constexpr uint64_t kDvdMaxWholeFile = 16u << 20;

struct DvdFreeBuffer {
    void operator()(uint8_t* p) const { delete[] p; }
};
using DvdBuffer = std::unique_ptr<uint8_t[], DvdFreeBuffer>;

// The whole file in one buffer, or null when it cannot be opened or read in
// full or is larger than kDvdMaxWholeFile.
DvdBuffer ReadWholeFile(DvdFileOps* table, int kind, int titleSet, uint64_t* size);
