// The Windows error numbers the stand-in answers with, and the last-error
// value that GetLastError reads, kept per thread as Windows keeps it.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace platform::posix {

// Besides those of platform.h, which the library itself relies on.
constexpr uint32_t kErrorTooManyOpenFiles = 4;
constexpr uint32_t kErrorInvalidHandle = 6;
constexpr uint32_t kErrorNoMoreFiles = 18;
constexpr uint32_t kErrorReadFault = 30;
constexpr uint32_t kErrorGenFailure = 31;
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorInsufficientBuffer = 122;
constexpr uint32_t kErrorFilenameExcedRange = 206;
constexpr uint32_t kErrorFileTooLarge = 223;
constexpr uint32_t kErrorInvalidPrinterName = 1801;

// The Windows number for an errno value.
uint32_t WindowsErrorFromErrno(int error);

void SetLastError(uint32_t error);
// Sets the last error from errno; returns false, for "return SetLastErrorFromErrno();".
bool SetLastErrorFromErrno();

}  // namespace platform::posix
