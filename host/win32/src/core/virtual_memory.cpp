#include <sys/mman.h>

#include <cstring>
#include <iterator>
#include <new>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "win32/memory.h"
#include "win32/sync.h"

namespace {

// Regions handed out, by base: MEM_RELEASE needs the size munmap wants.
// Picture-sized regions committed read-write at once and never decommitted
// in part are "whole": released, a few are kept mapped and handed out again,
// cleared, for the next request of their size. Clearing pages already
// faulted in costs far less than faulting in fresh ones, which on some
// hosts costs tens of milliseconds a picture.
struct Regions {
    std::mutex lock;
    std::map<uintptr_t, SIZE_T> sizes;
    std::set<uintptr_t> whole;
    std::vector<std::pair<void*, SIZE_T>> kept;  // oldest first
    SIZE_T keptBytes = 0;
};
constexpr SIZE_T kKeptBytes = SIZE_T(48) << 20;
constexpr size_t kKeptRegions = 8;

Regions& All() {
    static Regions* r = new Regions;
    return *r;
}

int Protection(DWORD protect) {
    switch (protect) {
        case PAGE_NOACCESS:
            return PROT_NONE;
        case PAGE_READONLY:
            return PROT_READ;
        case PAGE_EXECUTE_READ:
            return PROT_READ | PROT_EXEC;
        case PAGE_EXECUTE_READWRITE:
            return PROT_READ | PROT_WRITE | PROT_EXEC;
        case PAGE_READWRITE:
            return PROT_READ | PROT_WRITE;
        default:
            return -1;
    }
}

// Regions from this size on are mapped on huge-page boundaries and offered
// transparent huge pages: a picture-sized block then costs a few faults on
// first touch instead of one per 4 KB page.
constexpr SIZE_T kHugePage = SIZE_T(2) << 20;

// A fresh anonymous mapping of at least *size bytes. Committed at once and
// from kHugePage on, it starts and ends on huge-page boundaries (*size grows
// to the end) so that its last part is not left to small pages. Null on
// failure.
void* MapRegion(SIZE_T* size, int prot, bool committed) {
    const int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
    if (!committed || *size < kHugePage || *size > SIZE_MAX - 2 * kHugePage) {
        void* p = mmap(nullptr, *size, prot, flags, -1, 0);
        return p == MAP_FAILED ? nullptr : p;
    }
    const SIZE_T whole = (*size + kHugePage - 1) & ~(kHugePage - 1);
    auto* raw = static_cast<char*>(mmap(nullptr, whole + kHugePage, prot, flags, -1, 0));
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t at = (reinterpret_cast<uintptr_t>(raw) + kHugePage - 1) & ~(kHugePage - 1);
    char* base = reinterpret_cast<char*>(at);
    const SIZE_T head = static_cast<SIZE_T>(base - raw);
    if (head) munmap(raw, head);
    munmap(base + whole, kHugePage - head);
    madvise(base, whole, MADV_HUGEPAGE);  // refused where the system has none
    *size = whole;
    return base;
}

// The region holding [p, p + size), or end.
std::map<uintptr_t, SIZE_T>::iterator Holding(Regions& r, uintptr_t p, SIZE_T size) {
    auto it = r.sizes.upper_bound(p);
    if (it == r.sizes.begin()) return r.sizes.end();
    --it;
    return p + size <= it->first + it->second ? it : r.sizes.end();
}

// The region kept last of exactly this mapped size (the likeliest still
// in the caches), taken out of the kept list; null when there is none.
// Under the lock.
void* TakeKept(Regions& r, SIZE_T size) {
    for (auto it = r.kept.rbegin(); it != r.kept.rend(); ++it) {
        if (it->second != size) continue;
        void* p = it->first;
        r.keptBytes -= size;
        r.kept.erase(std::next(it).base());
        return p;
    }
    return nullptr;
}

// Notes a region as whole; without room for the note it is simply not kept.
void MarkWhole(Regions& r, void* p) {
    try {
        r.whole.insert(reinterpret_cast<uintptr_t>(p));
    } catch (const std::bad_alloc&) {
    }
}

// Keeps a released whole region (the oldest ones go when over the bound).
// Under the lock.
void Keep(Regions& r, void* p, SIZE_T size) {
    try {
        r.kept.emplace_back(p, size);
        r.keptBytes += size;
    } catch (const std::bad_alloc&) {
        munmap(p, size);
    }
    while (!r.kept.empty() && (r.keptBytes > kKeptBytes || r.kept.size() > kKeptRegions)) {
        munmap(r.kept.front().first, r.kept.front().second);
        r.keptBytes -= r.kept.front().second;
        r.kept.erase(r.kept.begin());
    }
}

// Picture-sized and committed read-write at once: may be kept and reused.
bool Reusable(SIZE_T mappedSize, int prot, DWORD type) {
    return (type & MEM_COMMIT) && prot == (PROT_READ | PROT_WRITE) && mappedSize >= kHugePage;
}

}  // namespace

extern "C" {

LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD type, DWORD protect) {
    int prot = Protection(protect);
    if (size == 0 || prot < 0 || !(type & (MEM_COMMIT | MEM_RESERVE))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Regions& r = All();
    std::unique_lock<std::mutex> g(r.lock);
    if (address && !(type & MEM_RESERVE)) {  // commit inside a reserved region
        auto it = Holding(r, reinterpret_cast<uintptr_t>(address), size);
        if (it == r.sizes.end() || mprotect(address, size, prot) != 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        if (prot != (PROT_READ | PROT_WRITE)) r.whole.erase(it->first);
        return address;
    }
    int initial = (type & MEM_COMMIT) ? prot : PROT_NONE;
    if (Reusable(size, prot, type) && size <= SIZE_MAX - kHugePage) {
        const SIZE_T mapped = (size + kHugePage - 1) & ~(kHugePage - 1);
        if (void* p = TakeKept(r, mapped)) {
            r.sizes[reinterpret_cast<uintptr_t>(p)] = mapped;
            MarkWhole(r, p);
            g.unlock();
            std::memset(p, 0, mapped);  // as fresh pages are
            return p;
        }
    }
    void* p = MapRegion(&size, initial, (type & MEM_COMMIT) != 0);
    if (!p) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    r.sizes[reinterpret_cast<uintptr_t>(p)] = size;
    if (Reusable(size, prot, type)) MarkWhole(r, p);
    return p;
}

BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD type) {
    Regions& r = All();
    std::lock_guard<std::mutex> g(r.lock);
    uintptr_t p = reinterpret_cast<uintptr_t>(address);
    if (type == MEM_RELEASE) {
        auto it = r.sizes.find(p);
        if (size != 0 || it == r.sizes.end()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        if (r.whole.erase(p))
            Keep(r, address, it->second);
        else
            munmap(address, it->second);
        r.sizes.erase(it);
        return TRUE;
    }
    if (type == MEM_DECOMMIT) {
        auto it = Holding(r, p, size);
        if (it == r.sizes.end()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        if (size == 0) size = it->second - (p - it->first);
        r.whole.erase(it->first);  // parts of it are no longer mapped read-write
        // Fresh zero pages on the next commit, no access until then.
        madvise(address, size, MADV_DONTNEED);
        mprotect(address, size, PROT_NONE);
        return TRUE;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

}  // extern "C"
