// The command worker: a list of at most one seek and one play-state
// command, drained by one thread.
#include "plovexengine/command_worker.h"

#include <new>

#include "critsec_lock.h"

namespace {

// A seek keeps the low and high halves of the position and then the flags; a state command keeps
// the position halves and then the state in arg3.
struct Record {
    int status;
    int arg1, arg2, arg3;
};

// A node of a circular list that starts and ends at the sentinel, so linking needs no null checks.
// Unlink deletes the record with its node.
struct Element {
    Element* prev;
    Element* next;
    int kind;
    Record* record;
};

}  // namespace

// Owned jointly by the worker object and its thread, so the lock and list stay valid if the thread
// outlasts the limited wait in Stop.
struct CCommandWorker::Shared {
    Shared() {
        sentinel.prev = sentinel.next = &sentinel;
        InitializeCriticalSection(&lock);
    }
    ~Shared() {
        FreeAll();
        if (wake) CloseHandle(wake);
        DeleteCriticalSection(&lock);
    }

    // The caller holds the lock, except in the destructor, where no other owner is left. The
    // element is gone afterwards, so a loop must not step on from it.
    void Unlink(Element* e) {
        e->prev->next = e->next;
        e->next->prev = e->prev;
        delete e->record;
        delete e;
        --count;
    }
    void FreeAll() {
        while (sentinel.next != &sentinel) Unlink(sentinel.next);
    }
    // Call with the lock held and use the result only while holding it, since the thread may
    // unlink the element.
    Element* Find(int kind, bool fromBack) {
        for (Element* e = fromBack ? sentinel.prev : sentinel.next; e != &sentinel;
             e = fromBack ? e->prev : e->next)
            if (e->kind == kind && e->record) return e;
        return nullptr;
    }
    // Replaces the waiting command of the kind, or appends one.
    void Queue(int kind, int a1, int a2, int a3, bool stateOnly) {
        {
            CritSecLock g(&lock);
            Element* e = Find(kind, false);
            if (e) {
                Record* r = e->record;
                // A repeat of the same command keeps its status, so a running one is not started
                // again. For a state command only the state counts, so a new position alone
                // changes nothing. A different command overwrites even a running record and sets
                // it waiting, to be run next.
                bool differs =
                    stateOnly ? r->arg3 != a3 : (r->arg1 != a1 || r->arg2 != a2 || r->arg3 != a3);
                if (differs) *r = {kWaiting, a1, a2, a3};
            } else {
                auto* r = new (std::nothrow) Record{kWaiting, a1, a2, a3};
                auto* n =
                    r ? new (std::nothrow) Element{sentinel.prev, &sentinel, kind, r} : nullptr;
                if (n) {
                    sentinel.prev->next = n;
                    sentinel.prev = n;
                    ++count;
                } else {
                    // Reached when either allocation fails; the command is then dropped.
                    delete r;
                }
            }
        }
        // Signalled after the lock is released, so the woken thread does not at once block on it.
        if (wake) SetEvent(wake);
    }

    void Run();

    CRITICAL_SECTION lock;
    Element sentinel{nullptr, nullptr, 0, nullptr};
    int count = 0;
    std::atomic<bool> stop{false};
    HANDLE wake = nullptr;
    IPlaybackAction* target = nullptr;
};

void CCommandWorker::Shared::Run() {
    while (!stop) {
        // Without an event the thread polls every 50 ms instead.
        if (wake)
            WaitForSingleObject(wake, INFINITE);
        else
            Sleep(50);
        // The event resets itself and several signals can merge into one, so each wake-up drains
        // the list until nothing is waiting.
        for (;;) {
            if (stop) return;
            if (!target) break;
            int kind = 0;
            Record job{};
            {
                CritSecLock g(&lock);
                while (sentinel.next != &sentinel &&
                       (!sentinel.next->kind || !sentinel.next->record))
                    Unlink(sentinel.next);
                Element* first = sentinel.next;
                if (first != &sentinel && (first->kind == kSeek || first->kind == kState) &&
                    first->record->status == kWaiting) {
                    first->record->status = kRunning;
                    kind = first->kind;
                    // Works on a copy, because Queue may overwrite the record and Clear may free
                    // it while the command runs.
                    job = *first->record;
                }
            }
            if (!kind) break;
            // The target is called without the lock, so other threads can go on queueing and
            // asking during a slow command.
            if (kind == kSeek)
                target->Seek(job.arg1, job.arg2, job.arg3, nullptr, kCallerWorker);
            else if (job.arg3 == 1)
                target->Stop(job.arg1, job.arg2, kCallerWorker);
            else
                target->SetPlayState(job.arg3, kCallerWorker);
            CritSecLock g(&lock);
            // The finished command is removed by value, not by pointer. If seek A was replaced by
            // seek B while running, nothing matches A, so B stays and runs in the next round.
            // Removing only now also lets the GetPending methods report a command that is still
            // running.
            for (Element* e = sentinel.next; e != &sentinel; e = e->next) {
                if (e->kind != kind || !e->record) continue;
                const Record& r = *e->record;
                bool same = kind == kSeek
                                ? r.arg1 == job.arg1 && r.arg2 == job.arg2 && r.arg3 == job.arg3
                                : r.arg3 == job.arg3;
                if (same) {
                    Unlink(e);
                    break;
                }
            }
        }
    }
}

namespace {
DWORD WINAPI WorkerThread(LPVOID arg) {
    if (!arg) return 0;
    // The thread's own hold on the shared state, handed over by Create.
    auto* hold = static_cast<std::shared_ptr<CCommandWorker::Shared>*>(arg);
    (*hold)->Run();
    // May drop the last reference and so destroy the shared state, which is why Run must have
    // returned.
    delete hold;
    return 0;
}
}  // namespace

CCommandWorker::~CCommandWorker() { Stop(); }

// The target is kept as a plain pointer, so it must stay alive as long as the thread may call it.
void CCommandWorker::Create(IPlaybackAction* target) {
    m_shared = std::shared_ptr<Shared>(new (std::nothrow) Shared);
    if (!m_shared) return;
    m_shared->target = target;
    m_shared->wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    auto* hold = new (std::nothrow) std::shared_ptr<Shared>(m_shared);
    if (!hold) return;
    m_thread = CreateThread(nullptr, 0, WorkerThread, hold, 0, nullptr);
    // A thread that started deletes the hold itself; only a failed start leaves that to this
    // method.
    if (!m_thread) delete hold;
}

int CCommandWorker::QueueSeek(int positionLow, int positionHigh, int flags) {
    if (m_shared) m_shared->Queue(kSeek, positionLow, positionHigh, flags, false);
    return 0;
}

int CCommandWorker::QueueState(int state, int positionLow, int positionHigh) {
    if (m_shared) m_shared->Queue(kState, positionLow, positionHigh, state, true);
    return 0;
}

HRESULT CCommandWorker::GetPendingSeek(int* outMs) {
    if (!outMs) return E_POINTER;
    if (!m_shared) return E_FAIL;
    CritSecLock g(&m_shared->lock);
    Element* e = m_shared->Find(kSeek, true);
    if (!e) return E_FAIL;
    // Both halves are made unsigned first, otherwise a low half with its top bit set would extend
    // its sign over the high half. Low 50,000,000 with high 0 gives 5000 ms. A negative position
    // is answered with E_FAIL.
    LONGLONG position =
        static_cast<LONGLONG>((static_cast<ULONGLONG>(static_cast<DWORD>(e->record->arg2)) << 32) |
                              static_cast<DWORD>(e->record->arg1));
    if (position < 0) return E_FAIL;
    *outMs = static_cast<int>(position / 10000);
    return S_OK;
}

HRESULT CCommandWorker::GetPendingState(int* outState) {
    if (!outState) return E_POINTER;
    if (!m_shared) return E_FAIL;
    CritSecLock g(&m_shared->lock);
    Element* e = m_shared->Find(kState, false);
    if (!e) return E_FAIL;
    *outState = e->record->arg3;
    return S_OK;
}

// Removes a running command's record too, but the call already made to the target carries on.
void CCommandWorker::Clear() {
    if (!m_shared) return;
    CritSecLock g(&m_shared->lock);
    m_shared->FreeAll();
}

// The flag is set before the event, so the woken thread sees it and leaves. A command in progress
// is waited for only up to m_stopWaitMs. With m_shared reset, a second call, such as the
// destructor's, returns at once.
void CCommandWorker::Stop() {
    if (!m_shared) return;
    m_shared->stop = true;
    Clear();
    if (m_thread) {
        if (m_shared->wake) SetEvent(m_shared->wake);
        WaitForSingleObject(m_thread, m_stopWaitMs);
        CloseHandle(m_thread);
        m_thread = nullptr;
    }
    m_shared.reset();
}
