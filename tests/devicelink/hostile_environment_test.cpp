// The world around a translation turned hostile: a disk that fills, a file
// size limit, another process translating the same link, two profiles that
// share a VCD path, offsets no file position can reach, a path that holds line
// ends. The answer is always a whole VCD or none, and never another
// profile's.
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "devicelink/translation_support.h"
#include "platform/platform_faults.h"
#include "support/icc_writer.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;
using testsupport::DeviceLink;
using testsupport::Lut16;

constexpr uint32_t kSinkBlock = 65536;  // the writer's block: one write each

Bytes MidsizeLink() { return DeviceLink(Lut16::Make(4, 4, 17, 2, 2)).Build(); }  // about 330 KB of text

// Runs body in a child process and gives its exit code; the child leaves
// through _exit, so nothing of the test framework runs twice.
template <typename Body>
int InChild(Body body) {
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(Translation, AFailedWriteOrCloseFailsTheTranslationAndLeavesNothing) {
    RynPI_VcdHandle first = Translate("full.icc", MidsizeLink());
    ASSERT_NE(first, nullptr);
    const std::string whole = ReadBack(first);
    const int writes = int((whole.size() + kSinkBlock - 1) / kSinkBlock);
    ASSERT_GE(writes, 3);

    struct Case {
        const char* label;
        int writesBefore;
        int closesBefore;
        std::string trace;
    };
    const Case cases[] = {
        {"the first write", 0, -1, "Error 112 writing to VCD file\n"},
        {"a write in the middle", writes / 2, -1, "Error 112 writing to VCD file\n"},
        {"the last write", writes - 1, -1, "Error 112 writing to VCD file\n"},
        {"the close", -1, 0, "Error 112 closing VCD file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Rescan();  // empties the registry and deletes the VCD
        ASSERT_EQ(WrittenFiles(), std::vector<std::string>{});
        dir_.TakeTrace();
        platform::faults::FailWritesAfter(c.writesBefore);
        platform::faults::FailClosesAfter(c.closesBefore);
        RynPI_VcdHandle vcd = devicelink::TranslateDLP(state_, Profile("full.icc"));
        platform::faults::FailWritesAfter(-1);
        platform::faults::FailClosesAfter(-1);
        EXPECT_EQ(vcd, nullptr);
        EXPECT_EQ(dir_.TakeTrace(), c.trace) << "one trace: nothing is written after the failure";
        EXPECT_EQ(Stuff().numVcds, 0u);
        EXPECT_EQ(WrittenFiles(), std::vector<std::string>{}) << "no partial VCD, no temporary file";

        // With room again, the next call makes the whole VCD.
        RynPI_VcdHandle again = devicelink::TranslateDLP(state_, Profile("full.icc"));
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(ReadBack(again), whole);
    }
}

// A real limit of the kernel: a file size cap below the VCD's size, set in a
// child so that the test process keeps its own.
TEST_F(Translation, AFileSizeLimitFailsTheTranslation) {
    dir_.Write("capped.icc", MidsizeLink());
    Rescan();
    dir_.TakeTrace();
    const int code = InChild([this] {
        const rlimit cap{100000, 100000};
        signal(SIGXFSZ, SIG_IGN);  // the write then fails with EFBIG instead of killing the process
        if (setrlimit(RLIMIT_FSIZE, &cap) != 0) return 2;
        return devicelink::TranslateDLP(state_, Profile("capped.icc")) == nullptr ? 0 : 1;
    });
    EXPECT_EQ(code, 0) << "the translation must fail";
    EXPECT_EQ(dir_.TakeTrace(), "Error 223 writing to VCD file\n");
    EXPECT_EQ(WrittenFiles(), std::vector<std::string>{});
    RynPI_VcdHandle vcd = devicelink::TranslateDLP(state_, Profile("capped.icc"));
    ASSERT_NE(vcd, nullptr);
    EXPECT_GT(ReadBack(vcd).size(), 100000u);
}

// Another host translates the same link again and again, each time as a
// fresh process would (the file is not in its registry), and so replaces the
// VCD, while this one reads it back. Every read-back is the whole text: the
// entry reads the file its own translation made, whatever holds the name.
TEST_F(Translation, AnotherProcessTranslatingTheSameLinkLeavesEveryReadBackWhole) {
    RynPI_VcdHandle vcd = Translate("shared.icc", DeviceLink(Lut16::Make(4, 4, 21, 256, 256)).Build());
    ASSERT_NE(vcd, nullptr);
    const std::string whole = ReadBack(vcd, kSinkBlock);
    ASSERT_GT(whole.size(), 1000000u);

    constexpr int kTranslations = 12;
    const pid_t other = fork();
    if (other == 0) {
        int made = 0;
        for (int k = 0; k < kTranslations; ++k) {
            state_.Destroy();
            state_.Create();
            if (profiles::Initialize(state_) == 1 && devicelink::TranslateDLP(state_, Profile("shared.icc")) != nullptr) ++made;
        }
        _exit(made == kTranslations ? 0 : 1);
    }
    int readBacks = 0;
    int status = 0;
    while (waitpid(other, &status, WNOHANG) == 0) {
        RynPI_VcdHandle current = devicelink::TranslateDLP(state_, Profile("shared.icc"));
        ASSERT_NE(current, nullptr);
        dir_.TakeTrace();
        const std::string text = ReadBack(current, kSinkBlock);
        ++readBacks;
        ASSERT_EQ(dir_.TakeTrace(), "") << "read-back " << readBacks;
        ASSERT_EQ(text, whole) << "read-back " << readBacks;
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "every translation of the other process succeeded";
    EXPECT_GT(readBacks, 0);
    RynPI_VcdHandle last = devicelink::TranslateDLP(state_, Profile("shared.icc"));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(ReadBack(last, kSinkBlock), whole);
    EXPECT_EQ(devicelink::TranslateDLP(state_, Profile("shared.icc")), last) << "the file made last is the answer while it stays";
    EXPECT_LE(Stuff().numVcds, uint32_t(1 + kTranslations)) << "one entry more for each replacement at most";
    EXPECT_EQ(WrittenFiles(), std::vector<std::string>{"shared.VCD"});
}

// Whatever takes the VCD's name between two chunks, or removes it, the
// handle reads on in the file its own translation made, whole, and never a
// byte of another file; a translation then makes the VCD anew for the name.
// Among them the reset and new translation of another host, whose new file
// may take the number of a freed file where the file system keeps no birth
// time: the file this handle reads is never freed while it is held.
TEST_F(Translation, AVcdReplacedOrRemovedBetweenChunksIsStillReadWhole) {
    const Bytes secret(4096, 'S');
    // A process that starts afresh, as another host would, and runs body.
    const auto anotherHost = [this](auto body) {
        return InChild([this, &body] {
            state_.Destroy();
            state_.Create();
            return profiles::Initialize(state_) == 1 && body() ? 0 : 1;
        });
    };
    struct Case {
        const char* what;
        std::function<void()> interfere;
    };
    const Case cases[] = {
        // A link to a file that the host may read and whoever placed the
        // link may not, swapped onto the name in one step.
        {"a symlink to another file",
         [&] {
             dir_.Write("secret.txt", secret);
             ASSERT_EQ(symlink(dir_.Path("secret.txt").c_str(), dir_.Path("swap").c_str()), 0);
             fs::rename(dir_.Path("swap"), dir_.Path("X.VCD"));
         }},
        // Another process translates X.DLP, whose VCD is X.VCD too; X.VCD is
        // in no registry of its own, so its move replaces the file.
        {"another process's VCD of X.DLP",
         [&] { EXPECT_EQ(anotherHost([&] { return devicelink::TranslateDLP(state_, Profile("X.DLP")) != nullptr; }), 0); }},
        // Another host translates X.ICC and resets: the reset deletes the file.
        {"another host's reset",
         [&] {
             EXPECT_EQ(anotherHost([&] {
                           if (devicelink::TranslateDLP(state_, Profile("X.ICC")) == nullptr) return false;
                           profiles::Reset(state_);
                           return true;
                       }),
                       0);
         }},
        // Another host translates an updated X.ICC, resets and translates
        // again: a new file under the name.
        {"another host's reset and new translation",
         [&] {
             EXPECT_EQ(anotherHost([&] {
                           if (devicelink::TranslateDLP(state_, Profile("X.ICC")) == nullptr) return false;
                           profiles::Reset(state_);
                           return devicelink::TranslateDLP(state_, Profile("X.DLP")) != nullptr;
                       }),
                       0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir_.Write("X.DLP", DeviceLink(Lut16::Make(3, 3, 9, 2, 2)).Build());
        RynPI_VcdHandle vcd = Translate("X.ICC", DeviceLink(Lut16::Make(3, 4, 5, 2, 2)).Build());
        ASSERT_NE(vcd, nullptr);
        const std::string whole = ReadBack(vcd);
        char buffer[256];
        ASSERT_EQ(profiles::ReadVcdChunk(state_, vcd, buffer, 100, 0), 100u);
        c.interfere();
        dir_.TakeTrace();
        ASSERT_EQ(profiles::ReadVcdChunk(state_, vcd, buffer, sizeof buffer, 100), sizeof buffer);
        EXPECT_EQ(std::string(buffer, sizeof buffer), whole.substr(100, sizeof buffer));
        EXPECT_EQ(ReadBack(vcd), whole) << "and from the start";
        EXPECT_EQ(dir_.TakeTrace(), "");

        RynPI_VcdHandle remade = devicelink::TranslateDLP(state_, Profile("X.ICC"));
        ASSERT_NE(remade, nullptr);
        EXPECT_NE(remade, vcd) << "what is at the path now is not handed out under the old handle";
        EXPECT_EQ(ReadBack(remade), whole);
        EXPECT_EQ(ReadBack(vcd), whole) << "the old handle stays with the file its translation made";
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir_.Path("X.VCD"))));
        if (fs::exists(dir_.Path("secret.txt"))) {
            EXPECT_EQ(testsupport::ReadFile(dir_.Path("secret.txt")), secret) << "the link's target is untouched";
            fs::remove(dir_.Path("secret.txt"));
        }
    }
}

// X.ICC and X.DLP both map to X.VCD: the VCD made for one is never the
// answer for the other, whether or not the file is still on disk.
TEST_F(Translation, ProfilesSharingAVcdPathNeverGetEachOthersVcd) {
    dir_.Write("X.DLP", DeviceLink(Lut16::Make(3, 3, 9, 2, 2)).Build());
    RynPI_VcdHandle icc = Translate("X.ICC", DeviceLink(Lut16::Make(3, 4, 5, 2, 2)).Build());
    ASSERT_NE(icc, nullptr);
    const std::string iccText = ReadBack(icc);
    RynPI_ProfileHandle dlp = Profile("X.DLP");
    ASSERT_NE(dlp, nullptr);
    const std::string expected = "TranslateDLP: " + dir_.LibraryDir() + "X.VCD is the VCD of " + dir_.LibraryDir() +
                                 "X.ICC, not of " + dir_.LibraryDir() + "X.DLP\n";
    dir_.TakeTrace();
    EXPECT_EQ(devicelink::TranslateDLP(state_, dlp), nullptr);
    EXPECT_EQ(dir_.TakeTrace(), expected);
    EXPECT_EQ(ReadBack(icc), iccText) << "X.ICC's VCD is untouched";

    fs::remove(dir_.Path("X.VCD"));
    EXPECT_EQ(devicelink::TranslateDLP(state_, dlp), nullptr) << "the registry remembers, even with the file gone";
    EXPECT_EQ(dir_.TakeTrace(), expected);
    EXPECT_NE(devicelink::TranslateDLP(state_, Profile("x.icc")), nullptr) << "the profile it was made from makes it again";
}

// FIFOs put in place of a catalogued link and of a VCD after the search: the
// calls fail at once instead of waiting for a writer.
TEST_F(Translation, AFifoInPlaceOfALinkOrAVcdFailsWithoutBlocking) {
    alarm(20);  // a blocking open would otherwise hang the test
    RynPI_VcdHandle vcd = Translate("piped.icc", DeviceLink(Lut16::Make(3, 4, 5, 2, 2)).Build());
    ASSERT_NE(vcd, nullptr);
    const std::string whole = ReadBack(vcd);

    fs::remove(dir_.Path("piped.VCD"));
    ASSERT_EQ(mkfifo(dir_.Path("piped.VCD").c_str(), 0644), 0);
    char buffer[64];
    ASSERT_EQ(profiles::ReadVcdChunk(state_, vcd, buffer, sizeof buffer, 0), sizeof buffer) << "the held file";
    EXPECT_EQ(std::string(buffer, sizeof buffer), whole.substr(0, sizeof buffer));
    // The FIFO is no VCD: the link is translated again and the new file takes its place.
    RynPI_VcdHandle again = devicelink::TranslateDLP(state_, Profile("piped.icc"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(ReadBack(again), whole);

    fs::remove(dir_.Path("piped.icc"));
    ASSERT_EQ(mkfifo(dir_.Path("piped.icc").c_str(), 0644), 0);
    fs::remove(dir_.Path("piped.VCD"));
    dir_.TakeTrace();
    EXPECT_EQ(devicelink::TranslateDLP(state_, Profile("piped.icc")), nullptr);
    EXPECT_EQ(dir_.TakeTrace(), "TranslateDLP: error 5 opening: " + dir_.LibraryDir() + "piped.icc\n");
    alarm(0);
}

// A print server may hold thousands of descriptors before it calls the
// library: every descriptor the library then gets is numbered above 4096.
TEST_F(Translation, AHostHoldingThousandsOfDescriptorsWorksAsAnyOther) {
    constexpr int kHeld = 4200;
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlimit before = limit;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < rlim_t(kHeld + 64))
        GTEST_SKIP() << "the descriptor limit " << limit.rlim_max << " is below " << kHeld + 64;
    limit.rlim_cur = std::max<rlim_t>(limit.rlim_cur, kHeld + 64);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    std::vector<int> held;
    while (held.size() < std::size_t(kHeld)) held.push_back(dup(2));
    ASSERT_GT(held.back(), 4096);

    dir_.Write("other.icc", DeviceLink(Lut16::Make(3, 4, 5, 2, 2)).Build());
    RynPI_VcdHandle vcd = Translate("many.icc", MidsizeLink());
    EXPECT_EQ(Stuff().numProfiles, 2u) << "both links catalogued";
    ASSERT_NE(vcd, nullptr);
    const std::string text = ReadBack(vcd);
    for (int fd : held) close(fd);
    setrlimit(RLIMIT_NOFILE, &before);

    profiles::Reset(state_);
    RynPI_VcdHandle again = devicelink::TranslateDLP(state_, Profile("many.icc"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(text, ReadBack(again)) << "the same bytes as with few descriptors";
}

TEST_F(Translation, ChunkOffsetsFromTwoToThe31Fail) {
    RynPI_VcdHandle vcd = Translate("far.icc", DeviceLink(Lut16::Make(3, 4, 5, 2, 2)).Build());
    ASSERT_NE(vcd, nullptr);
    char buffer[64];
    for (uint32_t offset : {0x80000000u, 0xC0000000u, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(offset);
        dir_.TakeTrace();
        EXPECT_EQ(profiles::ReadVcdChunk(state_, vcd, buffer, sizeof buffer, offset), 0u);
        char trace[64];
        std::snprintf(trace, sizeof trace, "Error 131 setting VCD file ptr: %X\n", offset);
        EXPECT_EQ(dir_.TakeTrace(), trace);
    }
}

// A Windows directory whose name holds a carriage return and a line feed:
// the "%%Source: " line shows them as '?' and stays one comment line.
TEST_F(Translation, TheSourceLineStaysAComment) {
    const std::string windows = dir_.windowsDir() + "/win\rdows\nshowpage";
    fs::create_directories(windows + "/SYSTEM32/SPOOL/DRIVERS/COLOR");
    testsupport::WriteFile(windows + "/SYSTEM32/SPOOL/DRIVERS/COLOR/line.icc",
                           DeviceLink(Lut16::Make(3, 4, 5, 2, 2)).Build());
    setenv("WINDIR", windows.c_str(), 1);
    Rescan();
    RynPI_VcdHandle vcd =
        devicelink::TranslateDLP(state_, profiles::GetProfileHandleByName(state_, (windows + "\\SYSTEM32\\SPOOL\\DRIVERS\\COLOR\\line.icc").c_str()));
    ASSERT_NE(vcd, nullptr);
    const std::string text = ReadBack(vcd);
    const std::string line = "\r%%Source: " + dir_.windowsDir() + "/win?dows?showpage\\SYSTEM32\\SPOOL\\DRIVERS\\COLOR\\line.VCD\r";
    EXPECT_EQ(text.substr(0, line.size()), line);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.substr(line.size(), 18), "\r/rynvcd 8 dict de");
}

}  // namespace

namespace {

// A link cut short while it is read: after the given number of reads every
// read finds the end of the file. Whichever read it is, the translation
// gives the whole VCD or none, never one with stand-in bytes.
TEST_F(Translation, ALinkCutShortWhileReadGivesTheWholeVcdOrNone) {
    RynPI_VcdHandle first = Translate("cut.icc", MidsizeLink());
    ASSERT_NE(first, nullptr);
    const std::string whole = ReadBack(first);
    int cutShort = 0;
    for (int reads = 0; reads < 160; ++reads) {
        SCOPED_TRACE(reads);
        Rescan();
        dir_.TakeTrace();
        platform::faults::EndFilesAfter(reads);
        RynPI_VcdHandle vcd = devicelink::TranslateDLP(state_, Profile("cut.icc"));
        platform::faults::EndFilesAfter(-1);
        const std::string trace = dir_.TakeTrace();
        if (vcd != nullptr) {
            EXPECT_EQ(ReadBack(vcd), whole);
            EXPECT_EQ(trace, "");
            continue;
        }
        EXPECT_NE(trace, "") << "a failure says why";
        EXPECT_EQ(Stuff().numVcds, 0u);
        EXPECT_EQ(WrittenFiles(), std::vector<std::string>{}) << "no VCD, no temporary file";
        if (trace.rfind("DLP file cut short while read: ", 0) == 0) ++cutShort;
    }
    EXPECT_GT(cutShort, 50) << "most reads are of the tables, after the checks";
}

// A link whose VCD would pass 2^31 - 1 bytes, the furthest a chunk read
// reaches: four inputs on 181 grid points, one output (a 2.1 GB table, held
// as a sparse file). The translation is refused before a byte is written.
TEST_F(Translation, AVcdBeyondTheChunkReadersReachIsRefusedBeforeWriting) {
    Bytes link = DeviceLink(Lut16::Make(4, 1, 2, 2, 2)).Build();
    const std::string bytes(link.begin(), link.end());
    const std::size_t tag = bytes.find("mft2");
    ASSERT_NE(tag, std::string::npos);
    constexpr uint64_t kGrid = 181;
    link[tag + 10] = uint8_t(kGrid);
    const uint64_t clut = kGrid * kGrid * kGrid * kGrid;  // one output
    const uint64_t end = tag + 52 + 2 * (4 * 2 + clut + 1 * 2);
    ASSERT_LE(end, 0x7FFFFFFFu) << "the link itself can be read";
    link.resize(tag + 52 + 2 * 4 * 2);  // the input tables; the rest reads as zeros
    dir_.Write("huge.icc", link);
    ASSERT_EQ(truncate(dir_.Path("huge.icc").c_str(), off_t(end)), 0);
    Rescan();
    dir_.TakeTrace();
    EXPECT_EQ(devicelink::TranslateDLP(state_, Profile("huge.icc")), nullptr);
    const std::string trace = dir_.TakeTrace();
    EXPECT_EQ(trace.rfind("VCD of 20", 0), 0u) << trace;  // some 2,060 MB
    EXPECT_NE(trace.find(" MB too large to read back: " + dir_.LibraryDir() + "huge.VCD\n"), std::string::npos) << trace;
    EXPECT_EQ(WrittenFiles(), std::vector<std::string>{});
    EXPECT_EQ(Stuff().numVcds, 0u);
}

// A DLL is called on host threads whose stacks may be small: a translation
// keeps its buffers on the heap and runs on a 64 KB stack.
struct SmallStackCall {
    profiles::LibraryState* state;
    RynPI_ProfileHandle profile;
    RynPI_VcdHandle result = nullptr;
};

void* TranslateOnThisThread(void* argument) {
    auto* call = static_cast<SmallStackCall*>(argument);
    call->result = devicelink::TranslateDLP(*call->state, call->profile);
    return nullptr;
}

TEST_F(Translation, ATranslationRunsOnASmallStack) {
#if defined(__SANITIZE_ADDRESS__)
    constexpr std::size_t kStack = 256 * 1024;  // AddressSanitizer's frames are larger
#else
    constexpr std::size_t kStack = 64 * 1024;
#endif
    dir_.Write("stack.icc", MidsizeLink());
    Rescan();
    SmallStackCall call{&state_, Profile("stack.icc")};
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, kStack), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attributes, TranslateOnThisThread, &call), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    ASSERT_NE(call.result, nullptr);
    EXPECT_GT(ReadBack(call.result).size(), 100000u);
}

}  // namespace
