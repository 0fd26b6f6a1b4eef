// Path kinds, file handles, whole-file and aligned-unit reads.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bddata/bdio.h"

namespace {

// Builds paths from a kind and a number, opens them through the context's function table, and
// reads them whole or in 6144-byte units. A handle keeps a pointer to its context, so handles must
// be closed before the context is freed. Clip information loading chains the steps: build path,
// open, read whole, close, parse. Stream handles also carry a clip number for the unit hook and a
// cached size.
struct KindPattern {
    int kind;
    const char* pattern;
};

constexpr KindPattern kPatterns[] = {
    {kBdIndex, "/BDMV/index.bdmv"},
    {kBdIndexBackup, "/BDMV/BACKUP/index.bdmv"},
    {kBdMovieObject, "/BDMV/MovieObject.bdmv"},
    {kBdMovieObjectBackup, "/BDMV/BACKUP/MovieObject.bdmv"},
    {kBdClipInfo, "/BDMV/CLIPINF/%05d.clpi"},
    {kBdClipInfoBackup, "/BDMV/BACKUP/CLIPINF/%05d.clpi"},
    {kBdPlayList, "/BDMV/PLAYLIST/%05d.mpls"},
    {kBdPlayListBackup, "/BDMV/BACKUP/PLAYLIST/%05d.mpls"},
    {kBdStream, "/BDMV/STREAM/%05d.m2ts"},
    {kBdSound, "/BDMV/AUXDATA/sound.bdmv"},
    {kBdFont, "/AUXDATA/%05d.otf"},
    {kBdSsif, "/BDMV/STREAM/SSIF/%05d.ssif"},
    {kAvchdIndex, "/BDMV/INDEX.BDM"},
    {kAvchdMovieObject, "/BDMV/MOVIEOBJ.BDM"},
    {kAvchdClipInfo, "/BDMV/CLIPINF/%05d.CPI"},
    {kAvchdPlayList, "/BDMV/PLAYLIST/%05d.MPL"},
    {kAvchdStream, "/BDMV/STREAM/%05d.MTS"},
};

bool IsStreamKind(int kind) { return kind == kBdStream || kind == kBdSsif || kind == kAvchdStream; }

// Cuts a long path to 255 characters so that the terminator always fits; a null source gives an
// empty string.
void CopyPath(WCHAR* dst, const WCHAR* src) {
    size_t i = 0;
    for (; src && src[i] && i + 1 < kBdPathChars; ++i) dst[i] = src[i];
    dst[i] = 0;
}

}  // namespace

BdFileContext* BDIO_CreateContext(const BdFileCallbacks* table) {
    if (!table || !table->root) return nullptr;
    auto* c = static_cast<BdFileContext*>(std::calloc(1, sizeof(BdFileContext)));
    if (!c) return nullptr;
    // Copies the table but only the pointer to the root string, so that string must outlive the
    // context.
    c->table = *table;
    WCHAR path[kBdPathChars];
    // Opening the AVCHD index is the test for the folder type: success sets isAvchd, which later
    // selects the .CPI path in CLPI_Load. The probe handle is closed at once.
    if (BDIO_BuildPath(kAvchdIndex, 0, path, kBdPathChars) && c->table.open) {
        void* f = c->table.open(c->table.root, path, 0);
        if (f) {
            c->isAvchd = 1;
            c->table.close(f);
        }
    }
    return c;
}

void BDIO_FreeContext(BdFileContext* context) {
    if (!context) return;
    std::memset(context, 0, sizeof *context);
    std::free(context);
}

// Returns 1 with a terminated path, or 0 for an unknown kind, a negative number in a numbered
// pattern, or a buffer that is too small. Kind 107 with number 12 gives
// "/BDMV/PLAYLIST/00012.mpls".
int BDIO_BuildPath(int kind, int number, WCHAR* buffer, size_t capacity) {
    const char* pattern = nullptr;
    for (const auto& p : kPatterns)
        if (p.kind == kind) pattern = p.pattern;
    if (!pattern || !buffer) return 0;
    bool numbered = std::strchr(pattern, '%') != nullptr;
    if (numbered && number < 0) return 0;
    char text[64];
    int n = numbered ? std::snprintf(text, sizeof text, pattern, number)
                     : std::snprintf(text, sizeof text, "%s", pattern);
    if (n < 0 || static_cast<size_t>(n) + 1 > capacity || static_cast<size_t>(n) >= sizeof text)
        return 0;
    // The loop runs through index n so that the terminator is copied too.
    for (int i = 0; i <= n; ++i) buffer[i] = static_cast<unsigned char>(text[i]);
    return 1;
}

BdFile* BDIO_Open(BdFileContext* context, const WCHAR* path) {
    if (!context || !path || !context->table.open) return nullptr;
    auto* f = static_cast<BdFile*>(std::calloc(1, sizeof(BdFile)));
    if (!f) return nullptr;
    f->context = context;
    CopyPath(f->path, path);
    f->clipId = kBdNoClip;
    f->depClipId = kBdNoClip;
    f->file = context->table.open(context->table.root, f->path, 0);
    if (f->file) return f;
    std::free(f);
    return nullptr;
}

BdFile* BDIO_OpenKind(BdFileContext* context, int number, int kind) {
    WCHAR path[kBdPathChars];
    if (!context || !BDIO_BuildPath(kind, number, path, kBdPathChars)) return nullptr;
    BdFile* f = BDIO_Open(context, path);
    // Other kinds are returned as opened, with size left at 0 and clipId at kBdNoClip.
    if (!f || !IsStreamKind(kind)) return f;
    f->clipId = static_cast<uint16_t>(number);
    f->size = BDIO_GetSize(f);
    // A stream whose size is zero or cannot be read counts as a failed open, so the handle is
    // closed here.
    if (f->size > 0) return f;
    BDIO_Close(f);
    return nullptr;
}

// Returns the position only if tell confirms that the file really stands there; otherwise -1.
int64_t BDIO_Seek(BdFile* f, int64_t position) {
    if (!f || !f->file) return -1;
    const BdFileCallbacks& t = f->context->table;
    uint64_t now = 0;
    if (!t.seek(f->file, position, 0) || !t.tell(f->file, &now) ||
        now != static_cast<uint64_t>(position))
        return -1;
    return position;
}

// Returns the byte count on success, which may be short, or the callback's own error value on
// failure.
int32_t BDIO_Read(BdFile* f, void* buffer, uint32_t length) {
    if (!f || !f->file) return -1;
    uint32_t count = 0;
    int32_t error = 0;
    if (f->context->table.read(f->file, buffer, length, &count, &error))
        return static_cast<int32_t>(count);
    return error;
}

// Returns 0 for failure as well as for an empty file, so callers treat both alike.
int64_t BDIO_GetSize(BdFile* f) {
    uint64_t size = 0;
    if (!f || !f->file || !f->context->table.getSize(f->file, &size)) return 0;
    return static_cast<int64_t>(size);
}

void BDIO_Close(BdFile* f) {
    if (!f) return;
    if (f->file) f->context->table.close(f->file);
    std::memset(f, 0, sizeof *f);
    std::free(f);
}

int BDIO_ReadAll(BdFile* f, uint8_t** image, size_t* size) {
    if (!f || !image || !size) return 0;
    int64_t n = BDIO_GetSize(f);
    // The 64 MiB limit also keeps the later narrowing of n to 32 bits lossless.
    if (n <= 0 || static_cast<uint64_t>(n) > kBdMaxDatabaseFile) return 0;
    auto* buffer = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(n)));
    // A short read or an error value differs from n, so it fails here and the outputs stay
    // untouched.
    if (buffer && BDIO_Seek(f, 0) == 0 && BDIO_Read(f, buffer, static_cast<uint32_t>(n)) == n) {
        *image = buffer;
        *size = static_cast<size_t>(n);
        return 1;
    }
    std::free(buffer);
    return 0;
}

// Returns the byte count, or a negative value when the handle, buffer or seek fails. A failed read
// returns the callback's error, except for the two codes handled below.
int64_t BDIO_ReadUnit(BdFile* f, uint32_t unit, uint8_t* buffer) {
    if (!f || !f->file || !buffer) return -1;
    const uint64_t position = uint64_t{unit} * kBdUnitSize;
    if (BDIO_Seek(f, static_cast<int64_t>(position)) < 0) return -1;
    const BdFileCallbacks& t = f->context->table;
    uint32_t count = 0;
    int32_t error = 0;
    if (!t.read(f->file, buffer, kBdUnitSize, &count, &error)) {
        // For -3 and -4 the unit is zeroed and the reported count returned, so the caller sees no
        // error; the hook is skipped.
        if (error != -3 && error != -4) return error;
        std::memset(buffer, 0, kBdUnitSize);
        return count;
    }
    // Each unit holds 32 packets of 192 bytes: unit 2 starts at byte 12288, which is packet 64.
    const uint32_t spn = static_cast<uint32_t>(position / kBdPacketSize);
    if (f->depClipId == kBdNoClip) {
        if (t.unitHook) t.unitHook(t.hookContext, buffer, kBdUnitSize, f->clipId, spn, 1);
        return count;
    }
    // In an interleaved file the packet number must be mapped to the clip that owns the unit,
    // since the hook expects that clip's number and its own packet position. If the mapping fails,
    // the hook is not called and the data is returned as read.
    uint32_t fileSpn = 0;
    int isBase = 0;
    if (BDIO_SsifToFileSpn(f->baseClipInfo, f->depClipInfo, spn, 0, &fileSpn, &isBase) == 0 &&
        t.unitHook)
        t.unitHook(t.hookContext, buffer, kBdUnitSize, isBase ? f->clipId : f->depClipId, fileSpn,
                   1);
    return count;
}

ClipInfoFile* CLPI_Load(BdFileContext* context, int clip) {
    if (!context) return nullptr;
    // AVCHD folders have no backup copies; a BDMV primary that is missing or
    // does not parse falls back to the backup.
    const int kinds[2] = {context->isAvchd ? kAvchdClipInfo : kBdClipInfo,
                          context->isAvchd ? 0 : kBdClipInfoBackup};
    for (int kind : kinds) {
        if (!kind) break;
        BdFile* f = BDIO_OpenKind(context, clip, kind);
        if (!f) continue;
        uint8_t* image = nullptr;
        size_t size = 0;
        int read = BDIO_ReadAll(f, &image, &size);
        BDIO_Close(f);
        if (!read) continue;
        auto* record = static_cast<ClipInfoFile*>(std::calloc(1, sizeof(ClipInfoFile)));
        int parsed = record && CLPI_Parse(record, image, size);
        std::free(image);
        if (parsed) return record;
        // A failed parse leaves the record empty, so freeing the struct alone is enough before the
        // next kind is tried.
        std::free(record);
    }
    return nullptr;
}

void CLPI_Unload(ClipInfoFile* record) {
    if (!record) return;
    CLPI_Free(record);
    std::free(record);
}
