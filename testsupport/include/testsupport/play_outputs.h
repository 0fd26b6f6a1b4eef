// Plays a splitter's outputs to their ends as fast as they come: one
// recording sink per named output pin, no reference clock. For benchmarks
// that time a whole graph.
#pragma once

#include <initializer_list>

#include "testsupport/recording_sink.h"

namespace testsupport {

struct PlayedOutputs {
    double seconds = -1;  // from Run to the last end of stream; -1 on failure
    long samples = 0;     // samples the sinks received
};

// Pins the splitter lacks are skipped; with none connected the play fails.
PlayedOutputs PlayOutputsToEnd(IGraphBuilder* graph, IBaseFilter* splitter,
                               std::initializer_list<const char16_t*> pinNames,
                               int limitMs = 600000, const SinkOptions& options = {});

}  // namespace testsupport
