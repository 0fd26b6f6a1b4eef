/*
 * Formats an error record and a time-stamped file name, both from local time, and appends finished
 * lines to a dump file whose size is limited.
 */
#include "omnicore/dump_file.h"

#include <cstdio>
#include <ctime>

#include "ravobase/file.h"

namespace omni {

namespace {

std::tm LocalNow() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

}  // namespace

// Opens, writes, flushes and closes on each call, so no handle stays open between lines. A null
// path or a failed open drops the line silently.
void WriteDumpLine(const char* path, const std::string& line) {
    if (!path) return;
    CRavoFile* file = Ravo_CreateFile();
    if (!file) return;
    if (file->Open(path, "ab+")) {
        // The size is tested before the write, so the line that crosses the limit is still
        // appended.
        if (file->GetSize() > kDumpFileLimit) {
            file->Close();
            file->Open(path, "aw+");
        }
        if (file->IsOpen()) {
            file->SeekEnd(0);
            file->Write(line.data(), static_cast<DWORD>(line.size()));
            file->Flush();
            file->Close();
        }
    }
    Ravo_FreeFile(file);
}

std::string FormatDumpLine(const char* url, int videoStream, int audioStream, int error) {
    const std::tm t = LocalNow();
    char line[4096];
    std::snprintf(line, sizeof line,
                  "%d-%d-%d-%d-%d-%d,File %s,video is %d,Audio is %d,Omnidemux internal error is "
                  "%d!\n",
                  t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                  url ? url : "", videoStream, audioStream, error);
    return line;
}

std::string LevelFileName(const char* tempFolder) {
    const std::tm t = LocalNow();
    char name[64];
    std::snprintf(name, sizeof name, "%d_%d_%d_%d_%d_%d_%d.txt", 0, t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    // The folder is prefixed as it stands, so it must already end with a separator.
    return std::string(tempFolder ? tempFolder : "") + name;
}

}  // namespace omni
