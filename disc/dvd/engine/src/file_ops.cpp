// The disc file layer over Shelfbrowse: name checks against the VIDEO_TS
// listing, title video sets of up to nine parts read as one stream.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "dvdengine/dvd_file_ops.h"
#include "shelfbrowse/shelfbrowse.h"
#include "win32/text.h"

namespace {

// While this is null, DvdLog returns before formatting anything.
DvdLogSink g_logSink = nullptr;

size_t WideLength(LPCWSTR s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

WCHAR* CopyWide(std::u16string_view s) {
    // The caller owns the copy and frees it with delete[], as FreeFileOps does for the root.
    WCHAR* copy = new (std::nothrow) WCHAR[s.size() + 1];
    if (!copy) return nullptr;
    std::memcpy(copy, s.data(), s.size() * sizeof(WCHAR));
    copy[s.size()] = 0;
    return copy;
}

// The name behind "VIDEO_TS/" for a kind, or empty for an unknown kind.
std::string FileName(int kind, int titleSet, int part) {
    char name[32];
    switch (kind) {
        case DVD_FILE_VMG_IFO:
            return "VIDEO_TS.IFO";
        case DVD_FILE_VMG_BUP:
            return "VIDEO_TS.BUP";
        case DVD_FILE_VMG_MENU_VOB:
            return "VIDEO_TS.VOB";
        case DVD_FILE_VTS_IFO:
            std::snprintf(name, sizeof name, "VTS_%02d_0.IFO", titleSet);
            return name;
        case DVD_FILE_VTS_BUP:
            std::snprintf(name, sizeof name, "VTS_%02d_0.BUP", titleSet);
            return name;
        case DVD_FILE_VTS_MENU_VOB:
            std::snprintf(name, sizeof name, "VTS_%02d_0.VOB", titleSet);
            return name;
        case DVD_FILE_VTS_TITLE_VOB:
            // Title set 3, part 2 gives VTS_03_2.VOB.
            std::snprintf(name, sizeof name, "VTS_%02d_%01d.VOB", titleSet, part);
            return name;
        default:
            return {};
    }
}

bool Listed(const DvdFileOps* table, const std::u16string& name) {
    // The match is exact, including case, and takes only items of type 0. With no listing loaded,
    // every name counts as absent.
    for (const FolderSubitem* item = table->listing; item; item = item->next)
        if (item->type == 0 && item->name && name == item->name) return true;
    return false;
}

void ReleasePart(DvdFilePart* part) {
    // An empty part is skipped, and clearing the pointer afterwards makes a second release
    // harmless.
    if (!part->stream) return;
    part->stream->Close();
    part->stream->Release();
    part->stream = nullptr;
}

// Opens one listed file of the folder; false leaves `part` empty.
bool OpenPart(DvdFileOps* table, const std::u16string& name, DvdFilePart* part) {
    std::u16string path = std::u16string(table->root) + u"/VIDEO_TS/" + name;
    DvdLog("[DVDSourceFilter]  OpenFile %s", win32::Utf16ToUtf8(path).c_str());
    // Names missing from the listing are turned down before any stream is created.
    if (!Listed(table, name)) return false;
    IShelfbrowser* stream = CreateShelfbrowser();
    if (!stream) return false;
    ULONGLONG size = 0;
    if (stream->Open(path.c_str()) != S_OK) {
        stream->Release();
        return false;
    }
    if (stream->GetSize(&size) != S_OK) {
        stream->Close();
        stream->Release();
        return false;
    }
    // The part is filled in only after open and size query have both succeeded; each failure above
    // gives up its own stream.
    part->stream = stream;
    part->size = size;
    part->position = 0;
    return true;
}

int Probe(DvdFileOps* table) {
    std::u16string root(table->root);
    IShelfbrowser* stream = CreateShelfbrowser();
    if (!stream) return 0;
    // Opened directly instead of through OpenPart, because that needs the listing which is fetched
    // only below.
    bool opened = stream->Open((root + u"/VIDEO_TS/VIDEO_TS.IFO").c_str()) == S_OK;
    bool listed = false;
    if (opened) {
        // The old listing is released first, since the fetch overwrites the pointer to it.
        table->releaseListing(table);
        listed = GetFolderSubitem((root + u"/VIDEO_TS").c_str(), &table->listing) == S_OK;
        stream->Close();
    }
    stream->Release();
    return opened && listed;
}

int ReleaseListing(DvdFileOps* table) {
    if (table->listing) ReleaseFolderSubitem(table->listing);
    // Cleared so that a repeated release does nothing.
    table->listing = nullptr;
    return 1;
}

int Reserved1(DvdFileOps*, uint16_t* out) {
    if (out) *out = 0;
    return 1;
}
int Reserved2() { return 1; }
int ReservedZero() { return 0; }

void Close(DvdFileOps*, DvdFile* file) {
    // Open's failure path arrives here with null when the allocation failed.
    if (!file) return;
    for (int i = 0; i < file->partCount; ++i) ReleasePart(&file->parts[i]);
    delete file;
}

DvdFile* Open(DvdFileOps* table, int kind, int titleSet, int32_t* error) {
    if (FileName(kind, titleSet, 1).empty()) return nullptr;
    DvdFile* file = new (std::nothrow) DvdFile;
    if (!file) goto failed;
    file->titleSet = titleSet;
    if (kind == DVD_FILE_VTS_TITLE_VOB) {
        // Parts are taken in order up to the first that does not open, so parts 1, 2 and 4 give a
        // file of two.
        for (int part = 1; part <= kDvdMaxParts; ++part) {
            DvdFilePart* p = &file->parts[file->partCount];
            if (!OpenPart(table, win32::Utf8ToUtf16(FileName(kind, titleSet, part)), p)) break;
            // Each part starts where the ones before it end. The count rises only after a
            // successful open, so it is also the index of the next free part.
            p->start = file->totalSize;
            file->totalSize += p->size;
            ++file->partCount;
        }
    } else if (OpenPart(table, win32::Utf8ToUtf16(FileName(kind, titleSet, 0)), &file->parts[0])) {
        file->totalSize = file->parts[0].size;
        file->partCount = 1;
    }
    if (file->partCount == 0) goto failed;
    if (error) *error = 0;
    return file;

failed:
    Close(table, file);
    if (error) *error = kDvdOpenFailed;
    return nullptr;
}

int Read(DvdFileOps*, DvdFile* file, void* buffer, uint32_t count, uint32_t* read) {
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint32_t total = 0;
    // One request can span parts. With 2048 bytes left in the first part, a request for 32768
    // takes those and then 30720 from the second.
    while (total < count && file->currentPart < file->partCount) {
        DvdFilePart* part = &file->parts[file->currentPart];
        uint64_t left = part->size > part->position ? part->size - part->position : 0;
        uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(left, count - total));
        DWORD got = 0;
        if (want > 0) {
            HRESULT hr =
                part->stream->Read(out + total, static_cast<LONGLONG>(part->position), want, &got);
            if (FAILED(hr)) return -1;
            // Keeps the positions and the total within the request even if the stream reports
            // more.
            got = std::min<DWORD>(got, want);
        }
        part->position += got;
        file->position += got;
        total += got;
        if (part->position >= part->size) {
            // On the last part the index stays put, so it remains valid for later calls.
            if (file->currentPart + 1 >= file->partCount) break;
            ++file->currentPart;
            DvdLog("[DVDSourceFilter] HD_ReadFile change to stream file %d", file->currentPart);
            // The part may still hold an offset from earlier reading, so it is set back to its
            // beginning.
            file->parts[file->currentPart].position = 0;
            continue;
        }
        // Nothing read before the part's end stops the loop, which would otherwise spin forever.
        if (got == 0) break;
    }
    // A short read still returns 0, so callers have to compare this count with what they asked
    // for.
    if (read) *read = total;
    return 0;
}

// Success returns the position before the move, not the new one, so callers test only for a
// negative result.
int64_t Seek(DvdFileOps*, DvdFile* file, int64_t offset, int origin) {
    int64_t base = origin == DVD_SEEK_CUR   ? static_cast<int64_t>(file->position)
                   : origin == DVD_SEEK_END ? static_cast<int64_t>(file->totalSize)
                                            : 0;
    int64_t target = base + offset;
    if (target < 0 || static_cast<uint64_t>(target) > file->totalSize) {
        DvdLog("[DVDSourceFilter] HD_SeekFile wrong position");
        return -1;
    }
    for (uint8_t i = 0; i < file->partCount; ++i) {
        DvdFilePart* part = &file->parts[i];
        uint64_t t = static_cast<uint64_t>(target);
        // With parts of 1000 and 500 bytes, target 1200 falls into the second part at offset 200.
        if (t >= part->start && t < part->start + part->size) {
            int64_t previous = static_cast<int64_t>(file->position);
            part->position = t - part->start;
            file->position = t;
            file->currentPart = i;
            return previous;
        }
    }
    DvdLog("[DVDSourceFilter] HD_SeekFile invalid item");
    return -1;
}

uint64_t GetSize(DvdFileOps*, DvdFile* file) { return file->totalSize; }

bool IsLeadingBlank(WCHAR c) { return c == u' ' || c == u'\t'; }
bool IsTrailingSpace(WCHAR c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

}  // namespace

WCHAR* NormaliseRoot(LPCWSTR path) {
    // A null path is handled as an empty one, so a null result means that the allocation failed.
    std::u16string_view s(path ? path : u"", path ? WideLength(path) : 0);
    while (!s.empty() && IsLeadingBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsTrailingSpace(s.back())) s.remove_suffix(1);
    return CopyWide(s);
}

void BuildFileOps(LPCWSTR root, DvdFileOps* table) {
    std::memset(table, 0, sizeof *table);
    table->root = NormaliseRoot(root);
    if (table->root) {
        size_t n = WideLength(table->root);
        // Paths are built by appending "/VIDEO_TS", so one closing separator is cut: "D:/" becomes
        // "D:".
        if (n > 0 && (table->root[n - 1] == u'/' || table->root[n - 1] == u'\\'))
            table->root[n - 1] = 0;
    }
    table->probe = Probe;
    table->releaseListing = ReleaseListing;
    table->reserved1 = Reserved1;
    table->reserved2 = Reserved2;
    table->reserved3 = ReservedZero;
    table->reserved4 = ReservedZero;
    table->reserved5 = ReservedZero;
    table->open = Open;
    table->close = Close;
    table->read = Read;
    table->seek = Seek;
    table->getSize = GetSize;
}

void FreeFileOps(DvdFileOps* table) {
    // The listing is released through the table itself; the check allows for a table whose entries
    // are still zero.
    if (table->releaseListing) table->releaseListing(table);
    delete[] table->root;
    table->root = nullptr;
}

DvdBuffer ReadWholeFile(DvdFileOps* table, int kind, int titleSet, uint64_t* size) {
    DvdBuffer buffer;
    int32_t error = 0;
    uint32_t got = 0;
    DvdFile* file = table->open(table, kind, titleSet, &error);
    if (!file) return nullptr;
    uint64_t length = table->getSize(table, file);
    // The size is limited before memory is allocated for it.
    if (length > kDvdMaxWholeFile) goto done;
    // An empty file gets one byte, so it still returns a buffer and is told apart from a failure.
    buffer.reset(new (std::nothrow) uint8_t[length ? length : 1]);
    if (!buffer) goto done;
    // A failed or short read returns no buffer, and `size` is written only on success.
    if (table->read(table, file, buffer.get(), static_cast<uint32_t>(length), &got) != 0 ||
        got != length)
        buffer.reset();
    else if (size)
        *size = length;
done:
    table->close(table, file);
    return buffer;
}

void SetDvdLogSink(DvdLogSink sink) { g_logSink = sink; }

void DvdLog(const char* format, ...) {
    // Taken once, so the check and the call below use the same pointer.
    DvdLogSink sink = g_logSink;
    if (!sink) return;
    char text[512];
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 511 characters and a terminator. The text lives on this stack
    // frame, so a sink that keeps it must copy it.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    sink(text);
}
