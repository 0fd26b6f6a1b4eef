// The engine's file layer: a table of file functions (over the content dealer
// in this system), path kinds of BDMV and AVCHD folders, whole-file and
// aligned-unit reads, interleaved-file position mapping and a packet reader.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bddata/clpi.h"
#include "win32/types.h"

using BdReservedFn = int (*)();
using BdOpenFn = void* (*)(const WCHAR* root, const WCHAR* path, int flags);
using BdSeekFn = int (*)(void* file, int64_t offset, int origin);
using BdTellFn = int (*)(void* file, uint64_t* position);
using BdGetSizeFn = int (*)(void* file, uint64_t* size);
using BdReadFn = int (*)(void* file, void* buffer, uint32_t length, uint32_t* count,
                         int32_t* error);
using BdCloseFn = int (*)(void* file);
using BdUnitHookFn = int (*)(void* hookContext, uint8_t* unit, uint32_t length, uint32_t clip,
                             uint32_t firstSpn, int flag);

struct BdFileCallbacks {
    const WCHAR* root;  // the folder that holds "BDMV"
    BdReservedFn reserved1;
    BdReservedFn reserved2;
    BdReservedFn reserved3;
    BdOpenFn open;
    BdSeekFn seek;
    BdTellFn tell;
    BdGetSizeFn getSize;
    BdReadFn read;
    BdCloseFn close;
    void* hookContext;
    BdUnitHookFn unitHook;
};
static_assert(sizeof(BdFileCallbacks) == 12 * sizeof(void*));

// Fills the table with the content-dealer functions of this system.
void BDIO_FillShelfCallbacks(BdFileCallbacks* table, const WCHAR* root, BdUnitHookFn unitHook);

struct BdFileContext {
    BdFileCallbacks table;
    int32_t isAvchd;
};

enum BdFileKind {
    kBdIndex = 101,
    kBdIndexBackup = 102,
    kBdMovieObject = 103,
    kBdMovieObjectBackup = 104,
    kBdClipInfo = 105,
    kBdClipInfoBackup = 106,
    kBdPlayList = 107,
    kBdPlayListBackup = 108,
    kBdStream = 109,
    kBdSound = 110,
    kBdFont = 111,
    kBdSsif = 121,
    kAvchdIndex = 201,
    kAvchdMovieObject = 203,
    kAvchdClipInfo = 205,
    kAvchdPlayList = 207,
    kAvchdStream = 209,
};

constexpr size_t kBdPathChars = 256;
constexpr uint32_t kBdUnitSize = 6144;
constexpr uint32_t kBdPacketSize = 192;
constexpr uint16_t kBdNoClip = 0xFFFF;
constexpr uint32_t kBdBadArgument = 0x80000002u;
// Whole-file reads refuse files far larger than any real database file.
constexpr uint64_t kBdMaxDatabaseFile = 64ull << 20;

struct BdFile {
    BdFileContext* context;
    WCHAR path[kBdPathChars];
    void* file;
    int64_t size;
    uint16_t clipId;
    uint16_t depClipId;
    ClipInfoFile* baseClipInfo;
    ClipInfoFile* depClipInfo;
};

struct BdPacketReader {
    BdFile* file;
    uint64_t fileSize;
    uint64_t position;  // byte position of the next unit to read
    uint8_t* buffer;    // one aligned unit
    uint32_t valid;
    uint32_t offset;
    uint32_t packetSize;
};

BdFileContext* BDIO_CreateContext(const BdFileCallbacks* table);
void BDIO_FreeContext(BdFileContext* context);
int BDIO_BuildPath(int kind, int number, WCHAR* buffer, size_t capacity);
BdFile* BDIO_Open(BdFileContext* context, const WCHAR* path);
BdFile* BDIO_OpenKind(BdFileContext* context, int number, int kind);
int64_t BDIO_Seek(BdFile* file, int64_t position);
int32_t BDIO_Read(BdFile* file, void* buffer, uint32_t length);
int64_t BDIO_GetSize(BdFile* file);
void BDIO_Close(BdFile* file);
// Reads a database file whole into a new buffer (free with std::free); 1 or 0.
int BDIO_ReadAll(BdFile* file, uint8_t** image, size_t* size);
int64_t BDIO_ReadUnit(BdFile* file, uint32_t unit, uint8_t* buffer);

uint32_t BDIO_SsifUnitOwner(const ClipInfoFile* base, const ClipInfoFile* dep, uint32_t spn,
                            uint32_t* index, int* isBase);
uint32_t BDIO_SsifToFileSpn(const ClipInfoFile* base, const ClipInfoFile* dep, uint32_t spn,
                            int mode, uint32_t* fileSpn, int* isBase);
uint32_t BDIO_FileToSsifSpn(const ClipInfoFile* base, const ClipInfoFile* dep, uint32_t spn,
                            int fromBase, uint32_t* ssifSpn);

BdPacketReader* BDIO_CreatePacketReader();
void BDIO_FreePacketReader(BdPacketReader* reader);
int BDIO_StartPacketReader(BdPacketReader* reader, BdFile* file, uint64_t position,
                           uint32_t packetSize);
int BDIO_NextPacket(BdPacketReader* reader, const uint8_t** packet);

ClipInfoFile* CLPI_Load(BdFileContext* context, int clip);
void CLPI_Unload(ClipInfoFile* record);
