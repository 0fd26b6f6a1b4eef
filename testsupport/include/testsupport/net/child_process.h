// What the test servers share: starting a script child that reports on its
// first output line, and stopping the child they started.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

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

// Spawns argv (looked up on PATH) with its output on a pipe and reads its
// first line within 30 s (a loaded machine can take seconds just to start
// Python). False when it did not start or said nothing; *pid is then -1.
inline bool StartChildReadingLine(const std::vector<std::string>& argv, pid_t* pid,
                                  std::string* line) {
    *pid = -1;
    line->clear();
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int rc = posix_spawnp(pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        *pid = -1;
        close(fds[0]);
        return false;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (line->find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[64];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        line->append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (line->find('\n') != std::string::npos) return true;
    StopChild(*pid);
    return false;
}

}  // namespace nettest
