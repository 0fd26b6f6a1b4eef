// A scripted session object standing in for Hrefbroker's: answers what the
// test sets, records every call in order and hands the test the data
// callback it was given.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "hrefbroker/hrefhandler.h"

namespace testsupport {

// Lets a test stage a session's answers and check what was asked of it. The test fills
// SessionFactory::script, and Create copies it into a new FakeSession, so later edits to the
// factory's script don't reach a session already made; its own copy, s_, can be changed instead.
// Sessions append to the factory's one log, which outlives them. Data is pulled through Read or
// pushed through the callback that SetOutputDataMethod stored, so that call has to come before a
// Start that pushes. The factory's state is static and carries over between tests until Reset.
struct SessionScript {
    int openResult = 0;
    int outputResult = 0;
    int readStatus = 0;
    long readBytes = -1;  // bytes a read reports (-1: as asked)
    int kind = 0;
    int subKind = 0;
    int seekType = 1;
    int live = 0;
    LONGLONG durationMs = -1;
    int startResult = 0;
    LONGLONG actualStartMs = 0;
    LONGLONG total = 1000;
    int optionResult = 0;
    // OpenEx returns -1 until a test sets this, while Open returns 0 by default.
    int openExResult = -1;
    std::string sdp;  // GetSDPInfo fails while empty
    int stopResult = 0;
    std::vector<unsigned char> pushOnStart;  // handed to the callback by Start
    unsigned pushType = 0;
};

class FakeSession final : public IHrefhandler {
public:
    explicit FakeSession(const SessionScript& script, std::vector<std::string>* log)
        : s_(script), log_(log) {}

    int Reserved0() override { return 0; }
    // There is no reference count: the first call destroys the object. The log line comes first
    // because it needs the members, and SessionFactory::last must not be used afterwards.
    int Release() override {
        Log("Release");
        delete this;
        return 0;
    }
    int Open(const char* url, int) override {
        Log(std::string("Open ") + url);
        return s_.openResult;
    }
    int OpenEx(const char* videoUrl, const char* audioUrl, int) override {
        Log(std::string("OpenEx ") + (videoUrl ? videoUrl : "") + " " + (audioUrl ? audioUrl : ""));
        return s_.openExResult;
    }
    int Close() override {
        Log("Close");
        return 0;
    }
    int GetSDPInfo(char* buffer, int size, int* length) override {
        // The size must leave room for the terminator: a 10-character text needs 11 bytes, and 10
        // gives -1. The reported length leaves the terminator out.
        if (s_.sdp.empty() || !buffer || static_cast<size_t>(size) <= s_.sdp.size()) return -1;
        std::memcpy(buffer, s_.sdp.c_str(), s_.sdp.size() + 1);
        if (length) *length = static_cast<int>(s_.sdp.size());
        return 0;
    }
    int Reserved6() override { return 0; }
    int Start(LONGLONG startMs, LONGLONG stopMs, LONGLONG* actual, void* reserved,
              int flags) override {
        Log("Start " + std::to_string(startMs) + " " + std::to_string(stopMs) + " " +
            (reserved ? "p" : "null") + " " + std::to_string(flags));
        if (actual) *actual = s_.actualStartMs;
        // The callback runs inside Start, on the caller's thread, and does so even when
        // startResult is a failure. Its result is dropped.
        if (!s_.pushOnStart.empty())
            Push(s_.pushOnStart.data(), static_cast<int>(s_.pushOnStart.size()), s_.pushType);
        return s_.startResult;
    }
    int Stop() override {
        Log("Stop");
        return s_.stopResult;
    }
    int Reserved9() override { return 0; }
    int Resume() override {
        ++resumes;
        return 0;
    }
    int SetOutputDataMethod(int mode, PFN_HrefDataCallback callback, void* context) override {
        Log("SetOutputDataMethod " + std::to_string(mode) +
            (callback || context ? " set" : " null"));
        // A refused call keeps the earlier callback; an accepted null one clears it, and Push then
        // returns -1.
        if (s_.outputResult == 0) {
            callback_ = callback;
            context_ = context;
        }
        return s_.outputResult;
    }
    int Read(BYTE* buffer, LONGLONG position, DWORD length, DWORD* read, int flag) override {
        Log("Read " + std::to_string(position) + " " + std::to_string(length) + " " +
            std::to_string(flag));
        // For a length of 100, readBytes of -1 gives 100, 40 gives 40 and 500 gives 100, so the
        // fill stays within the length asked for. The buffer and count are written whatever
        // readStatus says.
        DWORD n = s_.readBytes < 0 || static_cast<DWORD>(s_.readBytes) > length
                      ? length
                      : static_cast<DWORD>(s_.readBytes);
        std::memset(buffer, 0x5A, n);
        *read = n;
        return s_.readStatus;
    }
    int GetDuration(LONGLONG* ms) override {
        *ms = s_.durationMs;
        return 0;
    }
    int Size(LONGLONG* total, LONGLONG* available, int) override {
        *total = s_.total;
        if (available) *available = s_.total / 2;
        return 0;
    }
    int Reserved15() override { return 0; }
    int SetTimeout(int ms) override {
        Log("SetTimeout " + std::to_string(ms));
        return 0;
    }
    int GetMediaKind(int* kind, int* sub) override {
        *kind = s_.kind;
        *sub = s_.subKind;
        return 0;
    }
    int GetSeekType() override { return s_.seekType; }
    int SpecifyLocalIPAddress(int address) override {
        Log("SpecifyLocalIPAddress " + std::to_string(address));
        return 0;
    }
    int IsLive() override { return s_.live; }
    int SetOption(int code, void* value) override {
        std::string v;
        // This code's value must point at two ints; 3 and 7 are logged as "3/7".
        if (code == 64) {
            const int* pair = static_cast<const int*>(value);
            v = std::to_string(pair[0]) + "/" + std::to_string(pair[1]);
        } else if (code == 8) {
            v = value ? std::to_string(*static_cast<const int*>(value)) : "null";
        } else if (code == 32) {
            // Just the presence is logged, since an address would differ between runs.
            v = value ? "ptr" : "null";
        } else {
            // Other codes carry the number in the pointer itself.
            v = std::to_string(reinterpret_cast<intptr_t>(value));
        }
        Log("SetOption " + std::to_string(code) + " " + v);
        return s_.optionResult;
    }

    // Hands bytes to the registered callback as the library's thread would.
    int Push(const void* data, int length, unsigned dataType) {
        return callback_ ? callback_(static_cast<const BYTE*>(data), length, dataType, context_)
                         : -1;
    }

    SessionScript s_;
    // Counted here and kept out of the log, so resumes don't disturb a comparison of logged calls.
    int resumes = 0;

private:
    PFN_HrefDataCallback callback_ = nullptr;
    void* context_ = nullptr;
    void Log(const std::string& line) {
        if (log_) log_->push_back(line);
    }
    // Not owned; may be null, otherwise it must outlive the session.
    std::vector<std::string>* log_;
};

// The factory the tests hand the engine: makes sessions from the current script.
struct SessionFactory {
    static inline SessionScript script;
    static inline std::vector<std::string> log;
    static inline FakeSession* last = nullptr;
    static inline bool refuse = false;
    static IHrefhandler* Create() {
        if (refuse) return nullptr;
        // The caller owns the session and ends it with Release; last just lets the test reach it.
        last = new FakeSession(script, &log);
        return last;
    }
    static void Reset() {
        script = SessionScript{};
        log.clear();
        // Forgets the session without deleting it; one still alive keeps writing to the log.
        last = nullptr;
        refuse = false;
    }
};

}  // namespace testsupport
