// AudioDecoderList: the handle list behind the exported functions. Handles
// are small positive numbers: 1 for the first node of an empty list, the
// tail's number plus one after that.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "soundcore_context.h"

namespace soundcore {

struct AudioFrameInfo {
    int32_t sampleCount = 0;  // of the last frame decoded
};

struct AudioDecoderSlot {
    CSoundcore* context = nullptr;
    AudioFrameInfo info;
    std::mutex use;                // one call at a time on a handle
    std::atomic<int32_t> refs{1};  // the list's reference plus running calls
};

class AudioDecoderList {
public:
    using ContextFactory = CSoundcore* (*)();

    // factory makes fresh contexts; it returns null on a memory shortage.
    explicit constexpr AudioDecoderList(ContextFactory factory) : factory_(factory) {}
    AudioDecoderList(const AudioDecoderList&) = delete;
    AudioDecoderList& operator=(const AudioDecoderList&) = delete;

    // The new handle, or 0 when no decoder could be made.
    int32_t Create();
    // Result as DecodeStatus; the out-parameters are written only for a live handle.
    int32_t Decode(int32_t handle, const uint8_t* input, int32_t length, int16_t* pcm,
                   int32_t* sampleCount, int32_t* consumed);
    void ReInit(int32_t handle);
    int32_t SetLayer(int32_t handle, int32_t value);
    void Close(int32_t handle);
    // Closes every handle.
    void Clear();

private:
    struct Node {
        AudioDecoderSlot* slot;
        Node* next;
        int32_t handle;
    };

    // The slot of handle with a reference taken, or null.
    AudioDecoderSlot* Acquire(int32_t handle);
    static void Release(AudioDecoderSlot* slot);

    ContextFactory factory_;
    std::mutex lock_;
    Node* head_ = nullptr;
    Node* tail_ = nullptr;
};

}  // namespace soundcore
