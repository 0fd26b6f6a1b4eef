// The file objects. CRavoFile and CRavoFileEx share one implementation; the
// buffered one writes its waiting bytes before anything that reads, moves or
// measures the file, before its buffer is dropped and before it closes, so
// the bytes always land where and when the caller wrote them.
#pragma once

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "ravobase/file.h"
#include "win32/file.h"
#include "win32/sync.h"
#include "win32/text.h"

namespace ravobase {

// Wraps a Windows file handle in an object that reads, writes, seeks and formats, and that can
// gather small writes in memory before they reach the file. The whole implementation sits in this
// template, which picks its buffer code at compile time from the base, so the plain object is
// built without any. A non-null handle means an open file, and the reading, writing and
// positioning calls test it first. WriteString and Printf go through Write, which either copies
// into the buffer or calls WriteFile. No method takes a lock, so threads sharing one object must
// take turns.
template <class Base>
class FileOps : public Base {
    static constexpr bool kBuffered = std::is_same_v<Base, CRavoFileEx>;

public:
    FileOps() {
        this->handle = nullptr;
        this->fileName = nullptr;
        if constexpr (kBuffered) {
            this->buffer = nullptr;
            this->bufferSize = 0;
            this->fill = 0;
        }
    }

    // Close must run before the buffer is freed, because it may still have waiting bytes to send
    // from it.
    ~FileOps() {
        if (this->handle) Close();
        std::free(this->fileName);
        if constexpr (kBuffered) std::free(this->buffer);
    }

    int Open(const char* path, const char* mode) override {
        if (this->handle) {
            Close();
            DropName();
        }
        if (!path || !mode) return 0;
        // Close leaves the name in place, so opening a closed object again with the same path
        // reuses the stored copy.
        if (!this->fileName || std::strcmp(this->fileName, path) != 0) {
            DropName();
            size_t n = std::strlen(path) + 1;
            this->fileName = static_cast<char*>(std::malloc(n));
            if (!this->fileName) return 0;
            std::memcpy(this->fileName, path, n);
        }
        DWORD access = 0, share = 0, creation = 0;
        for (const char* m = mode; *m; ++m) {
            switch (*m) {
                case 'r':
                    access |= GENERIC_READ;
                    share |= FILE_SHARE_READ;
                    creation = OPEN_EXISTING;
                    break;
                case 'w':
                    access |= GENERIC_WRITE;
                    creation = CREATE_ALWAYS;
                    break;
                case 'a':
                    access |= GENERIC_WRITE;
                    creation = OPEN_ALWAYS;
                    break;
                case '+':
                    // Only the access is replaced here; sharing and creation stay as the earlier
                    // letter set them. "r+" therefore still needs an existing file, while "w+"
                    // still creates or empties it.
                    access = GENERIC_READ | GENERIC_WRITE;
                    break;
                default:
                    break;
            }
        }
        HANDLE h = CreateFileA(path, access, share, nullptr, creation, 0, nullptr);
        // Both failure values are turned away, so the stored handle is non-null only for an open
        // file.
        if (!h || h == INVALID_HANDLE_VALUE) {
            DropName();
            return 0;
        }
        this->handle = h;
        return 1;
    }

    int IsOpen() override { return this->handle ? 1 : 0; }

    // The handle is closed and cleared even when the waiting bytes could not all be written; -1
    // then reports the loss. It also means that no file was open.
    int Close() override {
        if (!this->handle) return -1;
        bool written = Drain();
        CloseHandle(this->handle);
        this->handle = nullptr;
        return written ? 0 : -1;
    }

    // Returns 0 on success, -1 when no file is open and otherwise a Windows error code. A short
    // write of the waiting bytes shows up as ERROR_WRITE_FAULT if the flush itself succeeds.
    int Flush() override {
        if (!this->handle) return -1;
        bool written = Drain();
        if (!FlushFileBuffers(this->handle)) return static_cast<int>(GetLastError());
        return written ? 0 : static_cast<int>(ERROR_WRITE_FAULT);
    }

    char* ReadLine(char* buffer, DWORD n) override {
        if (!this->handle || !buffer) return nullptr;
        DWORD got = Read(buffer, n);
        if (got == 0) return nullptr;
        const void* newline = std::memchr(buffer, '\n', got);
        if (newline) {
            DWORD i = static_cast<DWORD>(static_cast<const char*>(newline) - buffer);
            // The read usually goes past the line, so the file pointer moves back to just after
            // the newline. With 100 bytes read and the newline at index 9, it moves by -90 and the
            // next read starts at byte 10.
            SeekCurrent(-static_cast<LONGLONG>(got - i - 1));
        }
        return buffer;
    }

    int WriteString(const char* text) override {
        if (!this->handle) return -1;
        if (!text) return 0;
        return static_cast<int>(Write(text, static_cast<DWORD>(std::strlen(text))));
    }

    int Reserved(void*, void*, void*) override { return this->handle ? 0 : -1; }

    int Printf(const char* format, ...) override {
        if (!this->handle) return -1;
        if (!format) return 0;
        char text[10240];
        va_list args;
        va_start(args, format);
        win32::FormatV(text, sizeof(text), format, args);  // cut at 10239 bytes
        va_end(args);
        return static_cast<int>(Write(text, static_cast<DWORD>(std::strlen(text))));
    }

    // A failed read returns 0, just as the end of the file does.
    DWORD Read(void* buffer, DWORD n) override {
        if (!this->handle || !buffer || n == 0) return 0;
        Drain();
        DWORD got = 0;
        return ReadFile(this->handle, buffer, n, &got, nullptr) ? got : 0;
    }

    DWORD Write(const void* data, DWORD n) override {
        if (!this->handle || !data || n == 0) return 0;
        if constexpr (kBuffered) {
            if (this->bufferSize > 0) return BufferedWrite(data, n);
        }
        return WriteThrough(data, n);
    }

    LONGLONG GetSize() override {
        if (!this->handle) return 0;
        Drain();
        LARGE_INTEGER size;
        return GetFileSizeEx(this->handle, &size) ? size.QuadPart : 0;
    }

    int SeekCurrent(LONGLONG offset) override { return Seek(offset, FILE_CURRENT); }
    int SeekBegin(LONGLONG offset) override { return Seek(offset, FILE_BEGIN); }
    int SeekEnd(LONGLONG offset) override { return Seek(offset, FILE_END); }

    const char* GetFileName() override { return this->fileName; }

    LONGLONG Tell() override {
        if (!this->handle) return 0;
        Drain();
        LARGE_INTEGER zero, position;
        zero.QuadPart = 0;
        // A move of zero bytes from the current position changes nothing but reports where the
        // pointer stands.
        return SetFilePointerEx(this->handle, zero, &position, FILE_CURRENT) ? position.QuadPart
                                                                             : -1;
    }

protected:
    void DropName() {
        std::free(this->fileName);
        this->fileName = nullptr;
    }

    int Seek(LONGLONG offset, DWORD method) {
        if (!this->handle) return 0;
        Drain();
        LARGE_INTEGER distance;
        distance.QuadPart = offset;
        return SetFilePointerEx(this->handle, distance, nullptr, method) ? 1 : 0;
    }

    DWORD WriteThrough(const void* data, DWORD n) {
        DWORD written = 0;
        return WriteFile(this->handle, data, n, &written, nullptr) ? written : 0;
    }

    // Writes the waiting bytes; false when they did not all reach the file
    // (they are dropped either way, the failure is the caller's result).
    bool Drain() {
        // The count is cleared before the write, so bytes that failed once are not sent again by a
        // later call.
        if constexpr (kBuffered) {
            if (this->fill == 0 || !this->handle) return true;
            DWORD waiting = this->fill;
            this->fill = 0;
            return WriteThrough(this->buffer, waiting) == waiting;
        }
        return true;
    }

    // The buffer is never filled to its last byte: a write that would reach
    // it sends the waiting bytes first.
    DWORD BufferedWrite(const void* data, DWORD n) {
        // The sum is taken in 64 bits so that a large n cannot wrap round and seem to fit. With a
        // buffer of 8 and 5 bytes waiting, 2 more give 7 and are copied; 3 more give 8, so the 5
        // are sent first and the 3 start the buffer anew.
        if (static_cast<ULONGLONG>(this->fill) + n < this->bufferSize) {
            std::memcpy(this->buffer + this->fill, data, n);
            this->fill += n;
            return n;
        }
        if (!Drain()) return 0;
        if (n < this->bufferSize) {
            std::memcpy(this->buffer, data, n);
            this->fill = n;
            return n;
        }
        // Data as large as the buffer or larger skips it. A partial write counts as 0 here, unlike
        // in WriteThrough, which returns the bytes written.
        return WriteThrough(data, n) == n ? n : 0;
    }
};

class PlainFile final : public FileOps<CRavoFile> {};

class BufferedFile final : public FileOps<CRavoFileEx> {
public:
    // Asking for the current size changes nothing and leaves waiting bytes where they are. Size 0
    // turns buffering off. A result of -1 means a failed allocation or a short write of the old
    // bytes; in the second case the new size is still in force.
    int SetBufferSize(DWORD size) override {
        if (size == bufferSize) return 0;
        bool written = Drain();
        std::free(buffer);
        buffer = nullptr;
        // Cleared before the allocation, so that if it fails the object goes on working with
        // direct writes.
        bufferSize = 0;
        if (size > 0) {
            buffer = static_cast<BYTE*>(std::malloc(size));
            if (!buffer) return -1;
            bufferSize = size;
        }
        return written ? 0 : -1;
    }

    DWORD GetBufferSize() override { return bufferSize; }
};

}  // namespace ravobase
