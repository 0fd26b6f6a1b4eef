/*
 * Feeds an ASF file or a block of memory to the parser and joins the fragments that come back into
 * whole objects. The parser calls Read for bytes and Deliver for payload, both with the driver as
 * context; Deliver collects into one slot per stream type, and Flush hands a finished slot to the
 * callback given to Run. Open or OpenMemory must succeed before ParseHeader, Seek or Run, which
 * use the parser without checking for it.
 */
#include "file_driver.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavutil/md5.h>
}

namespace asftool {

std::string Md5Hex(const uint8_t* data, size_t len) {
    uint8_t sum[16];
    av_md5_sum(sum, data, static_cast<int>(len));
    static const char hex[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : sum) {
        s += hex[b >> 4];
        s += hex[b & 15];
    }
    return s;
}

// The parser goes first, so the bytes outlive it. mapped_ marks a mapping made by Open; memory
// from OpenMemory stays with the caller.
FileDriver::~FileDriver() {
    if (ops_) ops_->Destroy(&ops_);
    if (map_ && mapped_) munmap(const_cast<uint8_t*>(map_), size_);
}

bool FileDriver::Open(const std::string& path, Feed feed) {
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_size <= 0) {
        ::close(fd);
        return false;
    }
    size_ = static_cast<uint64_t>(st.st_size);
    if (feed != Feed::Push) {
        // Pulled feeds read through a bounded window: memory stays flat
        // however large the file is.
        ::close(fd);
        if (!window_.Open(path)) return false;
        size_ = window_.Size();
        return OpenParser(feed);
    }
    // The pushed stream is the whole file; mapped in one go, cheaper than a
    // page fault per 4 KiB on first touch.
    void* m = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    ::close(fd);
    // The mapping stays valid after the descriptor is closed. mmap reports failure with
    // MAP_FAILED, not null.
    if (m == MAP_FAILED) return false;
    map_ = static_cast<const uint8_t*>(m);
    mapped_ = true;
    return OpenParser(feed);
}

bool FileDriver::OpenMemory(const uint8_t* data, uint64_t size, Feed feed) {
    if (!data || size == 0) return false;
    map_ = data;
    size_ = size;
    return OpenParser(feed);
}

bool FileDriver::OpenParser(Feed feed) {
    feed_ = feed;
    ops_ = AsfParserCreate();
    if (!ops_) return false;
    // A pushed stream is opened with all ones as its size, in both halves, and SetFileSize is
    // skipped for it.
    uint64_t size = feed == Feed::Push ? ~0ull : size_;
    if (ops_->Open(ops_, this, static_cast<uint32_t>(size), static_cast<uint32_t>(size >> 32), Read,
                   Deliver) != 0)
        return false;
    if (feed != Feed::Push) ops_->SetFileSize(ops_, &size_);
    return true;
}

int FileDriver::ParseHeader() {
    if (feed_ == Feed::Push)
        return ops_->ParseHeader(ops_, map_,
                                 size_ > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size_));
    return ops_->ParseHeader(ops_, nullptr, 0);
}

// With allocate set, the block in *owned is freed first and a new one may take its place; a null
// buf therefore only releases. *owned must be null or come from malloc.
int FileDriver::Read(void* ctx, uint8_t** buf, int allocate, uint64_t pos, uint64_t advance,
                     uint32_t len, uint32_t* got, void** owned) {
    auto* d = static_cast<FileDriver*>(ctx);
    if (allocate) {
        if (owned) {
            std::free(*owned);
            *owned = nullptr;
        }
        if (!buf || !got || len == 0) return 0;
        *got = 0;
        if (pos >= d->size_) return 0;
        // Clamped to the end of the file: size 1000, pos 900 and len 256 give 100 bytes.
        uint32_t n = static_cast<uint32_t>(d->size_ - pos < len ? d->size_ - pos : len);
        const uint8_t* src = d->Bytes(pos, n);
        if (!src) return -1;
        auto* mem = static_cast<uint8_t*>(std::malloc(len));
        if (!mem) return -3;
        std::memcpy(mem, src, n);
        *buf = mem;
        if (owned) *owned = mem;
        *got = n;
        return 0;
    }
    if (!buf || !got) return 0;  // release: nothing held
    *got = 0;
    // The bytes already lie in the Process buffer, so the read only moves the pointer and pos is
    // not used.
    if (d->feed_ == Feed::Push) {
        *buf += advance;
        *got = len;
        return 0;
    }
    // Reading past the end is no error: the result is 0 with *got at 0.
    if (pos >= d->size_) return 0;
    uint32_t n = static_cast<uint32_t>(d->size_ - pos < len ? d->size_ - pos : len);
    const uint8_t* src = d->Bytes(pos, n);
    if (!src) return -1;
    if (d->feed_ == Feed::Mapped) {
        *buf = const_cast<uint8_t*>(src);
    } else {
        std::memcpy(*buf, src, n);
    }
    *got = n;
    return 0;
}

// With map_ set the window is never touched, whatever the feed. Nothing is checked against the
// size here; Read clamps first.
const uint8_t* FileDriver::Bytes(uint64_t pos, uint32_t n) {
    return map_ ? map_ + pos : window_.At(pos, n);
}

void FileDriver::Flush(int type) {
    if (!open_[type]) return;
    open_[type] = false;
    if (sink_ && *sink_) (*sink_)(pending_[type]);
}

int FileDriver::Deliver(void* ctx, const uint8_t* data, uint32_t len, int64_t time, int hasTime,
                        int type, uint64_t, uint8_t sendPrevious, const uint8_t*, uint32_t,
                        int key) {
    auto* d = static_cast<FileDriver*>(ctx);
    if (type != 1 && type != 2) return -10;
    // A time or sendPrevious ends the object being built. With hasTime 1, 0, 0, 1 and sendPrevious
    // 0, the first three fragments form one object and the fourth starts the next.
    if (sendPrevious || hasTime) d->Flush(type);
    Object& o = d->pending_[type];
    if (!d->open_[type]) {
        o.type = type;
        o.time = time;
        o.hasTime = hasTime;
        o.key = key;
        o.fragments = 0;
        o.data.clear();
        d->open_[type] = true;
    }
    o.data.insert(o.data.end(), data, data + len);
    ++o.fragments;
    return 0;
}

int FileDriver::Run(const std::function<void(const Object&)>& onObject, uint32_t maxCalls) {
    sink_ = &onObject;
    uint32_t packet = 0;
    ops_->GetPacketSize(ops_, &packet);
    int r = ASF_OK;
    if (feed_ == Feed::Push) {
        uint64_t off = 0;
        // For 3200-byte packets this is 64 * 3456 = 221184 bytes.
        uint64_t chunk = 64ull * (packet + 256);
        while (off < size_) {
            uint64_t n = size_ - off < chunk ? size_ - off : chunk;
            uint32_t consumed = 0;
            r = ops_->Process(ops_, const_cast<uint8_t*>(map_ + off), static_cast<uint32_t>(n),
                              &consumed);
            ++calls_;
            off += consumed;
            if (r == ASF_STOPPED || r < 0 || (maxCalls && calls_ >= maxCalls)) break;
            // Nothing was consumed, so the parser gets a larger piece, unless it already had the
            // whole rest. Doubling only below 2^31 keeps the length within 32 bits.
            if (consumed == 0) {
                if (n == size_ - off || chunk >= (1ull << 31)) break;
                chunk *= 2;
            }
        }
    } else {
        // As the splitter: one buffer of a packet plus a little per call, the
        // window growing by a buffer while the parser asks for more data.
        const uint32_t unit = packet + 256;
        std::vector<uint8_t> ring(static_cast<size_t>(unit) * 100);
        uint32_t filled = unit;
        for (;;) {
            uint32_t consumed = 0;
            r = ops_->Process(ops_, ring.data(), filled, &consumed);
            ++calls_;
            if (r == ASF_STOPPED || r < 0 || (maxCalls && calls_ >= maxCalls)) break;
            if (r == ASF_NEED_DATA) {
                // The window may grow to 100 units; any result other than ASF_NEED_DATA that keeps
                // the loop going shrinks it back to one.
                if (filled + unit > ring.size()) break;
                filled += unit;
            } else {
                filled = unit;
            }
        }
    }
    // The last object of each type has no later fragment to push it out. This must run before
    // sink_ is cleared, or those objects would be lost.
    Flush(1);
    Flush(2);
    sink_ = nullptr;
    return r;
}

int FileDriver::Seek(int64_t* time, int* atEnd) {
    // Drops half-built objects undelivered, so data from before the seek is not joined to what
    // follows; Deliver resets a closed slot on its next fragment.
    open_[1] = open_[2] = false;
    return ops_->Seek(ops_, time, nullptr, atEnd);
}

}  // namespace asftool
