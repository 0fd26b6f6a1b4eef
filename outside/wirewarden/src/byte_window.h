// A run of bytes kept in fixed blocks: appending at the back and dropping at
// the front move nothing that stays, and blocks dropped at the front are
// reused at the back. Fresh memory is slow to touch the first time, so a
// window that streams through reuses the same few blocks instead of
// growing into new ones.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

namespace wirewarden {

class ByteWindow {
public:
    static constexpr size_t kBlock = 1u << 20;
    static constexpr size_t kSpareBlocks = 8;  // kept for reuse after a drop

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    size_t Blocks() const { return blocks_.size() + spare_.size(); }  // allocated

    void Clear();
    // False (the window as it was) when memory runs out.
    bool Append(const void* data, size_t n);
    void DropFront(size_t n);
    // Copies n bytes from `offset` bytes past the front; the caller keeps
    // offset + n within size().
    void CopyOut(size_t offset, void* out, size_t n) const;

private:
    using Block = std::unique_ptr<unsigned char[]>;
    void Retire(Block block);

    std::deque<Block> blocks_;
    std::vector<Block> spare_;
    size_t head_ = 0;  // the front's offset in the first block
    size_t size_ = 0;
};

}  // namespace wirewarden
