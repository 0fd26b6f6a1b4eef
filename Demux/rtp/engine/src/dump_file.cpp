#include "rtpengine/dump_file.h"

#include "ravobase/file.h"

namespace rtp {

void AppendToDump(const char* path, const BYTE* head, DWORD headLength, const BYTE* body,
                  DWORD bodyLength) {
    CRavoFile* file = Ravo_CreateFile();
    if (!file) return;
    // The file layer's append mode starts at 0: go to the end first.
    if (file->Open(path, "ab")) {
        file->SeekEnd(0);
        if (head && headLength) file->Write(head, headLength);
        if (body && bodyLength) file->Write(body, bodyLength);
        file->Close();
    }
    Ravo_FreeFile(file);
}

}  // namespace rtp
