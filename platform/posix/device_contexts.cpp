// Printers are the lines of the file named by $CLRINFO41_PRINTERS: a device
// name, a tab, and the file name of its ICM profile (may be empty); '#' starts
// a comment line. A line longer than the line buffer is ignored whole, and a
// printers file that is not a regular file is refused with a trace. Names
// match ignoring letter case. A device context starts with ICM off, answers
// ICM_QUERY, and refuses modes other than 1 to 3.
#include "platform/posix/device_contexts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/ascii.h"
#include "platform/platform.h"
#include "platform/posix/windows_errors.h"

namespace platform {

namespace {

using ostrel::EqualIgnoringCase;

constexpr std::size_t kLineBuffer = 1024;  // a line of 1023 characters and its end

struct DeviceContextRecord {
    int32_t mode = kIcmOff;
    std::string profile;
};
std::atomic<int> g_liveDeviceContexts{0};

// Opens the printers file for reading; null, traced, when it is anything but
// a regular file, which could block (a FIFO) or never end (/dev/zero).
std::FILE* OpenPrintersFile(const char* list) {
    const int fd = open(list, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        char text[kLineBuffer + 64];
        std::snprintf(text, sizeof text, "CLRINFO41_PRINTERS is not a regular file: %s\n", list);
        DebugOutput(text);
        return nullptr;
    }
    std::FILE* f = fdopen(fd, "r");
    if (f == nullptr) close(fd);
    return f;
}

// Finds deviceName in the printers file; true with its profile's file name.
bool LookUpPrinter(const char* deviceName, std::string* profile) {
    const char* list = std::getenv("CLRINFO41_PRINTERS");
    if (list == nullptr || deviceName == nullptr) return false;
    std::FILE* f = OpenPrintersFile(list);
    if (f == nullptr) return false;
    char line[kLineBuffer];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strchr(line, '\n') == nullptr && !std::feof(f)) {
            // Longer than the buffer: the line is skipped whole, so that its
            // tail cannot read as a printer of its own.
            int c;
            while ((c = std::fgetc(f)) != EOF && c != '\n') {
            }
            continue;
        }
        line[std::strcspn(line, "\r\n")] = '\0';
        if (line[0] == '#' || line[0] == '\0') continue;
        char* tab = std::strchr(line, '\t');
        if (tab != nullptr) *tab = '\0';
        if (EqualIgnoringCase(line, deviceName)) {
            found = true;
            *profile = tab != nullptr ? tab + 1 : "";
        }
    }
    std::fclose(f);
    return found;
}

}  // namespace

DeviceContext CreateDeviceContext(const char* deviceName) {
    std::string profile;
    if (!LookUpPrinter(deviceName, &profile)) {
        posix::SetLastError(posix::kErrorInvalidPrinterName);
        return kNoDeviceContext;
    }
    ++g_liveDeviceContexts;
    return reinterpret_cast<DeviceContext>(new DeviceContextRecord{kIcmOff, profile});
}

void DeleteDeviceContext(DeviceContext dc) {
    if (dc == kNoDeviceContext) return;
    --g_liveDeviceContexts;
    delete reinterpret_cast<DeviceContextRecord*>(dc);
}

int32_t SetIcmMode(DeviceContext dc, int32_t mode) {
    auto* record = reinterpret_cast<DeviceContextRecord*>(dc);
    if (record == nullptr) return 0;
    if (mode == kIcmQuery) return record->mode;
    if (mode != kIcmOff && mode != kIcmOn) {
        posix::SetLastError(posix::kErrorInvalidParameter);
        return 0;
    }
    record->mode = mode;
    return mode;
}

bool GetIcmProfile(DeviceContext dc, uint32_t* size, char* name) {
    auto* record = reinterpret_cast<DeviceContextRecord*>(dc);
    if (record == nullptr || size == nullptr || record->profile.empty()) return false;
    const uint32_t needed = uint32_t(record->profile.size() + 1);
    if (name == nullptr || *size < needed) {
        *size = needed;
        posix::SetLastError(posix::kErrorInsufficientBuffer);
        return false;
    }
    std::memcpy(name, record->profile.c_str(), needed);
    *size = needed;
    return true;
}

namespace posix {
int LiveDeviceContextCount() { return g_liveDeviceContexts; }
}  // namespace posix

}  // namespace platform
