// Catalogue scan benchmark: RynPI_Initialize over a colour directory of 512
// printer profiles, against a host that does the same work with Little CMS
// (open each file, read its class and description, close it). Prints both
// medians and their ratio in one run.
//
// usage: catalogue_scan_bench PATH_TO_libclrinfo41.so [ROUNDS]
#include <lcms2.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstdio>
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

// One scan through the library: a fresh load gives a fresh record and an
// empty catalogue; only the scan itself is timed.
double ScanWithLibrary(const char* library, uint32_t* found) {
    const host::LoadedLibrary lib(library);
    const host::ColourFunctions api(lib);
    if (!api.Complete()) {
        std::fprintf(stderr, "%s\n", lib.loaded() ? "the library lacks an export" : lib.error().c_str());
        std::exit(1);
    }
    const auto start = Clock::now();
    api.RynPI_Initialize();
    const auto end = Clock::now();
    api.RynPI_GetNumProfiles(found);
    return std::chrono::duration<double, std::milli>(end - start).count();
}

double ScanWithLittleCms(const std::string& folder, uint32_t* found) {
    const auto start = Clock::now();
    uint32_t n = 0;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    char desc[260];
    for (const auto& name : names) {
        cmsHPROFILE p = cmsOpenProfileFromFile(name.c_str(), "r");
        if (p == nullptr) continue;
        const cmsProfileClassSignature cls = cmsGetDeviceClass(p);
        if (cls == cmsSigOutputClass || cls == cmsSigLinkClass) {
            cmsGetProfileInfoASCII(p, cmsInfoDescription, "en", "US", desc, sizeof desc);
            ++n;
        }
        cmsCloseProfile(p);
    }
    *found = n;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PATH_TO_libclrinfo41.so [ROUNDS]\n", argv[0]);
        return 2;
    }
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 21;
    testsupport::ColorDirectory dir;
    unsetenv("CLRINFO41_DEBUG_LOG");
    // 512 printer profiles of a typical size: a description and a 60 KB table.
    for (int i = 0; i < 512; ++i) {
        const auto file = testsupport::IccWriter()
                              .Desc("Benchmark printer " + std::to_string(i))
                              .AddTag("A2B0", testsupport::Bytes(60000, uint8_t(i)))
                              .Build();
        dir.Write("printer" + std::to_string(1000 + i) + ".icm", file);
    }
    cmsSetLogErrorHandler([](cmsContext, cmsUInt32Number, const char*) {});

    std::vector<double> ours, lcms;
    uint32_t foundOurs = 0, foundLcms = 0;
    for (int r = 0; r < rounds; ++r) {
        ours.push_back(ScanWithLibrary(argv[1], &foundOurs));
        lcms.push_back(ScanWithLittleCms(dir.Path(""), &foundLcms));
    }
    const double a = Median(ours), b = Median(lcms);
    std::printf("catalogue scan of 512 profiles, median of %d rounds\n", rounds);
    std::printf("  RynPI_Initialize        %8.3f ms  (%u catalogued)\n", a, foundOurs);
    std::printf("  Little CMS host         %8.3f ms  (%u read)\n", b, foundLcms);
    std::printf("  ratio                   %8.3f\n", a / b);
    return foundOurs == 512 && foundLcms == 512 ? 0 : 1;
}
