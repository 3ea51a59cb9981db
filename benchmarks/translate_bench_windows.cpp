// Translation benchmark of the Windows DLL, run under Wine or on Windows:
// RynPI_TranslateDLP on a typical device link (3 inputs, 33 grid points) and
// a large one (4 inputs, 33 grid points), each against a copy floor in the
// same process: read the link and write as many bytes as its VCD holds, with
// ReadFile and WriteFile through a 64 KiB buffer. Prints every figure in one
// run; the native translate_bench prints the same ratios for the .so.
//
// usage: translate_bench.exe [ROUNDS]
//   CLRINFO41.dll is loaded from beside the program. The links are written
//   into the system colour directory under names of their own, and they and
//   their VCD files are removed at the end.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "exported_functions.h"
#include "support/icc_writer.h"

namespace {

constexpr DWORD kCopyBufferSize = 64 * 1024;
constexpr int kGridPoints = 33;
constexpr int kDefaultRounds = 9;

class Stopwatch {
public:
    Stopwatch() { QueryPerformanceCounter(&start_); }
    double Milliseconds() const {
        LARGE_INTEGER now, frequency;
        QueryPerformanceCounter(&now);
        QueryPerformanceFrequency(&frequency);
        return 1000.0 * double(now.QuadPart - start_.QuadPart) / double(frequency.QuadPart);
    }

private:
    LARGE_INTEGER start_;
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

uint64_t FileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// The floor: the least a translation must do, reading its link and writing
// bytes - 64 KiB at a time through the same kind of handles.
double CopyFloor(const std::string& link, const std::string& scratch, uint64_t bytes) {
    static char buffer[kCopyBufferSize];
    const Stopwatch watch;
    HANDLE in = CreateFileA(link.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
    HANDLE out = CreateFileA(scratch.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD n = 0;
    while (ReadFile(in, buffer, kCopyBufferSize, &n, nullptr) && n > 0) {
    }
    for (uint64_t left = bytes; left > 0;) {
        const DWORD chunk = DWORD(std::min<uint64_t>(left, kCopyBufferSize));
        if (!WriteFile(out, buffer, chunk, &n, nullptr) || n != chunk) break;
        left -= chunk;
    }
    CloseHandle(in);
    CloseHandle(out);
    const double ms = watch.Milliseconds();
    DeleteFileA(scratch.c_str());
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultRounds;
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, MAX_PATH);
    const std::string colour = std::string(windows) + "\\SYSTEM32\\SPOOL\\DRIVERS\\COLOR\\";

    struct Link {
        const char* label;
        const char* stem;
        uint8_t inputs;
    };
    const Link links[] = {{"typical", "OSTREL41_BENCH_TYPICAL", 3}, {"large", "OSTREL41_BENCH_LARGE", 4}};
    for (const auto& l : links) {
        testsupport::WriteFile(colour + l.stem + ".ICC",
                               testsupport::DeviceLink(testsupport::Lut16::Make(l.inputs, 4, kGridPoints, 256, 256)).Build());
    }

    const host::LoadedLibrary dll(host::ColourLibraryFile());
    const host::ColourFunctions api(dll);
    if (!api.Complete()) {
        std::fprintf(stderr, "cannot load %s (error %lu)\n", host::ColourLibraryFile(), GetLastError());
        return 1;
    }
    api.RynPI_Initialize();
    std::printf("device-link translation by the DLL, median of %d rounds\n", rounds);
    int status = 0;
    for (const auto& l : links) {
        const std::string link = colour + l.stem + ".ICC";
        const std::string vcd = colour + l.stem + ".VCD";
        std::vector<double> translate, floor;
        uint64_t vcdBytes = 0;
        for (int r = 0; r < rounds && status == 0; ++r) {
            api.RynPI_Reset();  // deletes the VCD made by the round before
            const Stopwatch watch;
            if (api.RynPI_TranslateDLP(api.RynPI_GetProfileHandleByName(link.c_str())) == nullptr) {
                std::fprintf(stderr, "%s was not translated\n", link.c_str());
                status = 1;
                break;
            }
            translate.push_back(watch.Milliseconds());
            vcdBytes = FileSize(vcd);
            floor.push_back(CopyFloor(link, colour + "OSTREL41_BENCH_FLOOR.TMP", vcdBytes));
        }
        if (status != 0) break;
        const double t = Median(translate), f = Median(floor);
        std::printf("  %-8s %d inputs, %d points: VCD %8.1f KB  translate %8.3f ms  floor %8.3f ms  ratio %5.2f\n",
                    l.label, l.inputs, kGridPoints, double(vcdBytes) / 1024.0, t, f, t / f);
    }
    api.RynPI_Reset();
    for (const auto& l : links) DeleteFileA((colour + l.stem + ".ICC").c_str());
    return status;
}
