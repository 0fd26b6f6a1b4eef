// Picture-sized page blocks, a few kept from one medium to the next.
#include <mutex>
#include <vector>

#include "win32/page_allocator.h"

namespace {

// About two 1080p pictures' worth of renderer buffers and their surfaces.
constexpr size_t kKeptBytes = size_t(64) << 20;
constexpr size_t kKeptBlocks = 16;

struct Block {
    void* base;
    size_t size;  // at least this many bytes are usable
};

// The kept blocks, oldest first.
struct Kept {
    std::mutex lock;
    std::vector<Block> blocks;
    size_t bytes = 0;
};

Kept& Spares() {
    static Kept* kept = new Kept;
    return *kept;
}

}  // namespace

namespace win32 {

void* TakePageBlock(size_t size) {
    Kept& k = Spares();
    {
        std::lock_guard<std::mutex> hold(k.lock);
        // The smallest that fits and wastes at most half of itself.
        auto best = k.blocks.end();
        for (auto it = k.blocks.begin(); it != k.blocks.end(); ++it)
            if (it->size >= size && it->size / 2 <= size &&
                (best == k.blocks.end() || it->size < best->size))
                best = it;
        if (best != k.blocks.end()) {
            void* base = best->base;
            k.bytes -= best->size;
            k.blocks.erase(best);
            return base;
        }
    }
    return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void GivePageBlock(void* block, size_t size) {
    if (!block) return;
    {
        Kept& k = Spares();
        std::lock_guard<std::mutex> hold(k.lock);
        try {
            if (size <= kKeptBytes) {
                k.blocks.push_back({block, size});
                k.bytes += size;
                block = nullptr;
            }
        } catch (const std::bad_alloc&) {
        }
        while (!k.blocks.empty() && (k.bytes > kKeptBytes || k.blocks.size() > kKeptBlocks)) {
            k.bytes -= k.blocks.front().size;
            VirtualFree(k.blocks.front().base, 0, MEM_RELEASE);
            k.blocks.erase(k.blocks.begin());
        }
    }
    if (block) VirtualFree(block, 0, MEM_RELEASE);
}

}  // namespace win32
