/*
 * Runs a shell command under a time limit and returns its standard output.
 */
#include "testsupport/process.h"

#include <sys/wait.h>

#include <cstdio>

namespace testsupport {

std::string RunCommand(const std::string& command, int* status, int timeoutSeconds) {
    std::string out;
    const std::string line = "timeout " + std::to_string(timeoutSeconds) + " sh -c '" + [&] {
        std::string quoted;
        // Keeps the command one quoted word for the outer shell: it's becomes it'\''s.
        for (char c : command) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return quoted;
    }() + "'";
    FILE* pipe = popen(line.c_str(), "r");
    if (!pipe) {
        if (status) *status = -1;
        return out;
    }
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
    const int raw = pclose(pipe);
    // An exit code is passed on as it is; death by signal 9 gives 137, as in a shell.
    if (status) *status = raw == -1 ? -1 : WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return out;
}

}  // namespace testsupport
