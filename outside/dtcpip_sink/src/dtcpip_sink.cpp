// The DTCP-IP sink stand-in: the sink object and its one export.
#include "dtcpip_sink/dtcpip_sink.h"

#include <new>

#include "depacketer.h"
#include "toy_ake.h"
#include "win32/types.h"

namespace {

// What an HDTCPAKE points to. Just the key is kept, as RunToyAke closes its socket before it
// returns.
struct ToyAke {
    ToyKey key;
};

class ToySink final : public IDtcpipSink {
public:
    int Release() override {
        // The sink keeps no list of its handles, so exchanges and depacketers still open are not
        // freed here; the caller closes them itself.
        delete this;
        return 0;
    }
    int Reserved1() override { return 0; }
    int dtcp_startup() override {
        started_ = true;
        return 0;
    }
    int dtcp_cleanup() override {
        started_ = false;
        return 0;
    }
    // Blocks until the exchange ends, whatever the synch argument says. The handle is cleared
    // first, so a failure past the null check leaves it null.
    int dtcp_sink_do_ake_synch(const char* host, unsigned short port, int, HDTCPAKE* ake) override {
        if (!ake) return DTCP_E_FAILED;
        *ake = nullptr;
        // dtcp_startup must have been called, and dtcp_cleanup not since.
        if (!started_ || !host) return DTCP_E_FAILED;
        ToyKey key;
        switch (RunToyAke(host, port, &key)) {
            case AkeResult::Ok:
                break;
            case AkeResult::Refused:
                return DTCP_E_REFUSED;
            case AkeResult::TimedOut:
                return DTCP_E_TIMEOUT;
            case AkeResult::Failed:
                return DTCP_E_FAILED;
        }
        auto* made = new (std::nothrow) ToyAke{key};
        if (!made) return DTCP_E_FAILED;
        *ake = made;
        return 0;
    }
    int dtcp_sink_close_ake(HDTCPAKE ake) override {
        // Deleting null does nothing, so closing a null handle also answers 0.
        delete static_cast<ToyAke*>(ake);
        return 0;
    }
    int dtcp_sink_create_depacketer(HDTCPAKE ake, HDTCPDEPACKETER* depacketer) override {
        // The depacketer takes a copy of the key, so the exchange may be closed while the
        // depacketer is still in use.
        if (!ake || !depacketer) return DTCP_E_FAILED;
        *depacketer = new (std::nothrow) ToyDepacketer(static_cast<ToyAke*>(ake)->key);
        return *depacketer ? 0 : DTCP_E_FAILED;
    }
    int dtcp_sink_depacketize(HDTCPDEPACKETER depacketer, BYTE* input, int inputLength,
                              BYTE* output, int* outputLength, int* consumed) override {
        if (!depacketer) return DTCP_E_FAILED;
        return static_cast<ToyDepacketer*>(depacketer)
            ->Depacketize(input, inputLength, output, outputLength, consumed);
    }
    int Reserved8() override { return 0; }
    int dtcp_sink_destroy_depacketer(HDTCPDEPACKETER depacketer) override {
        delete static_cast<ToyDepacketer*>(depacketer);
        return 0;
    }

private:
    bool started_ = false;
};

}  // namespace

// The new sink is not started yet. The caller owns it and frees it with Release, not with delete.
RAVO_EXPORT int CreateDtcpipSink(IDtcpipSink** sink) {
    if (!sink) return DTCP_E_FAILED;
    *sink = new (std::nothrow) ToySink;
    return *sink ? 0 : DTCP_E_FAILED;
}
