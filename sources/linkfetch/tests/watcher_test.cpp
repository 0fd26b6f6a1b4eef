// The network-change watcher: what it reports for scripted address counts,
// one thread per module, and real address changes seen over netlink.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "job_env.h"
#include "testsupport/wait.h"

namespace jobtest {
namespace {

using streamjob::CNetWatcher;

// The steps expect each count to be compared with the one just before it, not with the highest
// seen: 2 after 3 is a loss, 2 after 2 counts as restored, 1 after 5 is a loss again.
TEST(NetWatcher, ReportsWhetherAsManyAddressesAreBack) {
    auto* addresses = new ScriptedAddresses(3);
    CNetWatcher watcher{std::unique_ptr<streamjob::NetAddressSource>(addresses)};
    RecordingHandler first, second;
    watcher.Register(&first);
    watcher.Register(&second);
    // The starting count of 3 must have been read first; if the change to 2 came earlier, 2 would
    // be the baseline and the expected loss would not be reported.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return addresses->Reads() >= 1; }));
    struct Step {
        int count;
        bool restored;
    } steps[] = {{2, false}, {2, true}, {3, true}, {5, true}, {1, false}};
    size_t n = 0;
    for (const Step& step : steps) {
        addresses->Change(step.count);
        ++n;
        ASSERT_TRUE(first.WaitForReports(n, 2000)) << step.count;
        ASSERT_TRUE(second.WaitForReports(n, 2000));
        EXPECT_EQ(step.restored, first.Reports().back()) << step.count;
        EXPECT_EQ(step.restored, second.Reports().back());
    }
    watcher.Unregister(&first);
    addresses->Change(1);
    // The second handler's report shows that this change has been handed out, so an unchanged
    // count in the first means it was left out and not just late.
    ASSERT_TRUE(second.WaitForReports(n + 1, 2000));
    EXPECT_EQ(n, first.Reports().size());  // gone from the list
    watcher.Unregister(&second);
}

TEST(NetWatcher, OneThreadFromTheFirstFilterToTheLast) {
    CNetWatcher watcher{std::make_unique<ScriptedAddresses>(1)};
    RecordingHandler a, b;
    EXPECT_FALSE(watcher.Running());
    watcher.Register(&a);
    watcher.Register(&b);
    watcher.Register(&a);  // duplicates are allowed and all go together
    EXPECT_TRUE(watcher.Running());
    EXPECT_EQ(1, watcher.ThreadsStarted());
    // One call drops both entries of a: once b goes as well, the thread has ended.
    watcher.Unregister(&a);
    EXPECT_TRUE(watcher.Running());
    watcher.Unregister(&b);
    EXPECT_FALSE(watcher.Running());
    watcher.Register(&b);
    EXPECT_EQ(2, watcher.ThreadsStarted());
    watcher.Stop();
    EXPECT_FALSE(watcher.Running());
    // b is still registered after Stop and has to leave the list before it is destroyed at the end
    // of the test.
    watcher.Unregister(&b);
}

// In a child: a user and network namespace of its own, where lo may get an
// address. Exit 0 passes, 77 means namespaces are not allowed here.
int WatchRealChanges() {
    uid_t uid = getuid();
    gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return 77;
    // Without extra rights a process may write gid_map only once setgroups is denied. The ids were
    // read before unshare, because an unmapped process sees the overflow id instead. The map lines
    // cover one id: 0 inside is the caller's own id outside.
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    CNetWatcher watcher{streamjob::MakeSystemAddressSource()};
    RecordingHandler handler;
    watcher.Register(&handler);
    usleep(100000);  // the thread reads the first count
    if (std::system("ip addr add 10.254.0.1/32 dev lo") != 0) return 77;
    if (!handler.WaitForReports(1, 2000) || !handler.Reports()[0]) return 1;
    if (std::system("ip addr del 10.254.0.1/32 dev lo") != 0) return 2;
    auto lost = [&] {
        for (bool r : handler.Reports())
            if (!r) return true;
        return false;
    };
    if (!testsupport::WaitUntil(lost, std::chrono::milliseconds(2000))) return 3;
    watcher.Unregister(&handler);
    return 0;
}

TEST(NetWatcher, SeesAnAddressComeAndGoOverNetlink) {
    std::fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child leaves by _exit, so it runs no further tests and none of the exit handlers copied
    // from the parent.
    if (pid == 0) _exit(WatchRealChanges());
    int status = 0;
    // Polling lets the parent put a bound on the child: the child's own waits for reports add up
    // to about four seconds, so 15 without an exit means a hang.
    bool ended = testsupport::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; },
                                        std::chrono::seconds(15));
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the watching child hung";
    }
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "user and network namespaces not allowed here";
    EXPECT_EQ(0, WEXITSTATUS(status)) << "1: no add seen, 2: del failed, 3: no removal seen";
}

}  // namespace
}  // namespace jobtest
