#include "filter/job_colour_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/posix/path_resolution.h"
#include "owned_file.h"
#include "ppd_keywords.h"

namespace ostrel41cups {
namespace {

// The folders from a Windows directory to its colour directory.
constexpr const char* kColourFolders[] = {"SYSTEM32", "SPOOL", "DRIVERS", "COLOR"};
constexpr std::size_t kCopyBlock = 64 * 1024;

using Descriptor = host::OwnedDescriptor;

// strerror in the lower case of the middle of a sentence.
std::string Reason(int error) {
    std::string text = std::strerror(error);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && (text.size() < 2 || text[1] < 'A' || text[1] > 'Z'))
        text[0] = char(text[0] - 'A' + 'a');
    return text;
}

// Copies the open file in, of the given size, into the new file at path.
bool CopyInto(int in, off_t size, const std::string& path, std::string& error) {
    Descriptor out(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0) {
        error = "cannot create " + path + ": " + Reason(errno);
        return false;
    }
    std::vector<char> block(kCopyBlock);
    off_t copied = 0;
    for (;;) {
        const ssize_t got = pread(in, block.data(), block.size(), copied);
        if (got < 0) {
            error = "cannot read it: " + Reason(errno);
            return false;
        }
        if (got == 0) break;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = write(out.get(), block.data() + done, std::size_t(got - done));
            if (put < 0) {
                error = "cannot copy it to " + path + ": " + Reason(errno);
                return false;
            }
            done += put;
        }
        copied += got;
    }
    if (copied != size) {
        error = "it changed while it was copied";
        return false;
    }
    if (!out.Close()) {
        error = "cannot copy it to " + path + ": " + Reason(errno);
        return false;
    }
    return true;
}

}  // namespace

bool JobColourDirectory::Create(std::string& error) {
    Remove();
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/ostrel41-colour-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        error = "cannot make a colour directory for the job in " + pattern.substr(0, pattern.rfind('/')) + ": " +
                Reason(errno);
        return false;
    }
    windows_ = pattern;
    std::string folder = windows_;
    for (const char* name : kColourFolders) {
        folder += "/";
        folder += name;
        if (mkdir(folder.c_str(), 0700) != 0) {
            error = "cannot make " + folder + ": " + Reason(errno);
            return false;
        }
    }
    colour_ = folder;
    return true;
}

bool JobColourDirectory::Stage(const std::string& sourcePath, const std::string& fileName, std::string& error) {
    if (colour_.empty() || fileName.empty() || fileName == "." || fileName == ".." ||
        fileName.find('/') != std::string::npos) {
        error = "no colour directory for " + fileName;
        return false;
    }
    // Opened once, without following a symbolic link and without waiting on
    // a FIFO; everything after looks at this descriptor, not at the name.
    Descriptor in(open(sourcePath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (in.get() < 0) {
        const int why = errno;
        error = sourcePath + (why == ELOOP ? " is a symbolic link" : " cannot be opened: " + Reason(why));
        return false;
    }
    struct stat source;
    if (fstat(in.get(), &source) != 0) {
        error = sourcePath + " cannot be examined: " + Reason(errno);
        return false;
    }
    if (!S_ISREG(source.st_mode)) {
        error = sourcePath + " is not a regular file";
        return false;
    }
    const std::string target = colour_ + "/" + fileName;
    // A hard link to the open file itself (through /proc), so no name can
    // be swapped between the check and the link.
    const std::string self = "/proc/self/fd/" + std::to_string(in.get());
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        struct stat staged;
        if (lstat(target.c_str(), &staged) == 0 && staged.st_dev == source.st_dev && staged.st_ino == source.st_ino)
            return true;
        unlink(target.c_str());
        error = "the link made in " + colour_ + " is not " + sourcePath;
        return false;
    }
    return CopyInto(in.get(), source.st_size, target, error);
}

void JobColourDirectory::Remove() {
    if (windows_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(windows_, ec);  // symbolic links inside are removed, never followed
    windows_.clear();
    colour_.clear();
}

std::string ColourFilePath(const std::string& windowsDirectory, const std::string& fileName) {
    // The file the stand-in would open: each component found in another
    // letter case where the exact spelling is missing.
    std::string path = windowsDirectory.empty() ? "." : windowsDirectory;
    for (const char* folder : kColourFolders) path += std::string("/") + folder;
    path += "/" + fileName;
    char onDisk[platform::posix::kPathMax];
    if (!platform::posix::ResolvePath(path.c_str(), onDisk, platform::posix::DiskView())) return path;
    return onDisk;
}

}  // namespace ostrel41cups
