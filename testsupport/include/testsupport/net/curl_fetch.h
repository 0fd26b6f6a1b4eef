// What the download benchmarks compare against: curl fetching a URL to
// nowhere, and a large sparse file for the servers to serve.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

extern char** environ;

namespace nettest {

// Seconds curl takes for the URL, or a negative value when curl failed or
// fetched another number of bytes than expected.
inline double CurlSeconds(const std::string& url, long long expectedBytes) {
    const std::string command = "curl -s -o /dev/null -w '%{size_download}' '" + url + "'";
    auto start = std::chrono::steady_clock::now();
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    long long fetched = -1;
    if (std::fscanf(pipe, "%lld", &fetched) != 1) fetched = -1;
    const int status = pclose(pipe);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return status == 0 && fetched == expectedBytes ? seconds : -1;
}

// A file of zeros that takes no disk space; false when it cannot be made.
inline bool MakeSparseFile(const std::string& path, long long size) {
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd < 0) return false;
    bool ok = ftruncate(fd, size) == 0;
    close(fd);
    return ok;
}

}  // namespace nettest
