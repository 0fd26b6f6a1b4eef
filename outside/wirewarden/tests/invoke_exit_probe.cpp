// Invokes a URL and leaves the process as soon as the answer arrives, while
// the library's thread is still inside the callback. Prints "answered", and
// "thread ended" when that thread ended before the process did.
// Usage: wirewarden_invoke_exit_probe URL
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "wirewarden/wirewarden.h"

namespace {

struct EndMark {
    bool armed = false;
    ~EndMark() {
        if (!armed) return;
        std::fputs("thread ended\n", stdout);
        std::fflush(stdout);
    }
};
thread_local EndMark t_mark;

std::mutex g_lock;
std::condition_variable g_answered;
bool g_done = false;

int STDMETHODCALLTYPE Callback(const char*, int, void*) {
    t_mark.armed = true;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_done = true;
    }
    g_answered.notify_all();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: wirewarden_invoke_exit_probe URL\n", stderr);
        return 2;
    }
    const std::string narrow = argv[1];
    const std::u16string url(narrow.begin(), narrow.end());
    if (smiInvokeUrl(url.c_str(), nullptr, 0, &Callback, nullptr) != S_OK) return 1;
    std::unique_lock<std::mutex> hold(g_lock);
    if (!g_answered.wait_for(hold, std::chrono::seconds(10), [] { return g_done; })) return 1;
    std::fputs("answered\n", stdout);
    std::fflush(stdout);
    return 0;
}
