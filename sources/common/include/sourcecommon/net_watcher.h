// The network-change watcher of a stream-job source module: one thread that
// waits for the local address list to change and tells every registered
// filter whether the machine has at least as many IPv4 addresses as before.
#pragma once

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace streamjob {

class INetChangeHandler {
public:
    virtual void NetworkChanged(bool restored) = 0;

protected:
    ~INetChangeHandler() = default;
};

// Where the watcher reads the address count and waits for changes.
class NetAddressSource {
public:
    virtual ~NetAddressSource() = default;
    virtual int CountIPv4() = 0;
    // Blocks until the list may have changed (true) or stopFd is readable (false).
    virtual bool WaitForChange(int stopFd) = 0;
};

// getifaddrs for the count, a NETLINK_ROUTE socket for the changes.
std::unique_ptr<NetAddressSource> MakeSystemAddressSource();

// Lock order: the watcher's lock, then whatever a handler takes.
class CNetWatcher {
public:
    explicit CNetWatcher(std::unique_ptr<NetAddressSource> source);
    ~CNetWatcher();
    CNetWatcher(const CNetWatcher&) = delete;
    CNetWatcher& operator=(const CNetWatcher&) = delete;

    // The first registration starts the thread; the last unregistration stops it.
    void Register(INetChangeHandler* handler);
    void Unregister(INetChangeHandler* handler);
    void Stop();
    bool Running() const;
    int ThreadsStarted() const;

private:
    void ThreadProc(int stopFd);
    void TakeThread(std::thread* thread, int* stopFd);

    std::unique_ptr<NetAddressSource> m_source;
    mutable std::recursive_mutex m_lock;  // guards everything below
    std::vector<INetChangeHandler*> m_handlers;
    std::thread m_thread;
    int m_stopFd = -1;  // eventfd; -1 while no watcher runs
    int m_count = 0;
    int m_started = 0;
};

// The module's own watcher over the system's address list, made on first use.
CNetWatcher& ModuleNetWatcher();
// At module unload: stops the thread and frees the watcher.
void StopModuleNetWatcher();

}  // namespace streamjob
