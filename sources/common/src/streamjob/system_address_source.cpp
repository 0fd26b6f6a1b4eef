// The system's IPv4 address list: counted with getifaddrs, changes heard on
// a NETLINK_ROUTE socket subscribed to IPv4 address events.
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "sourcecommon/net_watcher.h"

namespace streamjob {
namespace {

// Counts the machine's IPv4 addresses and blocks until one is added or removed. The constructor
// subscribes a non-blocking netlink socket to address events; WaitForChange polls it together with
// the caller's stop descriptor and lets Drain decide whether the messages matter. If the socket
// cannot be set up, counting still works, but the wait ends only on a stop.
class SystemAddressSource final : public NetAddressSource {
public:
    SystemAddressSource() {
        m_fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
        if (m_fd < 0) return;
        sockaddr_nl addr{};
        addr.nl_family = AF_NETLINK;
        addr.nl_groups = RTMGRP_IPV4_IFADDR;
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~SystemAddressSource() override {
        if (m_fd >= 0) close(m_fd);
    }

    int CountIPv4() override {
        ifaddrs* list = nullptr;
        if (getifaddrs(&list) != 0) return 0;
        int n = 0;
        for (ifaddrs* a = list; a; a = a->ifa_next) {
            if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET) ++n;
        }
        freeifaddrs(list);
        return n;
    }

    bool WaitForChange(int stopFd) override {
        for (;;) {
            pollfd fds[2] = {{stopFd, POLLIN, 0}, {m_fd, POLLIN, 0}};
            // Without a socket only the stop descriptor is polled, and the second entry keeps its
            // zero revents.
            int n = poll(fds, m_fd >= 0 ? 2 : 1, -1);
            if (n < 0) continue;
            // Stop is tested first, so it wins when both descriptors are ready.
            if (fds[0].revents) return false;
            if (!fds[1].revents) continue;
            if (Drain()) return true;
        }
    }

private:
    // True when an address was added or removed.
    bool Drain() {
        bool changed = false;
        alignas(nlmsghdr) char buf[8192];
        // Reads until the non-blocking socket has nothing more to give, so a burst of events is
        // reported as one change.
        for (;;) {
            ssize_t len = recv(m_fd, buf, sizeof buf, 0);
            if (len < 0 && errno == ENOBUFS) changed = true;  // events were lost
            if (len <= 0) break;
            size_t left = static_cast<size_t>(len);
            for (auto* h = reinterpret_cast<nlmsghdr*>(buf); NLMSG_OK(h, left);
                 h = NLMSG_NEXT(h, left)) {
                if (h->nlmsg_type == RTM_NEWADDR || h->nlmsg_type == RTM_DELADDR) changed = true;
            }
        }
        return changed;
    }

    int m_fd = -1;
};

}  // namespace

std::unique_ptr<NetAddressSource> MakeSystemAddressSource() {
    return std::make_unique<SystemAddressSource>();
}

}  // namespace streamjob
