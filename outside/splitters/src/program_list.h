// The program list a splitter hands out: built once from the input's
// programs (one program holding every stream when it has none) and kept,
// with its texts, until the list is dropped.
#pragma once

#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "outside_splitters/splitter_interfaces.h"

namespace outside_splitters {

class CProgramList {
public:
    // streams: the stream indexes that have pins; trackKinds: their kinds.
    void Build(const AVFormatContext* context, const std::vector<int>& streams,
               const std::vector<INT32>& kinds);
    SplitterProgramInfo* Head() { return programs_.empty() ? nullptr : programs_.front().get(); }
    bool Built() const { return built_; }
    // Marks the tracks the request names; false when none matches.
    bool Select(const ProgramSwitchRequest& request);
    // The stream of the marked track of a kind in the program chosen last
    // (the first program before any choice); -1 when none.
    int ChosenStream(INT32 kind) const;
    void Clear();

private:
    bool built_ = false;
    size_t chosen_ = 0;
    std::vector<std::unique_ptr<SplitterProgramInfo>> programs_;
    std::vector<std::unique_ptr<SplitterTrackInfo>> tracks_;
    std::vector<std::unique_ptr<std::string>> texts_;

    const char* Keep(const char* text);
    void AddProgram(int index, int number, const char* name, const std::vector<int>& streams,
                    const std::vector<INT32>& kinds, const AVFormatContext* context,
                    const unsigned* only, unsigned onlyCount);
};

}  // namespace outside_splitters
