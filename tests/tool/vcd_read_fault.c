/* A fault for the tool's read-back, preloaded into its process: the read of
 * a VCD file (a name ending in ".VCD") at or past the offset that
 * OSTREL41_VCD_FAULT_AT gives removes the file and fails with EIO, as a VCD
 * that another process deletes and a disk that fails would. The library's
 * chunk reader then returns 0 with its trace. */
#define _GNU_SOURCE
/* Both entry points are defined below, neither renamed onto the other. */
#undef _FILE_OFFSET_BITS
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

typedef ssize_t (*PreadFunction)(int, void*, size_t, off_t);

static int FailsHere(int fd, off_t offset) {
    const char* at = getenv("OSTREL41_VCD_FAULT_AT");
    if (at == NULL || offset < (off_t)strtoll(at, NULL, 10)) return 0;
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n < 4) return 0;
    path[n] = '\0';
    if (strcmp(path + n - 4, ".VCD") != 0) return 0;
    unlink(path);
    return 1;
}

static ssize_t Fault(int fd, void* buffer, size_t count, off_t offset, const char* name) {
    if (FailsHere(fd, offset)) {
        errno = EIO;
        return -1;
    }
    void* symbol = dlsym(RTLD_NEXT, name);
    PreadFunction real;
    memcpy(&real, &symbol, sizeof real);
    return real(fd, buffer, count, offset);
}

__attribute__((visibility("default"))) ssize_t pread(int fd, void* buffer, size_t count, off_t offset) { return Fault(fd, buffer, count, offset, "pread"); }
__attribute__((visibility("default"))) ssize_t pread64(int fd, void* buffer, size_t count, off64_t offset) {
    return Fault(fd, buffer, count, (off_t)offset, "pread64");
}
