// The network-change watcher.
#include "sourcecommon/net_watcher.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

namespace streamjob {

// Tells registered handlers when the set of IPv4 addresses changes. The first Register starts a
// thread that waits on the address source, and the last Unregister, or Stop, wakes it through an
// eventfd and joins it. The handler list, the address count and the thread's state are guarded by
// m_lock. One shared watcher for the module is made on demand.
CNetWatcher::CNetWatcher(std::unique_ptr<NetAddressSource> source) : m_source(std::move(source)) {}

CNetWatcher::~CNetWatcher() { Stop(); }

void CNetWatcher::Register(INetChangeHandler* handler) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (m_handlers.empty() && m_stopFd < 0) {
        int fd = eventfd(0, EFD_CLOEXEC);
        if (fd >= 0) {
            m_stopFd = fd;
            ++m_started;
            // The thread gets its own copy of the descriptor, since TakeThread resets m_stopFd
            // while the thread is still waiting on it.
            m_thread = std::thread(&CNetWatcher::ThreadProc, this, fd);
        }
    }
    m_handlers.push_back(handler);
}

void CNetWatcher::Unregister(INetChangeHandler* handler) {
    std::thread thread;
    int stopFd = -1;
    {
        std::lock_guard<std::recursive_mutex> g(m_lock);
        m_handlers.erase(std::remove(m_handlers.begin(), m_handlers.end(), handler),
                         m_handlers.end());
        if (!m_handlers.empty()) return;
        TakeThread(&thread, &stopFd);
    }
    // The thread takes the lock to call the handlers: wait outside it.
    if (thread.joinable()) thread.join();
    // The descriptor is closed only after the join, because the thread polls it until then.
    if (stopFd >= 0) close(stopFd);
}

void CNetWatcher::Stop() {
    std::thread thread;
    int stopFd = -1;
    {
        std::lock_guard<std::recursive_mutex> g(m_lock);
        TakeThread(&thread, &stopFd);
    }
    if (thread.joinable()) thread.join();
    if (stopFd >= 0) close(stopFd);
}

// Call with m_lock held. Moving the thread and descriptor out means one caller joins and closes
// them, and a second finds -1 and has nothing to do.
void CNetWatcher::TakeThread(std::thread* thread, int* stopFd) {
    if (m_stopFd < 0) return;
    uint64_t one = 1;
    if (write(m_stopFd, &one, sizeof one) < 0) {
        // An eventfd write fails only on overflow; the thread is woken already.
    }
    *thread = std::move(m_thread);
    *stopFd = m_stopFd;
    m_stopFd = -1;
}

bool CNetWatcher::Running() const {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return m_stopFd >= 0;
}

int CNetWatcher::ThreadsStarted() const {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return m_started;
}

void CNetWatcher::ThreadProc(int stopFd) {
    // This first count is the baseline for judging the first change.
    int count = m_source->CountIPv4();
    {
        std::lock_guard<std::recursive_mutex> g(m_lock);
        m_count = count;
    }
    while (m_source->WaitForChange(stopFd)) {
        count = m_source->CountIPv4();
        std::lock_guard<std::recursive_mutex> g(m_lock);
        // An equal count is also reported as restored: going from 1 to 2 or from 1 to 1 gives
        // true, and from 2 to 1 gives false.
        bool restored = count >= m_count;
        m_count = count;
        // A copy: a handler may unregister another filter while it runs.
        std::vector<INetChangeHandler*> handlers = m_handlers;
        // Handlers run with the lock held, so Unregister on another thread waits until this round
        // is over.
        for (INetChangeHandler* h : handlers) h->NetworkChanged(restored);
    }
}

namespace {
std::atomic<CNetWatcher*> g_moduleWatcher{nullptr};
std::mutex g_moduleWatcherLock;
}  // namespace

CNetWatcher& ModuleNetWatcher() {
    CNetWatcher* w = g_moduleWatcher.load();
    if (w) return *w;
    std::lock_guard<std::mutex> g(g_moduleWatcherLock);
    // Tested again under the lock, since two threads may both have found the pointer null.
    if (!g_moduleWatcher.load()) g_moduleWatcher = new CNetWatcher(MakeSystemAddressSource());
    return *g_moduleWatcher.load();
}

// References obtained from ModuleNetWatcher are invalid after this; its next call makes a new
// watcher.
void StopModuleNetWatcher() {
    std::lock_guard<std::mutex> g(g_moduleWatcherLock);
    delete g_moduleWatcher.exchange(nullptr);  // stops the thread
}

}  // namespace streamjob
