// The contract of the platform's file services, as one table of cases that
// both back ends must keep: the POSIX stand-in runs it natively, the Windows
// back end under Wine. Each case works in a folder given as a library path
// ending in a separator, and says what broke; no case depends on a test
// framework, so that a plain Windows program can run them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform_contract {

constexpr uint32_t kErrorInvalidHandle = 6;
constexpr uint32_t kUnset = 0xA5A5A5A5u;  // an output no service left as it found it

struct Report {
    std::vector<std::string> failures;
    void Check(bool ok, const char* what) {
        if (!ok) failures.emplace_back(what);
    }
};

// kInvalidFile and 0 are refused by every service with error 6, and each
// count it reports is set.
inline void InvalidHandles(const std::string&, Report& r) {
    for (platform::FileHandle bad : {platform::kInvalidFile, platform::FileHandle(0)}) {
        char buffer[4] = {};
        uint32_t count = kUnset;
        r.Check(!platform::SeekFile(bad, 0), "a seek on an invalid handle fails");
        r.Check(platform::LastError() == kErrorInvalidHandle, "a seek on an invalid handle sets error 6");
        r.Check(!platform::ReadFromFile(bad, buffer, sizeof buffer, &count), "a read on an invalid handle fails");
        r.Check(platform::LastError() == kErrorInvalidHandle, "a read on an invalid handle sets error 6");
        r.Check(count == 0, "a read on an invalid handle reports 0 bytes read");
        count = kUnset;
        r.Check(!platform::WriteToFile(bad, buffer, sizeof buffer, &count), "a write on an invalid handle fails");
        r.Check(platform::LastError() == kErrorInvalidHandle, "a write on an invalid handle sets error 6");
        r.Check(count == 0, "a write on an invalid handle reports 0 bytes written");
        platform::FileIdentity identity{};
        r.Check(!platform::IdentifyFile(bad, &identity), "an invalid handle has no identity");
        r.Check(platform::LastError() == kErrorInvalidHandle, "identifying an invalid handle sets error 6");
        r.Check(!platform::CloseFile(bad), "closing an invalid handle fails");
        r.Check(platform::LastError() == kErrorInvalidHandle, "closing an invalid handle sets error 6");
    }
}

// Opens of names that are missing or taken, and a file that is being written
// is not shared with readers.
inline void OpensAndSharing(const std::string& dir, Report& r) {
    const std::string name = dir + "contract-open.bin";
    platform::RemoveFile(name.c_str());
    r.Check(platform::OpenFileForRead((dir + "contract-missing.bin").c_str()) == platform::kInvalidFile,
            "a missing file does not open");
    r.Check(platform::LastError() == platform::kErrorFileNotFound, "a missing file sets error 2");
    const platform::FileHandle out = platform::CreateNewFile(name.c_str());
    r.Check(out != platform::kInvalidFile, "a new file is created");
    r.Check(platform::CreateNewFile(name.c_str()) == platform::kInvalidFile, "an existing name is not created again");
    r.Check(platform::LastError() == platform::kErrorFileExists, "an existing name sets error 80");
    r.Check(platform::OpenFileForRead(name.c_str()) == platform::kInvalidFile, "a file being written is not shared");
    r.Check(platform::LastError() == platform::kErrorSharingViolation, "a file being written sets error 32");
    r.Check(platform::CloseFile(out), "the new file closes");
    const platform::FileHandle in = platform::OpenFileForRead(name.c_str());
    r.Check(in != platform::kInvalidFile, "a closed file opens for reading");
    if (in != platform::kInvalidFile) platform::CloseFile(in);
    platform::RemoveFile(name.c_str());
}

// Writes, moves and reads: counts, the end of the file, and moves that fail.
inline void ReadsWritesAndMoves(const std::string& dir, Report& r) {
    const std::string name = dir + "contract-data.bin";
    platform::RemoveFile(name.c_str());
    const platform::FileHandle out = platform::CreateNewFile(name.c_str());
    r.Check(out != platform::kInvalidFile, "a new file is created");
    if (out == platform::kInvalidFile) return;
    uint32_t count = kUnset;
    r.Check(platform::WriteToFile(out, "abcdef", 6, &count) && count == 6, "six bytes are written");
    char buffer[16] = {};
    count = kUnset;
    r.Check(!platform::ReadFromFile(out, buffer, 4, &count), "a file created for writing is not read");
    r.Check(count == 0, "a refused read reports 0 bytes read");
    platform::CloseFile(out);

    const platform::FileHandle in = platform::OpenFileForRead(name.c_str());
    r.Check(in != platform::kInvalidFile, "the file opens for reading");
    if (in == platform::kInvalidFile) return;
    count = kUnset;
    r.Check(platform::ReadFromFile(in, buffer, sizeof buffer, &count) && count == 6, "a read stops at the end");
    r.Check(std::memcmp(buffer, "abcdef", 6) == 0, "the bytes written are read");
    count = kUnset;
    r.Check(platform::ReadFromFile(in, buffer, sizeof buffer, &count) && count == 0, "a read at the end gets 0 bytes");
    r.Check(platform::SeekFile(in, 2), "a move inside the file");
    count = kUnset;
    r.Check(platform::ReadFromFile(in, buffer, 3, &count) && count == 3 && std::memcmp(buffer, "cde", 3) == 0,
            "a read from the position moved to");
    r.Check(platform::SeekFile(in, 1000), "a move past the end");
    count = kUnset;
    r.Check(platform::ReadFromFile(in, buffer, 4, &count) && count == 0, "a read past the end gets 0 bytes");
    r.Check(!platform::SeekFile(in, 0x80000000u), "a move of 2^31 fails");
    r.Check(platform::LastError() == platform::kErrorNegativeSeek, "a move of 2^31 sets error 131");
    count = kUnset;
    r.Check(!platform::WriteToFile(in, "x", 1, &count), "a file opened for reading is not written");
    r.Check(count == 0, "a refused write reports 0 bytes written");
    r.Check(platform::CloseFile(in), "the file closes");

    const std::string moved = dir + "contract-moved.bin";
    platform::RemoveFile(moved.c_str());
    r.Check(platform::MoveFileReplacing(name.c_str(), moved.c_str()), "a file moves to a new name");
    r.Check(platform::OpenFileForRead(name.c_str()) == platform::kInvalidFile, "the old name is gone");
    platform::RemoveFile(moved.c_str());
}

// A file written now, as a handle opened on it knows it.
inline platform::FileIdentity WriteNewFile(const std::string& path, Report& r) {
    platform::RemoveFile(path.c_str());
    platform::FileIdentity identity{};
    const platform::FileHandle out = platform::CreateNewFile(path.c_str());
    uint32_t count = 0;
    r.Check(out != platform::kInvalidFile && platform::WriteToFile(out, "id", 2, &count), "a new file is written");
    r.Check(platform::IdentifyFile(out, &identity), "a file being written has an identity");
    platform::CloseFile(out);
    return identity;
}

// The identity of the file now at path; all bits set when it does not open.
inline platform::FileIdentity IdentityAt(const std::string& path) {
    const platform::FileIdentity none{~uint64_t(0), ~uint64_t(0), ~uint64_t(0)};
    platform::FileIdentity identity = none;
    const platform::FileHandle in = platform::OpenFileForRead(path.c_str());
    if (in == platform::kInvalidFile) return identity;
    if (!platform::IdentifyFile(in, &identity)) identity = none;
    platform::CloseFile(in);
    return identity;
}

// An identity names a file, not a name: the handles of one file agree, a move
// keeps it, and another file moved onto the name brings its own.
inline void Identities(const std::string& dir, Report& r) {
    const std::string name = dir + "contract-id.bin";
    const std::string other = dir + "contract-id-other.bin";
    const platform::FileIdentity made = WriteNewFile(name, r);
    const platform::FileHandle first = platform::OpenFileForRead(name.c_str());
    const platform::FileHandle second = platform::OpenFileForRead(name.c_str());
    platform::FileIdentity a{}, b{};
    r.Check(platform::IdentifyFile(first, &a) && platform::IdentifyFile(second, &b) && a == b && a == made,
            "two handles of one file, and the handle that wrote it, give one identity");
    platform::CloseFile(first);
    platform::CloseFile(second);

    const platform::FileIdentity another = WriteNewFile(other, r);
    r.Check(!(another == made), "another file has another identity");
    r.Check(platform::MoveFileReplacing(name.c_str(), other.c_str()), "a file moves onto another's name");
    r.Check(IdentityAt(other) == made, "a moved file keeps its identity");
    const platform::FileIdentity third = WriteNewFile(name, r);
    r.Check(platform::MoveFileReplacing(name.c_str(), other.c_str()), "a new file moves onto the name");
    r.Check(IdentityAt(other) == third && !(third == made), "a file that takes the name brings its own identity");
    platform::RemoveFile(other.c_str());
}

// The system time and a file's last write time count alike; a missing file has none.
inline void Times(const std::string& dir, Report& r) {
    constexpr platform::FileTime kYear2020 = 132223104000000000ull;  // 1 January 2020 as a FILETIME count
    constexpr platform::FileTime kMinute = 60 * platform::kFileTimeSecond;
    const std::string name = dir + "contract-time.bin";
    const platform::FileTime before = platform::SystemTime();
    r.Check(before > kYear2020, "the system time counts from 1601 in 100-nanosecond steps");
    WriteNewFile(name, r);
    platform::FileTime written = 0;
    r.Check(platform::LastWriteTime(name.c_str(), &written), "a file has a last write time");
    r.Check(written + kMinute > before && written < platform::SystemTime() + kMinute,
            "a file written now has a last write time of now");
    platform::RemoveFile(name.c_str());
    r.Check(!platform::LastWriteTime((dir + "contract-missing.bin").c_str(), &written), "a missing file has no time");
    r.Check(platform::LastError() == platform::kErrorFileNotFound, "a missing file's time sets error 2");
}

using Case = void (*)(const std::string& dir, Report& r);
inline constexpr Case kCases[] = {InvalidHandles, OpensAndSharing, ReadsWritesAndMoves, Identities, Times};

// Runs every case; what broke, or nothing.
inline std::vector<std::string> Run(const std::string& dir) {
    Report report;
    for (Case c : kCases) c(dir, report);
    return report.failures;
}

}  // namespace platform_contract
