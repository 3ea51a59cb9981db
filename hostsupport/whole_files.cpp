/*
 * Reads a file into a vector under a size limit and writes a new file from memory, reporting
 * failures as text. Both work through an OwnedFile, so early returns close the stream.
 */
#include "whole_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "owned_file.h"

namespace host {
namespace {

std::string TooLarge(std::uint64_t maxBytes) {
    // Whole megabytes of 1048576 bytes, rounded down: 167772160 gives 160.
    return "it is larger than the " + std::to_string(maxBytes >> 20) + " MB read";
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::uint64_t maxBytes, std::vector<unsigned char>* bytes,
                   std::string* why) {
    OwnedFile file = OpenFile(path.c_str(), "rb");
    struct stat info;
    if (file == nullptr || fstat(fileno(file.get()), &info) != 0) {
        *why = std::strerror(errno);
        return false;
    }
    // A regular file's size is known before reading; a pipe or device is
    // read up to the limit and refused past it all the same.
    if (S_ISREG(info.st_mode) && std::uint64_t(info.st_size) > maxBytes) {
        *why = TooLarge(maxBytes);
        return false;
    }
    bytes->clear();
    if (S_ISREG(info.st_mode)) bytes->reserve(std::size_t(info.st_size));
    unsigned char chunk[65536];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0;) {
        // Checked before the insert, so the vector never exceeds maxBytes, even when a file has
        // grown since fstat. On failure it keeps the part read so far.
        if (bytes->size() + got > maxBytes) {
            *why = TooLarge(maxBytes);
            return false;
        }
        bytes->insert(bytes->end(), chunk, chunk + got);
    }
    // fread returns 0 both at the end and on an error; only ferror tells them apart.
    if (std::ferror(file.get()) != 0) {
        *why = std::strerror(errno != 0 ? errno : EIO);
        return false;
    }
    return true;
}

bool WriteNewFile(const std::string& path, std::span<const unsigned char> bytes, std::string* why) {
    // O_EXCL makes an existing name an error, so the unlink calls below only follow a file created
    // here.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *why = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    OwnedFile file(fdopen(fd, "wb"));
    if (file == nullptr) {
        *why = "cannot write " + path + ": " + std::strerror(errno);
        // A failed fdopen has not taken over fd, so it is closed by hand.
        close(fd);
        unlink(path.c_str());
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    // Saved because fclose may change errno.
    const int writeError = errno;
    // Buffered bytes may fail to reach the file only now, so the close counts as part of the
    // write. release comes first because fclose ends the stream even when it fails.
    const bool closed = std::fclose(file.release()) == 0;
    if (!written || !closed) {
        *why = "cannot write " + path + ": " + std::strerror(written ? errno : writeError);
        unlink(path.c_str());
        return false;
    }
    return true;
}

}  // namespace host
