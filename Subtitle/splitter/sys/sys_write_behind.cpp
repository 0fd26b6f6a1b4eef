// Write-behind files: the caller copies into three 128 KiB buffers and a
// writer thread empties them in 2 KiB pieces.
#include "sys_file_object.h"

namespace {

// Passes file data from the caller to a writer thread through a ring of three buffers. Write fills
// the buffer at fill and queues it by raising full; the writer empties the one at drain and lowers
// full again. The stop flag ends the thread and also marks a failed write, after which buffered
// writes return 0.
constexpr DWORD kPiece = 2048;

LONG NextIndex(LONG i) { return i == 2 ? 0 : i + 1; }

DWORD WINAPI WriterThread(void* arg) {
    auto* f = static_cast<SysFile*>(arg);
    SysWriteBehind* wb = f->wb;
    while (!wb->stop) {
        SysEventWait(wb->wake, -1);
        while (wb->full > 0 && !wb->stop) {
            const LONG i = wb->drain;
            const BYTE* p = wb->buffer[i];
            DWORD left = wb->size[i];
            while (left > 0) {
                const DWORD n = left < kPiece ? left : kPiece;
                DWORD put = 0;
                if (!WriteFile(f->handle, p, n, &put, nullptr) || put < n) {
                    wb->stop = 1;
                    wb->full = 0;
                    return 1;
                }
                p += n;
                left -= n;
            }
            // The size must be zero before full drops, because Write takes that drop as leave to
            // fill this buffer again.
            wb->size[i] = 0;
            SysCritSecEnter(wb->lock);
            wb->drain = NextIndex(wb->drain);
            --wb->full;
            SysCritSecLeave(wb->lock);
            SysSleep(1);
        }
        if (wb->full == 0) {
            SysEventReset(wb->wake);
            SysSleep(1);
        }
    }
    wb->full = 0;
    return 0;
}

}  // namespace

// Sets only position, wake, lock, thread and kind, so the caller must pass the other counters and
// sizes as zero, and thread as null for the failure path.
bool SysWriteBehindStart(SysFile* f) {
    SysWriteBehind* wb = f->wb;
    wb->position = 0;
    wb->wake = SysEventCreate(0);
    if (wb->wake) SysEventReset(wb->wake);
    wb->lock = SysCritSecCreate();
    if (wb->wake && wb->lock) wb->thread = SysThreadCreate(WriterThread, f);
    if (!wb->wake || !wb->lock || !wb->thread) {
        SysThreadClose(wb->thread);
        SysEventClose(wb->wake);
        SysCritSecDelete(wb->lock);
        return false;
    }
    f->kind = SYS_KIND_WRITE_BEHIND;
    SysThreadResume(wb->thread);
    return true;
}

bool SysWriteBehindFlush(SysFile* f) {
    SysWriteBehind* wb = f->wb;
    // Queued buffers hold earlier data, so they must reach the file before the partly filled one
    // is written from this thread.
    while (wb->full >= 1) {
        SysEventSet(wb->wake);
        SysSleep(5);
        if (wb->stop) return false;
    }
    const LONG i = wb->fill;
    if (wb->size[i] > 0) {
        DWORD put = 0;
        if (!WriteFile(f->handle, wb->buffer[i], wb->size[i], &put, nullptr) || put < wb->size[i])
            return false;
        wb->size[i] = 0;
    }
    return FlushFileBuffers(f->handle) != 0;
}

LONG SysWriteBehindWrite(SysFile* f, const void* data, LONG count) {
    SysWriteBehind* wb = f->wb;
    wb->position += count;
    if (wb->stop) return 0;
    const auto* src = static_cast<const BYTE*>(data);
    DWORD n = static_cast<DWORD>(count);
    if (n > kSysWriteBehindBufferSize) {
        // Data larger than a buffer goes straight to the file, after a flush that keeps the byte
        // order.
        if (!SysWriteBehindFlush(f)) return -1;
        DWORD put = 0;
        if (!WriteFile(f->handle, src, n, &put, nullptr)) return 0;
        return static_cast<LONG>(put);
    }
    LONG i = wb->fill;
    DWORD room = kSysWriteBehindBufferSize - wb->size[i];
    // With 100 bytes of room and 300 to write, 100 go here and 200 into the next buffer. A write
    // that just fills the buffer leaves it to the next call to queue.
    DWORD first = n < room ? n : room;
    SysMemcpy(wb->buffer[i] + wb->size[i], src, first);
    wb->size[i] += first;
    if (first == n) return count;
    SysCritSecEnter(wb->lock);
    wb->fill = NextIndex(i);
    ++wb->full;
    SysCritSecLeave(wb->lock);
    if (wb->full == 3) {
        // With three buffers full, fill has come round to the one being drained, so the caller
        // waits until it is free.
        while (wb->full >= 3) {
            SysEventSet(wb->wake);
            SysSleep(1);
            if (wb->stop) return 0;
        }
    } else {
        SysEventSet(wb->wake);
        SysSleep(1);
    }
    i = wb->fill;
    SysMemcpy(wb->buffer[i] + wb->size[i], src + first, n - first);
    wb->size[i] += n - first;
    return count;
}

void SysWriteBehindStop(SysFile* f) {
    SysWriteBehind* wb = f->wb;
    // The flush comes first because stop makes the writer leave queued buffers unwritten.
    SysWriteBehindFlush(f);
    wb->stop = 1;
    SysEventSet(wb->wake);
    // The thread uses the event and the lock, so it must have ended before they are closed.
    WaitForSingleObject(wb->thread, INFINITE);
    SysThreadClose(wb->thread);
    SysEventClose(wb->wake);
    SysCritSecDelete(wb->lock);
}
