// Manual- and auto-reset events.
#pragma once

#include "kernel_object.h"

namespace win32::detail {

class EventObject final : public KernelObject {
public:
    EventObject(bool manualReset, bool initialState)
        : KernelObject(ObjectKind::Event), manual(manualReset), signaled(initialState) {}

    bool Waitable() const override { return true; }
    bool Signaled(DWORD) const override { return signaled; }
    bool Consume(DWORD) override {
        if (!manual) signaled = false;
        return false;
    }

    const bool manual;
    bool signaled;  // wait lock
};

// Helpers over an object already looked up (the timers and the input events
// use them too).
void SetEventObject(EventObject& ev);
void PulseEventObject(EventObject& ev);

}  // namespace win32::detail
