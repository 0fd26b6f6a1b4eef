/*
 * Passes a stream of bytes through a queue of 1 MiB blocks, filled at the back and released at the
 * front. The byte at offset i sits at head_ + i; dividing by kBlock gives its block, the remainder
 * its place there. Emptied blocks go to a small spare list that Append draws on before allocating.
 */
#include "byte_window.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace wirewarden {

void ByteWindow::Retire(Block block) {
    // Beyond kSpareBlocks the block is freed on return.
    if (spare_.size() < kSpareBlocks) spare_.push_back(std::move(block));
}

void ByteWindow::Clear() {
    while (!blocks_.empty()) {
        Retire(std::move(blocks_.front()));
        blocks_.pop_front();
    }
    head_ = size_ = 0;
}

bool ByteWindow::Append(const void* data, size_t n) {
    // Make room first, so a failure leaves the window as it was.
    size_t need = (head_ + size_ + n + kBlock - 1) / kBlock;
    try {
        while (blocks_.size() < need) {
            Block block;
            if (!spare_.empty()) {
                block = std::move(spare_.back());
                spare_.pop_back();
            } else {
                block.reset(new unsigned char[kBlock]);
            }
            blocks_.push_back(std::move(block));
        }
    } catch (const std::bad_alloc&) {
        // Blocks already added stay at the back and count towards the next call's need.
        return false;
    }
    const auto* in = static_cast<const unsigned char*>(data);
    size_t at = head_ + size_;
    size_ += n;
    while (n) {
        size_t within = at % kBlock;
        size_t part = std::min(n, kBlock - within);
        std::memcpy(blocks_[at / kBlock].get() + within, in, part);
        in += part, at += part, n -= part;
    }
    return true;
}

void ByteWindow::DropFront(size_t n) {
    n = std::min(n, size_);
    size_ -= n;
    head_ += n;
    // An emptied window gives up its partly used block too, which brings head_ back to 0.
    while (head_ >= kBlock || (size_ == 0 && !blocks_.empty())) {
        Retire(std::move(blocks_.front()));
        blocks_.pop_front();
        head_ = head_ >= kBlock ? head_ - kBlock : 0;
    }
}

void ByteWindow::CopyOut(size_t offset, void* out, size_t n) const {
    auto* o = static_cast<unsigned char*>(out);
    size_t at = head_ + offset;
    while (n) {
        size_t within = at % kBlock;
        size_t part = std::min(n, kBlock - within);
        std::memcpy(o, blocks_[at / kBlock].get() + within, part);
        o += part, at += part, n -= part;
    }
}

}  // namespace wirewarden
