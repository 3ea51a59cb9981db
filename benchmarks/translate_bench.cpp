// Translation benchmark: RynPI_TranslateDLP on a typical device link (3
// inputs, 33 grid points) and a large one (4 inputs, 33 grid points), each
// against copying a file of its VCD's size (the floor), and the peak memory
// of a process that translates the small link against one that translates
// the large link. Prints every figure in one run.
//
// usage: translate_bench PATH_TO_libclrinfo41.so [ROUNDS]
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "exported_functions.h"
#include "support/color_directory.h"
#include "support/icc_writer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// The floor: a plain copy of a file, 64 KB at a time.
double Copy(const std::string& from, const std::string& to) {
    const auto start = Clock::now();
    const int in = open(from.c_str(), O_RDONLY);
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    static char buffer[65536];
    for (ssize_t n; (n = read(in, buffer, sizeof buffer)) > 0;) {
        if (write(out, buffer, std::size_t(n)) != n) break;
    }
    close(in);
    close(out);
    const double ms = Since(start);
    unlink(to.c_str());
    return ms;
}

// Peak resident memory of a fresh process that loads the library and translates one link.
long PeakKilobytes(const char* library, const std::string& profilePath) {
    const pid_t pid = fork();
    if (pid == 0) {
        const host::LoadedLibrary lib(library);
        const host::ColourFunctions api(lib);
        if (!api.Complete()) _exit(1);
        api.RynPI_Initialize();
        api.RynPI_Reset();  // no VCD left from the timed rounds
        _exit(api.RynPI_TranslateDLP(api.RynPI_GetProfileHandleByName(profilePath.c_str())) != nullptr ? 0 : 1);
    }
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? usage.ru_maxrss : -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PATH_TO_libclrinfo41.so [ROUNDS]\n", argv[0]);
        return 2;
    }
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    testsupport::ColorDirectory dir;
    unsetenv("CLRINFO41_DEBUG_LOG");
    struct Link {
        const char* name;
        uint8_t inputs;
    };
    const Link links[] = {{"typical.icc", 3}, {"large.icc", 4}};
    for (const auto& l : links)
        dir.Write(l.name, testsupport::DeviceLink(testsupport::Lut16::Make(l.inputs, 4, 33, 256, 256)).Build());

    const host::LoadedLibrary lib(argv[1]);
    const host::ColourFunctions api(lib);
    if (!api.Complete()) {
        std::fprintf(stderr, "%s\n", lib.loaded() ? "the library lacks an export" : lib.error().c_str());
        return 1;
    }
    api.RynPI_Initialize();
    std::printf("device-link translation, median of %d rounds\n", rounds);
    long peaks[2] = {};
    for (int k = 0; k < 2; ++k) {
        const std::string profile = dir.LibraryDir() + links[k].name;
        const std::string vcd = dir.Path(std::string(links[k].name, std::strlen(links[k].name) - 4) + ".VCD");
        std::vector<double> translate, copy;
        for (int r = 0; r < rounds; ++r) {
            api.RynPI_Reset();  // deletes the VCD made by the round before
            const auto start = Clock::now();
            if (api.RynPI_TranslateDLP(api.RynPI_GetProfileHandleByName(profile.c_str())) == nullptr) return 1;
            translate.push_back(Since(start));
            copy.push_back(Copy(vcd, dir.Path("copy.bin")));
        }
        const double t = Median(translate), c = Median(copy);
        std::printf("  %-12s %d inputs, 33 points: VCD %8.1f KB  translate %8.3f ms  copy %8.3f ms  ratio %5.2f\n",
                    links[k].name, links[k].inputs, double(fs::file_size(vcd)) / 1024.0, t, c, t / c);
        peaks[k] = PeakKilobytes(argv[1], profile);
    }
    std::printf("  peak memory: typical %ld KB, large %ld KB (ratio %.3f)\n", peaks[0], peaks[1],
                double(peaks[1]) / double(peaks[0]));
    return 0;
}
