// Snapshots of the picture on screen: to a file, into memory, or posted.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>

#include "com/com.h"
#include "critsec_lock.h"
#include "dshow/vmr9.h"
#include "plovexengine/player.h"
#include "plovexengine/services.h"
#include "snapshot_encode.h"
#include "win32/file.h"
#include "win32/text.h"
#include "wirewarden/wirewarden.h"

namespace {

// Captures the current picture and delivers it as a file, a memory block or a web post.
// TakeSnapshot does the capture and encoding under m_lock, and GetSnapshotData and SaveSnapshot go
// through it. SaveSnapshot either posts to a web URL and waits a limited time, or writes a
// temporary file that replaces the target once complete. A post's answer arrives through a
// PostState shared by the waiter and the callback.
constexpr DWORD kPostLimitMs = 30000;
std::atomic<DWORD> g_postLimitMs{kPostLimitMs};
constexpr int kTempNameTries = 100;

// The answer of one post. The library's callback holds a reference of its
// own, so a wait given up leaves the state alive for a late answer.
struct PostState {
    // One reference is the waiter's and one the callback's; the last to let go deletes the state.
    std::atomic<int> refs{2};
    std::mutex lock;
    std::condition_variable answered;
    bool done = false;
    HRESULT result = E_FAIL;

    void Release() {
        if (--refs == 0) delete this;
    }
    static int STDMETHODCALLTYPE OnAnswer(const char* answer, int length, void* context) {
        auto* self = static_cast<PostState*>(context);
        {
            std::lock_guard<std::mutex> hold(self->lock);
            // A negative length is itself the error code; otherwise the value is read from the
            // answer text.
            self->result = length < 0 ? length : CMediaServiceQuery::AnswerValue(answer, length);
            self->done = true;
        }
        self->answered.notify_all();
        // Comes after the lock's scope, since this may delete the mutex.
        self->Release();
        return 0;
    }
};

HRESULT OpenFailure(int error) {
    return error == EACCES || error == EINVAL ? E_ACCESSDENIED : E_FAIL;
}

// A new file beside the target, made exclusively (no planted link opened).
FILE* CreateBeside(const std::string& target, std::string* temp, HRESULT* hr) {
    // In process 1234, out.bmp is tried as out.bmp.part1234-0 up to -99. A name already in use
    // moves on to the next; another error ends the search.
    for (int i = 0; i < kTempNameTries; ++i) {
        *temp = target + ".part" + std::to_string(getpid()) + "-" + std::to_string(i);
        const int fd = open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            FILE* file = fdopen(fd, "wb");
            if (file) return file;
            *hr = OpenFailure(errno);
            // errno is read before this, as close and unlink may change it.
            close(fd);
            unlink(temp->c_str());
            return nullptr;
        }
        if (errno != EEXIST) {
            *hr = OpenFailure(errno);
            return nullptr;
        }
    }
    *hr = E_FAIL;
    return nullptr;
}

}  // namespace

// Zero restores the 30 second default.
void DShowPlayer::SetSnapshotPostLimitMs(DWORD ms) { g_postLimitMs = ms ? ms : kPostLimitMs; }

HRESULT DShowPlayer::TakeSnapshot(int format, FILE* file, void** outBuffer, int* outSize) {
    if (!file && (!outBuffer || !outSize)) return E_POINTER;
    CritSecLock lock(&m_lock);
    if (!m_windowless) return E_NOTIMPL;
    // The play state stays: the graph alone pauses for the capture.
    const bool resume = m_control && m_state == kStateRunning;
    if (resume) m_control->Pause();
    BYTE* dib = nullptr;
    HRESULT hr = m_windowless->GetCurrentImage(&dib);
    if (SUCCEEDED(hr) && !dib) hr = E_FAIL;
    DibView view;
    if (SUCCEEDED(hr) && !ViewDib(dib, &view)) hr = E_FAIL;
    if (SUCCEEDED(hr)) {
        const WORD bits = view.header->biBitCount;
        // JPEG is written only from 24 and 32 bit pictures; a JPEG request for a 16 bit one gives
        // a BMP.
        hr = format == kSnapshotBmp || (bits != 24 && bits != 32)
                 ? WriteBmp(view, file, outBuffer, outSize)
                 : WriteJpeg(view, file, outBuffer, outSize);
    }
    if (dib) CoTaskMemFree(dib);
    // Playback goes on even when the capture or encoding failed.
    if (resume) m_control->Run();
    return hr;
}

HRESULT DShowPlayer::GetSnapshotData(void** outBuffer, int* outSize, int format, int, int) {
    return TakeSnapshot(format, nullptr, outBuffer, outSize);
}

HRESULT DShowPlayer::SaveSnapshot(LPCWSTR pathOrUrl, int format, int, int) {
    if (!pathOrUrl || !*pathOrUrl) return E_POINTER;
    if (!m_windowless) return E_NOTIMPL;
    if (IsWebUrl(pathOrUrl)) {
        void* data = nullptr;
        int size = 0;
        HRESULT hr = TakeSnapshot(format, nullptr, &data, &size);
        if (FAILED(hr) || size <= 0) {
            std::free(data);
            return hr;
        }
        auto* state = new (std::nothrow) PostState;
        if (!state) {
            std::free(data);
            return E_OUTOFMEMORY;
        }
        hr = E_FAIL;
        if (SUCCEEDED(smiInvokeUrl(pathOrUrl, data, static_cast<DWORD>(size), &PostState::OnAnswer,
                                   state))) {
            std::unique_lock<std::mutex> wait(state->lock);
            // The predicate covers an answer that came before the wait began. On timeout, result
            // still holds its initial E_FAIL.
            state->answered.wait_for(wait, std::chrono::milliseconds(g_postLimitMs.load()),
                                     [state] { return state->done; });
            hr = state->result;
        } else {
            state->Release();  // no callback comes
        }
        // The waiter's lock has been let go by now, so the state may be deleted here.
        state->Release();
        std::free(data);
        return hr;
    }
    if (HasOtherScheme(pathOrUrl)) return E_INVALIDARG;

    CreateFolderPath(pathOrUrl, 1);
    char native[4096];
    win32::NativePath(win32::Narrow(pathOrUrl).c_str(), native, sizeof native);
    if (!native[0]) return E_INVALIDARG;
    const std::string target = native;
    std::string temp;
    HRESULT hr = S_OK;
    FILE* file = CreateBeside(target, &temp, &hr);
    if (!file) return hr;
    hr = TakeSnapshot(format, file, nullptr, nullptr);
    // Flushing brings out buffered write errors such as a full disk; an earlier failure keeps its
    // own code.
    if (std::fflush(file) != 0) hr = FAILED(hr) ? hr : E_FAIL;
    // fclose stands first in the test so the file is closed even after a failure.
    if (std::fclose(file) != 0 && SUCCEEDED(hr)) hr = E_FAIL;
    // The earlier file stays until the new one is whole.
    if (SUCCEEDED(hr) && std::rename(temp.c_str(), target.c_str()) != 0) hr = E_FAIL;
    // Also covers a failed rename, so the temporary file does not stay beside the target.
    if (FAILED(hr)) unlink(temp.c_str());
    return hr;
}
