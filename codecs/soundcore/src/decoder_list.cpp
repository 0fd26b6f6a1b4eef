/*
 * Keeps decoders in a linked list and runs calls on them by handle. lock_ guards the list only;
 * decoding runs under the slot's own mutex, so calls on different handles do not wait for each
 * other. Each call takes a reference with Acquire and gives it back with Release, and whoever
 * drops the last one frees the context and slot.
 */
#include "decoder_list.h"

#include <cstdio>
#include <limits>
#include <new>

namespace soundcore {

int32_t AudioDecoderList::Create() {
    auto fail = [] {
        std::fputs("create MPEG context failure\n", stdout);
        return 0;
    };
    // A decoder without a context could never decode: a memory shortage is
    // reported here instead of through a handle that always fails.
    CSoundcore* context = factory_();
    if (!context) return fail();
    AudioDecoderSlot* slot = new (std::nothrow) AudioDecoderSlot;
    Node* node = new (std::nothrow) Node{slot, nullptr, 0};
    // Deleting a null pointer does nothing, so this covers either allocation failing.
    if (!slot || !node) {
        delete context;
        delete slot;
        delete node;
        return fail();
    }
    slot->context = context;

    std::lock_guard<std::mutex> hold(lock_);
    if (tail_ && tail_->handle == std::numeric_limits<int32_t>::max()) {
        delete context;
        delete slot;
        delete node;
        return fail();
    }
    // Numbers rise along the list and so stay unique in it. With 1, 2, 3 open, closing 2 makes the
    // next handle 4, while closing 3 makes it 3 again.
    node->handle = tail_ ? tail_->handle + 1 : 1;
    if (tail_)
        tail_->next = node;
    else
        head_ = node;
    tail_ = node;
    return node->handle;
}

AudioDecoderSlot* AudioDecoderList::Acquire(int32_t handle) {
    if (handle <= 0) return nullptr;
    std::lock_guard<std::mutex> hold(lock_);
    for (Node* n = head_; n; n = n->next) {
        if (n->handle == handle) {
            // Relaxed is enough: under lock_ the list's own reference keeps the count above zero.
            n->slot->refs.fetch_add(1, std::memory_order_relaxed);
            return n->slot;
        }
    }
    return nullptr;
}

void AudioDecoderList::Release(AudioDecoderSlot* slot) {
    if (slot->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete slot->context;
        delete slot;
    }
}

int32_t AudioDecoderList::Decode(int32_t handle, const uint8_t* input, int32_t length, int16_t* pcm,
                                 int32_t* sampleCount, int32_t* consumed) {
    AudioDecoderSlot* slot = Acquire(handle);
    if (!slot) return 0;
    DecodeOutcome result;
    {
        // The mutex lives in the slot, so the block must end before Release, which may delete the
        // slot.
        std::lock_guard<std::mutex> use(slot->use);
        if (consumed) *consumed = 0;
        if (input && pcm && length > 0) result = slot->context->Decode(input, size_t(length), pcm);
        // kNoFrame keeps the count of the frame before; a skipped Layer III frame sets it to 0.
        if (result.status != kNoFrame) slot->info.sampleCount = result.samples;
        if (consumed) *consumed = int32_t(result.consumed);
        if (sampleCount) *sampleCount = slot->info.sampleCount;
    }
    Release(slot);
    return result.status;
}

void AudioDecoderList::ReInit(int32_t handle) {
    AudioDecoderSlot* slot = Acquire(handle);
    if (!slot) return;
    {
        std::lock_guard<std::mutex> use(slot->use);
        slot->context->Reset();
    }
    Release(slot);
}

int32_t AudioDecoderList::SetLayer(int32_t handle, int32_t value) {
    AudioDecoderSlot* slot = Acquire(handle);
    if (!slot) return 0;
    int32_t old;
    {
        std::lock_guard<std::mutex> use(slot->use);
        old = slot->context->SetLayer(value);
    }
    Release(slot);
    return old;
}

void AudioDecoderList::Close(int32_t handle) {
    if (handle <= 0) return;
    Node* found = nullptr;
    {
        std::lock_guard<std::mutex> hold(lock_);
        Node* prev = nullptr;
        for (Node* n = head_; n; prev = n, n = n->next) {
            if (n->handle != handle) continue;
            (prev ? prev->next : head_) = n->next;
            // Removing the only node leaves tail_ null, and Create starts again at 1.
            if (tail_ == n) tail_ = prev;
            found = n;
            break;
        }
    }
    if (!found) return;
    // A call still running on the handle keeps the slot until it returns.
    Release(found->slot);
    delete found;
}

void AudioDecoderList::Clear() {
    Node* n;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Detaches the whole chain under the lock, so the nodes can be freed without holding it.
        n = head_;
        head_ = tail_ = nullptr;
    }
    while (n) {
        Node* next = n->next;
        Release(n->slot);
        delete n;
        n = next;
    }
}

}  // namespace soundcore
