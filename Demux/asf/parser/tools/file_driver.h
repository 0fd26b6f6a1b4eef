// Drives the parser over a file the way the splitter does (pull reads into the
// Process buffer), or with the file's bytes handed over directly, or pushed.
// Fragments are assembled into whole objects. For tools, tests and benchmarks.
#pragma once

#include "asfparser/asf_parser.h"
#include "file_window.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace asftool {

enum class Feed {
    Pull,    // reads copy the bytes into the parser's buffer
    Mapped,  // reads point into the driver's window on the file
    Push,    // the Process buffer is the stream itself
};

struct Object {
    int type = 0;  // 1 video, 2 audio
    int64_t time = 0;
    int hasTime = 0;
    int key = 0;
    uint32_t fragments = 0;
    std::vector<uint8_t> data;
};

class FileDriver {
public:
    FileDriver() = default;
    ~FileDriver();
    FileDriver(const FileDriver&) = delete;
    FileDriver& operator=(const FileDriver&) = delete;

    // Opens the file (pushed: maps it whole) and the parser; false when the file cannot be read
    // or the parser refuses to open it.
    bool Open(const std::string& path, Feed feed);
    // The same over bytes the caller keeps alive (nothing is copied).
    bool OpenMemory(const uint8_t* data, uint64_t size, Feed feed);
    // ParseHeader's result.
    int ParseHeader();
    AsfParserOps* Ops() const { return ops_; }
    uint64_t FileSize() const { return size_; }

    // Runs Process until the end; each finished object goes to onObject. The
    // answer is the last Process result (3 at a normal end).
    int Run(const std::function<void(const Object&)>& onObject, uint32_t maxCalls = 0);
    int Seek(int64_t* time, int* atEnd);
    uint64_t ProcessCalls() const { return calls_; }

private:
    static int Read(void* ctx, uint8_t** buf, int allocate, uint64_t pos, uint64_t advance,
                    uint32_t len, uint32_t* got, void** owned);
    static int Deliver(void* ctx, const uint8_t* data, uint32_t len, int64_t time, int hasTime,
                       int type, uint64_t pos, uint8_t sendPrevious, const uint8_t* id,
                       uint32_t idLen, int key);
    void Flush(int type);

    bool OpenParser(Feed feed);
    // n bytes at pos, from memory or through the file window.
    const uint8_t* Bytes(uint64_t pos, uint32_t n);

    FileWindow window_;
    const uint8_t* map_ = nullptr;
    bool mapped_ = false;
    uint64_t size_ = 0;
    Feed feed_ = Feed::Pull;
    AsfParserOps* ops_ = nullptr;
    Object pending_[3];
    bool open_[3] = {};
    const std::function<void(const Object&)>* sink_ = nullptr;
    uint64_t calls_ = 0;
};

// Lowercase hex MD5 of some bytes.
std::string Md5Hex(const uint8_t* data, size_t len);

}  // namespace asftool
