// The listener a Shelfbrowser hands to its stream job.
#pragma once

#include <atomic>

#include "wirewarden/wirewarden.h"

namespace shelfbrowse {

class CStreamingState final : public IStreamingState {
public:
    int STDMETHODCALLTYPE OnStreamingEvent(int type, ...) override {
        // The state follows the latest event: type 7 stores and returns -1, and a later type 4
        // sets it back to 0. A failure is therefore not kept until Reset.
        bool failure = type == 1 || type == 2 || type == 3 || type == 6 || type == 7 || type == 8;
        int state = failure ? -1 : 0;
        state_ = state;
        return state;
    }
    int STDMETHODCALLTYPE OnStreamingInfo(int, INT_PTR, INT_PTR) override { return 0; }
    void Reset() { state_ = 0; }
    int State() const { return state_; }

private:
    std::atomic<int> state_{0};
};

}  // namespace shelfbrowse
