// Programs a job runs (Ghostscript, the link helper), started without a
// shell: the arguments go to execv as they are, so nothing in a file name or
// an option can change what runs. The job's cancel stops the child. A child
// holds no descriptor of the server's beyond its standard three, and ends
// with the server, however the server ends.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace ostrel41app {

struct ChildResult {
    bool started = false;
    bool canceled = false;
    int status = -1;          // exit status, or -1 when killed by a signal
    std::string errorOutput;  // the last few KiB of its standard error

    // The last line of its standard error: the reason it gives.
    std::string Reason() const;
};

// Runs program with argv (argv[0] included) and the environment given (the
// process's own when empty), standard input from /dev/null and standard
// output to a new file at outputPath (the null device when empty); polls canceled every tenth of a second and
// stops the child (SIGTERM, then SIGKILL) when it says so, or after
// timeoutSeconds (0: none). The child goes through the server's own program
// (kChildCommand) on its way to program.
ChildResult RunChild(const std::string& program, const std::vector<std::string>& argv,
                     const std::vector<std::string>& environment, const std::function<bool()>& canceled,
                     int timeoutSeconds = 0, const std::string& outputPath = "");

// The server's program run as kChildCommand PARENT PROGRAM ARGV...: asks the
// kernel to kill it when the thread that started it ends (with the server,
// even by SIGKILL), then becomes PROGRAM. Returns only when it cannot.
inline constexpr char kChildCommand[] = "run-child";
int BecomeChild(int argc, char* argv[]);

}  // namespace ostrel41app
