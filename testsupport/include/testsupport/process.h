// Runs a reference tool (ffprobe, ffmpeg, ...) for a test.
#pragma once

#include <string>

namespace testsupport {

// Runs the shell command under `timeout` and answers its standard output;
// *status (when given) is its exit status, 124 when the time ran out, -1
// when it could not be started.
std::string RunCommand(const std::string& command, int* status = nullptr, int timeoutSeconds = 120);

}  // namespace testsupport
