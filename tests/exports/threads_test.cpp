// Four threads of one host call both libraries at once: each walks the
// catalogue, translates every device link, reads each VCD back whole and asks
// the model table, 20 rounds, with the VCDs made afresh before each round.
// Every one of the 80 results must equal what one thread alone gets, and
// nothing may be traced. The same test runs under ThreadSanitizer
// (OSTREL41_TSAN), which reports any access that the libraries' locks leave
// unguarded.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <array>
#include <string>
#include <thread>
#include <vector>

#include "clrinfo41.h"
#include "modeldb41.h"
#include "exported_functions.h"
#include "loaded_library.h"
#include "support/color_directory.h"
#include "support/icc_writer.h"

namespace {

using testsupport::DeviceLink;
using testsupport::IccWriter;
using testsupport::Lut16;

constexpr int kThreads = 4;
constexpr int kRounds = 20;
constexpr uint32_t kLink = 0x6C696E6B;  // 'link'

struct Api {
    decltype(::RynPI_Initialize)* initialize;
    decltype(::RynPI_GetNumProfiles)* count;
    decltype(::RynPI_GetProfileHandle)* handle;
    decltype(::RynPI_GetProfileValue)* value;
    decltype(::RynPI_TranslateDLP)* translate;
    decltype(::RynPI_GetVcdChunk)* chunk;
    decltype(::RynPI_Reset)* reset;
    decltype(::RynPI_GetPrinterValue)* printerValue;
    decltype(::PM_GetAttrDesc)* italianDescription;
    decltype(::PM_GetAttrDesc)* englishDescription;
};

// One walk: each catalogued profile's class, description and path, each
// link's whole VCD, and a description and header from each library.
std::string Walk(const Api& api) {
    std::string out;
    // Each call is made in its own statement, so that its outputs are read after it.
    const auto result = [&out](int32_t r) { out += std::to_string(r) + " "; };
    uint32_t n = 0;
    result(api.count(&n));
    out += std::to_string(n) + " profiles\n";
    for (uint32_t i = 0; i < n; ++i) {
        RynPI_ProfileHandle profile = nullptr;
        uint32_t deviceClass = 0;
        char text[PV_PATH_SIZE] = {};
        result(api.handle(i, &profile));
        result(api.value(profile, PV_DEVICE_CLASS, &deviceClass));
        result(api.value(profile, PV_DESCRIPTION, text));
        out += std::string(text) + " ";
        result(api.value(profile, PV_PATH, text));
        out += std::string(text) + "\n";
        if (deviceClass != kLink) continue;
        RynPI_VcdHandle vcd = api.translate(profile);
        if (vcd == nullptr) {
            out += "no VCD\n";
            continue;
        }
        std::string vcdText;
        char buffer[4093];  // chunks that never line up with the file's blocks
        for (uint32_t got; (got = api.chunk(vcd, buffer, sizeof buffer, uint32_t(vcdText.size()))) != 0;)
            vcdText.append(buffer, got);
        out += vcdText + "\n";
    }
    char text[1024] = {};
    const PM_Attribute attribute = 0x0001040100000002ULL;
    result(api.italianDescription(0, attribute, text, sizeof text));
    out += std::string(text) + "\n";
    result(api.englishDescription(0, attribute, text, sizeof text));
    out += std::string(text) + "\n";
    result(api.printerValue("Ostrel", PV_HEADER, reinterpret_cast<uintptr_t>(&attribute), text));
    out += std::string(text) + "\n";
    return out;
}

TEST(Threads, FourThreadsGetWhatOneThreadGets) {
    testsupport::ColorDirectory dir;
    dir.Write("printer.icm", IccWriter().Desc("Threaded printer").Build());
    dir.Write("press.icc", DeviceLink(Lut16::Make(4, 4, 9, 256, 256), "CMYK").Build());
    dir.Write("screen.icc", DeviceLink(Lut16::Make(3, 4, 17, 2, 2)).Build());
    dir.Write("proof.dlp", DeviceLink(Lut16::Make(3, 3, 12, 1024, 16)).Build());
    const host::LoadedLibrary italianLibrary(CLRINFO41_PATH);
    ASSERT_TRUE(italianLibrary.loaded());
    const host::ColourFunctions italianColour(italianLibrary);
    const host::ModelFunctions italian(italianLibrary);
    const host::LoadedLibrary englishLibrary(MODELDB41_PATH);
    ASSERT_TRUE(englishLibrary.loaded());
    const host::ModelFunctions english(englishLibrary);
    const Api api{italianColour.RynPI_Initialize,
                  italianColour.RynPI_GetNumProfiles,
                  italianColour.RynPI_GetProfileHandle,
                  italianColour.RynPI_GetProfileValue,
                  italianColour.RynPI_TranslateDLP,
                  italianColour.RynPI_GetVcdChunk,
                  italianColour.RynPI_Reset,
                  italianColour.RynPI_GetPrinterValue,
                  italian.PM_GetAttrDesc,
                  english.PM_GetAttrDesc};
    ASSERT_EQ(api.initialize(), 1);
    const std::string alone = Walk(api);
    ASSERT_EQ(alone.find("no VCD"), std::string::npos);
    ASSERT_GT(alone.size(), 100000u) << alone.substr(0, 2000);
    dir.TakeTrace();

    int differing = 0;
    for (int round = 0; round < kRounds; ++round) {
        api.reset();  // the VCDs are made afresh, by whichever thread comes first
        std::array<std::string, kThreads> results;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) threads.emplace_back([&api, &results, t] { results[t] = Walk(api); });
        for (auto& thread : threads) thread.join();
        for (int t = 0; t < kThreads; ++t) {
            if (results[t] != alone) ++differing;
            EXPECT_EQ(results[t].size(), alone.size()) << "round " << round << ", thread " << t;
        }
    }
    EXPECT_EQ(differing, 0) << "of " << kRounds * kThreads << " results";
    // The header request traces what it was asked; any other line is a failure.
    std::string failures;
    const std::string trace = dir.TakeTrace();
    for (std::size_t at = 0; at < trace.size();) {
        const std::size_t end = std::min(trace.find('\n', at), trace.size());
        const std::string line = trace.substr(at, end - at);
        if (line.rfind("Attribute for header ", 0) != 0 && line.rfind("Pointer for header ", 0) != 0) failures += line + "\n";
        at = end + 1;
    }
    EXPECT_EQ(failures, "") << "no call failed";
    api.reset();
}

}  // namespace

// A host that forks while another of its threads is inside an export: the
// child, which has only the forking thread, calls both libraries at once and
// must get its answer, never wait for a lock whose holder it does not have.
TEST(Threads, AChildForkedDuringACallCallsTheLibraries) {
    testsupport::ColorDirectory dir;
    dir.Write("press.icc", DeviceLink(Lut16::Make(4, 4, 9, 256, 256), "CMYK").Build());
    const host::LoadedLibrary italianLibrary(CLRINFO41_PATH);
    const host::LoadedLibrary englishLibrary(MODELDB41_PATH);
    ASSERT_TRUE(italianLibrary.loaded() && englishLibrary.loaded());
    const host::ColourFunctions colour(italianLibrary);
    const host::ModelFunctions english(englishLibrary);
    ASSERT_EQ(colour.RynPI_Initialize(), 1);

    std::atomic<bool> stop{false};
    // Two threads that are nearly always inside an export of one library or the other.
    const auto busy = [&] {
        char text[1024];
        while (!stop) {
            uint32_t n = 0;
            colour.RynPI_GetNumProfiles(&n);
            english.PM_GetAttrDesc(0, 0x0001040100000002ULL, text, sizeof text);
        }
    };
    std::thread first(busy), second(busy);
    int hung = 0, failed = 0;
    constexpr int kForks = 40;
    for (int k = 0; k < kForks; ++k) {
        const pid_t child = fork();
        if (child == 0) {
            alarm(5);  // a child that waits for ever ends by SIGALRM
            uint32_t n = 0;
            char text[1024];
            const bool ok = colour.RynPI_GetNumProfiles(&n) == 0 && n == 1 &&
                            english.PM_GetAttrDesc(0, 0x0001040100000002ULL, text, sizeof text) == 0;
            _exit(ok ? 0 : 1);
        }
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (WIFSIGNALED(status)) ++hung;
        else if (WEXITSTATUS(status) != 0) ++failed;
    }
    stop = true;
    first.join();
    second.join();
    EXPECT_EQ(hung, 0) << "of " << kForks << " children waited for a lock";
    EXPECT_EQ(failed, 0) << "of " << kForks << " children";
    colour.RynPI_Reset();
}
