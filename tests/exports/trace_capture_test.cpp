// The host layer's trace capture hands its lines on to the debug log the user
// named by the library's own rule: a FIFO (with a reader or without), a
// device or a symbolic link named as the log gets nothing, and the host never
// waits on it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "support/color_directory.h"
#include "trace_capture.h"

namespace {

// One line written to the capture's log, as the library would.
void TraceALine() {
    const char* log = std::getenv("CLRINFO41_DEBUG_LOG");
    ASSERT_NE(log, nullptr);
    std::ofstream(log, std::ios::app) << "a trace\n";
}

std::string Contents(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(TraceCapture, ForwardsOnlyToARegularFile) {
    testsupport::ColorDirectory dir;  // sets CLRINFO41_DEBUG_LOG to a file of its own
    const std::string fifo = dir.windowsDir() + "/log.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::string target = dir.windowsDir() + "/target.txt";
    std::ofstream(target) << "kept\n";
    const std::string link = dir.windowsDir() + "/log.lnk";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    const std::string plain = dir.windowsDir() + "/plain.log";
    alarm(20);  // a blocking open would otherwise hang the test

    // A FIFO without a reader, then with one that never reads.
    for (bool reader : {false, true}) {
        const int readEnd = reader ? open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        setenv("CLRINFO41_DEBUG_LOG", fifo.c_str(), 1);
        { host::TraceCapture capture; TraceALine(); }
        if (readEnd >= 0) {
            char byte;
            EXPECT_LE(read(readEnd, &byte, 1), 0) << "nothing reached the FIFO";
            close(readEnd);
        }
    }
    setenv("CLRINFO41_DEBUG_LOG", link.c_str(), 1);
    { host::TraceCapture capture; TraceALine(); }
    EXPECT_EQ(Contents(target), "kept\n") << "the link is not followed";
    setenv("CLRINFO41_DEBUG_LOG", "/dev/null", 1);
    { host::TraceCapture capture; TraceALine(); }
    setenv("CLRINFO41_DEBUG_LOG", plain.c_str(), 1);
    { host::TraceCapture capture; TraceALine(); }
    EXPECT_EQ(Contents(plain), "a trace\n") << "a regular file gets the lines";
    alarm(0);
    unsetenv("CLRINFO41_DEBUG_LOG");
}

}  // namespace
