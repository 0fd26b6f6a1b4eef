// What the test servers share: stopping the child they started.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nettest {

// SIGTERM, up to 2 s for the child to go, then SIGKILL; pid becomes -1.
inline void StopChild(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; ++i) usleep(20000);
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    pid = -1;
}

}  // namespace nettest
