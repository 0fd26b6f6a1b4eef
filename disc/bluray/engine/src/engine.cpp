// Engine lifetime and playlist loading.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine_context.h"

namespace {

constexpr size_t kPlayListPathChars = 300;

// Runs both before a load and on close, so it must also cope with an engine that has no playlist
// loaded. The reader and the manager are reset before MPLS_Free because the manager keeps a
// pointer to the playlist. The record is zeroed afterwards so that a second call does not meet
// freed arrays.
void FreePlayList(BdnavEngine* e) {
    BDNAV_CloseReader(&e->reader);
    BDNAV_ResetPlayback(e);
    BDNAV_ResetManager(e);
    MPLS_Free(&e->playlist);
    std::memset(&e->playlist, 0, sizeof e->playlist);
    e->playlistReady = false;
    e->state = kStateStopped;
    e->currentTime = 0;
}

// Reads and parses one playlist file; false when it cannot be opened, read or parsed.
bool LoadFrom(BdnavEngine* e, uint16_t number, int kind, PlayListFile* record, bool first) {
    WCHAR path[kPlayListPathChars];
    if (!BDIO_BuildPath(kind, number, path, kPlayListPathChars)) return false;
    BdFile* f = BDIO_Open(e->files, path);
    // Only the first attempt is logged, and before the null test, so a failed open shows up as
    // hStream=0x0.
    if (first) {
        char narrow[kPlayListPathChars];
        size_t i = 0;
        for (; path[i] && i + 1 < sizeof narrow; ++i) narrow[i] = static_cast<char>(path[i]);
        narrow[i] = 0;
        BDNAV_Log("[BDNAV] BDNAV_LoadPL: hStream=0x%x, %s", f ? 1u : 0u, narrow);
    }
    if (!f) return false;
    uint8_t* image = nullptr;
    size_t size = 0;
    const int read = BDIO_ReadAll(f, &image, &size);
    BDIO_Close(f);
    if (!read) return false;
    // The record may hold arrays from a failed parse of the other copy, so it is emptied before
    // each parse.
    MPLS_Free(record);
    std::memset(record, 0, sizeof *record);
    const int parsed = MPLS_Parse(record, image, size);
    // The image is released on success and failure alike, so nothing in the record may point into
    // it.
    std::free(image);
    return parsed != 0;
}

}  // namespace

BDNAV_Handle BDNAV_Create(const BDNAV_CreateParams* params) {
    if (!params || !params->root) return nullptr;
    auto* e = new (std::nothrow) BdnavEngine;
    if (!e) return nullptr;
    BDNAV_InitRegisters(&e->regs);
    e->root = params->root;
    e->user = params->user;
    e->notify = params->notify;
    BDNAV_ResetPlayback(e);
    BdFileCallbacks table{};
    // fileUser is the file layer's unit hook, user its context.
    BDIO_FillShelfCallbacks(&table, e->root.c_str(),
                            reinterpret_cast<BdUnitHookFn>(params->fileUser));
    // A zero user leaves the context that BDIO_FillShelfCallbacks set up.
    if (params->user) table.hookContext = reinterpret_cast<void*>(params->user);
    e->files = BDIO_CreateContext(&table);
    BDNAV_ResetReader(&e->reader, e->files);
    if (e->files) return e;
    delete e;
    return nullptr;
}

void BDNAV_Close(BDNAV_Handle h) {
    if (!h) return;
    FreePlayList(h);
    BDNAV_InitRegisters(&h->regs);
    // The file context goes last but one, since the reader was set up with it and is closed in
    // FreePlayList.
    BDIO_FreeContext(h->files);
    delete h;
}

// Returns 1 on success, otherwise 0 with the record zeroed. The record must be zeroed or hold an
// earlier result on entry, because it is passed to MPLS_Free before anything is read.
int BDNAV_LoadPL(uint16_t number, PlayListFile* record, BDNAV_Handle h) {
    if (!record || !h) return 0;
    const bool avchd = h->files->isAvchd != 0;
    MPLS_Free(record);
    std::memset(record, 0, sizeof *record);
    // A playlist that opens but does not parse falls back to the backup copy.
    if (LoadFrom(h, number, avchd ? kAvchdPlayList : kBdPlayList, record, true)) return 1;
    if (LoadFrom(h, number, kBdPlayListBackup, record, false)) return 1;
    MPLS_Free(record);
    std::memset(record, 0, sizeof *record);
    return 0;
}

int32_t BDNAV_OpenPlayList(BDNAV_Handle h, uint16_t number) {
    if (!h) return static_cast<int32_t>(kBdnavBadArgument);
    // Whatever happens next, the previous playlist is gone: fetches must
    // answer "no playlist" rather than read freed arrays.
    FreePlayList(h);
    if (!BDNAV_LoadPL(number, &h->playlist, h)) return -1;
    uint32_t type = 0;
    const uint32_t result = BDNAV_InitPlayList(h, &h->playlist, &type);
    // Covers a failure in the first BDNAV_Process too, where playlistReady has already been set.
    if (result != kBdnavOk) FreePlayList(h);
    return static_cast<int32_t>(result);
}

uint32_t BDNAV_InitPlayList(BDNAV_Handle h, PlayListFile* record, uint32_t* applicationType) {
    if (!h) return kBdnavBadArgument;
    BDNAV_Log(
        "[BDNAV] ########## BDNAV_InitPlayList begin "
        "++++++++++++++++++++++++++++++++++++++++++++++++++++");
    h->playlistReady = false;
    BDNAV_CloseReader(&h->reader);
    BDNAV_ResetPlayback(h);
    uint32_t result = BDNAV_LayOut(h, record);
    if (result == kBdnavOk) {
        h->playlistReady = true;
        // Preloading needs the finished layout and comes before the playlistChanged trigger is
        // processed.
        BDNAV_Preload(h);
        h->currentTime = 0;
        h->triggers.playlistChanged = true;
        result = BDNAV_Process(h, nullptr);
    }
    if (result == kBdnavOk && applicationType) *applicationType = h->manager.applicationType;
    BDNAV_Log(
        "[BDNAV] ########## BDNAV_InitPlayList end retVal = 0x%08x "
        "----------------------------------",
        result);
    return result;
}

int BDNAV_IsAVCHD(BDNAV_Handle h) { return h && h->files && h->files->isAvchd ? 1 : 0; }
