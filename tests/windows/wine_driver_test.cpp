// The Windows DLLs: the 32-bit deliverables checked from their PE files with
// the cross objdump, and the same code built for 64-bit Windows run under
// Wine by a Windows host, in a fresh prefix whose colour directory holds
// fixtures; the VCD it makes must equal the native build's.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "clrinfo41.h"
#include "support/color_directory.h"
#include "exported_functions.h"
#include "loaded_library.h"
#include "support/icc_writer.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;

std::string Shell(const std::string& command, int* status = nullptr) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
        const int rc = pclose(p);
        if (status != nullptr) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    return out;
}

std::vector<std::string> ExportsOf(const std::string& dll) {
    const std::string dump = Shell(std::string(OBJDUMP32) + " -p " + dll);
    const auto start = dump.find("[Ordinal/Name Pointer] Table");
    std::vector<std::string> names;
    std::istringstream lines(dump.substr(start == std::string::npos ? dump.size() : start));
    std::string line;
    std::getline(lines, line);
    const std::regex entry(R"(^\s+\[\s*(\d+)\]\s+(\S+)\s*$)");
    while (std::getline(lines, line)) {
        std::smatch m;
        if (!std::regex_match(line, m, entry)) break;
        names.push_back(m[2]);
    }
    return names;
}

std::set<std::string> ImportedDlls(const std::string& dll) {
    std::set<std::string> dlls;
    const std::regex name(R"(DLL Name: (\S+))");
    const std::string dump = Shell(std::string(OBJDUMP32) + " -p " + dll);
    for (auto it = std::sregex_iterator(dump.begin(), dump.end(), name); it != std::sregex_iterator(); ++it) {
        std::string n = (*it)[1];
        std::transform(n.begin(), n.end(), n.begin(), ::toupper);
        dlls.insert(n);
    }
    return dlls;
}

// The names of an export list, in alphabetical order.
std::vector<std::string> ListFile(const char* path) {
    const Bytes bytes = testsupport::ReadFile(path);
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::vector<std::string> names;
    for (std::string n; std::getline(in, n);) {
        if (!n.empty()) names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(WindowsDlls, ExportsAndOrdinalsOfThe32BitDlls) {
    // objdump lists the names in ordinal order; ordinals run from 1.
    EXPECT_EQ(ExportsOf(std::string(WIN32_BIN) + "/MODELDB41.dll"), ListFile(MODELDB41_EXPORTS));
    EXPECT_EQ(ExportsOf(std::string(WIN32_BIN) + "/CLRINFO41.dll"), ListFile(CLRINFO41_EXPORTS));
    const std::string dump = Shell(std::string(OBJDUMP32) + " -p " + WIN32_BIN + "/MODELDB41.dll");
    EXPECT_NE(dump.find("Ordinal Base \t\t\t1"), std::string::npos);
    EXPECT_NE(dump.find("file format pei-i386"), std::string::npos) << "a 32-bit PE file";
}

TEST(WindowsDlls, ImportsOnlySystemDlls) {
    const std::set<std::string> english = ImportedDlls(std::string(WIN32_BIN) + "/MODELDB41.dll");
    const std::set<std::string> italian = ImportedDlls(std::string(WIN32_BIN) + "/CLRINFO41.dll");
    for (const auto& dll : english) EXPECT_TRUE(dll == "KERNEL32.DLL" || dll == "MSVCRT.DLL" || dll == "USER32.DLL") << dll;
    EXPECT_EQ(italian, (std::set<std::string>{"GDI32.DLL", "KERNEL32.DLL", "MSVCRT.DLL", "USER32.DLL"}));
    const std::string dump = Shell(std::string(OBJDUMP32) + " -p " + WIN32_BIN + "/CLRINFO41.dll");
    EXPECT_NE(dump.find("wvsprintfA"), std::string::npos) << "trace formatting: wsprintfA's va_list form";
    EXPECT_EQ(dump.find("LoadString"), std::string::npos) << "no string-resource loader";
}

TEST(WindowsDlls, ResourcesAreAVersionInEachAndTheStringTableInClrinfo) {
    struct Case {
        const char* dll;
        int types;
        int stringBlocks;  // identifiers 1, 49999, 50000-50010, 50100-50105, 50200-50203 fill five blocks of 16
    };
    for (const Case& c : {Case{"MODELDB41.dll", 1, 0}, Case{"CLRINFO41.dll", 2, 5}}) {
        const std::string dump = Shell(std::string(OBJDUMP32) + " -p " + WIN32_BIN + "/" + c.dll);
        const auto start = dump.find("The .rsrc Resource Directory section:");
        ASSERT_NE(start, std::string::npos) << c.dll;
        const std::string resources = dump.substr(start);
        EXPECT_NE(resources.find("Num Names: 0, IDs: " + std::to_string(c.types) + "\n"), std::string::npos) << c.dll;
        EXPECT_NE(resources.find("Entry: ID: 0x000010,"), std::string::npos) << c.dll << ": a version resource";
        EXPECT_EQ(resources.find("Entry: ID: 0x000006,") != std::string::npos, c.stringBlocks > 0) << c.dll;
        const std::regex language(R"(Language Table:.*\n[0-9a-f]+\s+Entry: ID: 0x([0-9a-f]+))");
        int tables = 0;
        for (auto it = std::sregex_iterator(resources.begin(), resources.end(), language); it != std::sregex_iterator();
             ++it) {
            EXPECT_EQ((*it)[1], "000409") << c.dll << ": language 1033";
            ++tables;
        }
        EXPECT_EQ(tables, c.stringBlocks + 1) << c.dll << ": the string blocks and the version";
    }
}

// SSE2 is the 32-bit DLLs' baseline: the VCD emitter's vector path, whose
// byte compare has no scalar counterpart, is in the code.
TEST(WindowsDlls, The32BitVcdWriterTakesTheSse2Path) {
    const std::string code = Shell(std::string(OBJDUMP32) + " -d --no-show-raw-insn " + WIN32_BIN + "/CLRINFO41.dll");
    EXPECT_NE(code.find("pcmpgtb"), std::string::npos);
}

// The native VCD of a device link, everything after its first line.
std::string NativeVcdBody(const Bytes& link) {
    testsupport::ColorDirectory dir;
    dir.Write("link.icc", link);
    host::LoadedLibrary lib(CLRINFO41_PATH);
    const host::ColourFunctions api(lib);
    if (!api.Complete()) {
        ADD_FAILURE() << lib.error();
        return "";
    }
    api.RynPI_Initialize();
    auto* byName = api.RynPI_GetProfileHandleByName;
    RynPI_VcdHandle vcd = api.RynPI_TranslateDLP(
        byName((dir.LibraryDir() + "link.icc").c_str()));
    const Bytes text = testsupport::ReadFile(dir.Path("link.VCD"));
    std::string s(text.begin(), text.end());
    return vcd == nullptr ? "" : s.substr(s.find('\r', 1));
}

// Runs the Windows host of binDir under wine in a fresh prefix whose colour
// directory holds a printer profile and a device link.
void RunHostUnderWine(const std::string& wine, const std::string& binDir) {
    char prefixTemplate[] = "/tmp/ostrel41-wine-XXXXXX";
    ASSERT_NE(mkdtemp(prefixTemplate), nullptr);
    const std::string prefix = prefixTemplate;
    const std::string colour = prefix + "/drive_c/windows/system32/spool/drivers/color";
    fs::create_directories(colour);
    const Bytes link = testsupport::DeviceLink(testsupport::Lut16::Make(3, 4, 9, 256, 256)).Build();
    testsupport::WriteFile(colour + "/printer.icm", testsupport::IccWriter().Desc("Wine printer").Build());
    testsupport::WriteFile(colour + "/link.icc", link);

    const std::string work = prefix + "/host";
    fs::create_directories(work);
    for (const char* file : {"MODELDB41.dll", "CLRINFO41.dll", "wine_host.exe", "ostrel41.exe", "translate_bench.exe",
                             "file_contract_host.exe"})
        fs::copy_file(binDir + "/" + file, work + "/" + file);

    int status = -1;
    const std::string environment = "WINEPREFIX=" + prefix + " WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' ";
    const std::string output = Shell("cd " + work + " && " + environment + wine + " wine_host.exe wine.vcd 2>&1", &status);
    std::cout << output;
    EXPECT_EQ(status, 0) << "failed checks under Wine";
    EXPECT_NE(output.find(" 0 failed"), std::string::npos);

    const Bytes wineVcd = testsupport::ReadFile(work + "/wine.vcd");
    const std::string text(wineVcd.begin(), wineVcd.end());
    EXPECT_EQ(text.substr(0, 11), "\r%%Source: ");
    EXPECT_NE(text.find("\\SYSTEM32\\SPOOL\\DRIVERS\\COLOR\\link.VCD\r"), std::string::npos);
    EXPECT_GT(text.size(), 1000u);
    if (text.size() > 1000) {
        EXPECT_EQ(text.substr(text.find('\r', 1)), NativeVcdBody(link)) << "the same bytes as the native build";
    }

    // The Windows back end keeps the file contract that the stand-in keeps.
    const std::string contract = Shell("cd " + work + " && " + environment + wine + " file_contract_host.exe 2>&1", &status);
    EXPECT_EQ(status, 0) << contract;
    EXPECT_NE(contract.find("file contract: 0 broken"), std::string::npos) << contract;

    // The host tool of the same build: the display strings through LoadStringA,
    // and a header from MODELDB41.
    const std::string strings = Shell("cd " + work + " && " + environment + wine + " ostrel41.exe strings 2>&1", &status);
    EXPECT_EQ(status, 0) << strings;
    EXPECT_NE(strings.find("     1  Rynalwick Ostrel 590"), std::string::npos) << strings;
    EXPECT_NE(strings.find(" 50203  Last Media"), std::string::npos) << strings;
    const std::string header =
        Shell("cd " + work + " && " + environment + wine + " ostrel41.exe header media=paper 2>&1", &status);
    EXPECT_EQ(status, 0) << header;
    EXPECT_NE(header.find("attribute    0x0000000100000002"), std::string::npos) << header;

    // The DLL's benchmark, one round: it runs and prints both ratios (the
    // figures themselves are read by hand).
    const std::string bench =
        Shell("cd " + work + " && " + environment + wine + " translate_bench.exe 1 2>&1", &status);
    EXPECT_EQ(status, 0) << bench;
    EXPECT_TRUE(std::regex_search(bench, std::regex("typical .*ratio +[0-9.]+\r?\n  large .*ratio +[0-9.]+"))) << bench;

    Shell(environment + WINESERVER + " -k 2>/dev/null");
    std::error_code ec;
    fs::remove_all(prefix, ec);
}

TEST(WindowsDlls, HostUnderWine64) { RunHostUnderWine(WINE64, WIN64_BIN); }

// What stands between this machine and running the 32-bit DLLs, or "" when
// nothing does. The 32-bit Wine loader is itself a 32-bit x86 program, so a
// kernel that cannot run those refuses it with ENOEXEC.
std::string WhyNo32BitWine(const std::string& wine32) {
    if (wine32.empty()) return "wine32 (Debian's wine32:i386) is not installed";
    char* const argv[] = {const_cast<char*>(wine32.c_str()), const_cast<char*>("--version"), nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, wine32.c_str(), &quiet, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (error == ENOEXEC) return "this kernel cannot run 32-bit x86 programs (" + wine32 + ": " + std::strerror(error) + ")";
    if (error != 0) return wine32 + ": " + std::strerror(error);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : wine32 + " --version failed";
}

// The 32-bit DLLs themselves, under the 32-bit Wine. In CI a missing wine32
// package is a failure of the setup; a kernel without 32-bit support, which
// no package can change, skips with its reason, as does anything outside CI.
TEST(WindowsDlls, HostUnderWine32) {
    const std::string why = WhyNo32BitWine(WINE32);
    if (!why.empty()) {
        if (std::getenv("CI") != nullptr && std::string(WINE32).empty()) FAIL() << "CI runs the 32-bit DLLs: " << why;
        GTEST_SKIP() << "32-bit DLLs not run: " << why;
    }
    RunHostUnderWine(WINE32, WIN32_BIN);
}

}  // namespace
