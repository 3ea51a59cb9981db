// Both libraries in one process, loaded in either order and with any flags:
// each keeps answering from its own edition. Each order runs in a child
// process, since a library once loaded stays bound for the process's life.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "clrinfo41.h"
#include "modeldb41.h"

#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

// Returns 0 when the library answers with its own edition's colour-correction count.
int CheckEdition(void* lib, uint32_t wantColors, const char* wantName) {
    auto* count = reinterpret_cast<decltype(::PM_GetValueCount)*>(dlsym(lib, "PM_GetValueCount"));
    auto* info = reinterpret_cast<decltype(::PM_GetValueInfo)*>(dlsym(lib, "PM_GetValueInfo"));
    if (count == nullptr || info == nullptr) return 10;
    uint32_t n = 0;
    if (count(0, 2, &n) != 0 || n != wantColors) return 11;
    PM_ValueInfo vi{};
    if (info(0, 2, 3, &vi) != 0 || std::strcmp(vi.Name, wantName) != 0) return 12;
    return 0;
}

int LoadBoth(bool englishFirst, int flags) {
    const char* first = englishFirst ? MODELDB41_PATH : CLRINFO41_PATH;
    const char* second = englishFirst ? CLRINFO41_PATH : MODELDB41_PATH;
    void* a = dlopen(first, flags);
    void* b = dlopen(second, flags);
    if (a == nullptr || b == nullptr) return 20;
    void* english = englishFirst ? a : b;
    void* italian = englishFirst ? b : a;
    if (int r = CheckEdition(english, 12, "sRGB Display"); r != 0) return r;
    if (int r = CheckEdition(italian, 11, "sRGB brillanti"); r != 0) return r + 10;
    // CLRINFO41's own queries go to its own table, never to MODELDB41's exports.
    auto* value = reinterpret_cast<decltype(::RynPI_GetPrinterValue)*>(dlsym(italian, "RynPI_GetPrinterValue"));
    uint32_t colors = 0;
    if (value == nullptr || value("Ostrel", PV_COLOR_COUNT, 0, &colors) != 0 || colors != 11) return 30;
    char name[256] = {};
    if (value("Ostrel", PV_COLOR_NAME, 3, name) != 0 || std::strcmp(name, "sRGB brillanti") != 0) return 31;
    return 0;
}

int InChild(bool englishFirst, int flags) {
    const pid_t pid = fork();
    if (pid == 0) _exit(LoadBoth(englishFirst, flags));
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST(CoLoading, EachLibraryKeepsItsEdition) {
    const int flagSets[] = {RTLD_NOW | RTLD_LOCAL, RTLD_NOW | RTLD_GLOBAL, RTLD_LAZY | RTLD_GLOBAL,
#if !defined(UNDER_ADDRESS_SANITIZER)  // the sanitizer runtime refuses RTLD_DEEPBIND
                            RTLD_NOW | RTLD_GLOBAL | RTLD_DEEPBIND
#endif
    };
    for (int flags : flagSets) {
        for (bool englishFirst : {true, false}) {
            EXPECT_EQ(InChild(englishFirst, flags), 0) << "flags " << flags << " englishFirst " << englishFirst;
        }
    }
}

}  // namespace
