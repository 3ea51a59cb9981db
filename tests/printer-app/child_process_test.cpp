// The printer application's children, run by RunChild from this program,
// which is their way to their programs as the server's is (kChildCommand).
#include "child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "owned_file.h"

namespace {

using ostrel41app::ChildResult;
using ostrel41app::RunChild;

constexpr unsigned kLongestWaitSeconds = 20;

// A child that is reaped by the kernel (SIGCHLD ignored) leaves nothing for
// waitpid: the wait ends with the reason, where it once asked forever.
TEST(ChildProcess, WaitEndsWhenTheChildCannotBeWaitedFor) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            alarm(kLongestWaitSeconds);
            signal(SIGCHLD, SIG_IGN);
            const ChildResult child = RunChild("/bin/true", {"true"}, {}, nullptr);
            const bool ended = child.started && child.status == -1 &&
                               child.errorOutput.find("exit status was lost") != std::string::npos;
            std::_Exit(ended ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(ChildProcess, ExitStatusAndStandardErrorComeBack) {
    const ChildResult child = RunChild("/bin/sh", {"sh", "-c", "echo why >&2; exit 3"}, {}, nullptr);
    EXPECT_TRUE(child.started);
    EXPECT_EQ(child.status, 3);
    EXPECT_EQ(child.errorOutput, "why\n");
}

// What the hosts open is closed on exec too, for children started other
// than by RunChild.
TEST(ChildProcess, HostStreamsAreClosedOnExec) {
    for (const char* mode : {"rb", "wb", "ab", "r+b"}) {
        const host::OwnedFile file = host::OpenFile("/dev/null", mode);
        ASSERT_NE(file, nullptr) << mode;
        EXPECT_NE(fcntl(fileno(file.get()), F_GETFD) & FD_CLOEXEC, 0) << mode;
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc >= 2 && std::strcmp(argv[1], ostrel41app::kChildCommand) == 0) return ostrel41app::BecomeChild(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
