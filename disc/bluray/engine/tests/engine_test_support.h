// Shared pieces of the engine tests: an engine that closes itself and
// scratch copies of the written discs.
#pragma once

#include <memory>
#include <string>

#include "bd_test_support.h"
#include "bdengine/bdnav.h"

namespace bdtest {

struct EngineCloser {
    void operator()(BdnavEngine* e) const { BDNAV_Close(e); }
};
using EnginePtr = std::unique_ptr<BdnavEngine, EngineCloser>;

EnginePtr OpenEngine(const std::string& root, BdUnitHookFn hook = nullptr,
                     void* hookContext = nullptr);

// A copy of a written disc (streams stay links) in a fresh scratch folder.
std::string CopyDisc(const std::string& disc, const std::string& name);

}  // namespace bdtest
