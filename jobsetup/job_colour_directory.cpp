#include "job_colour_directory.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "device_links.h"
#include "platform/posix/path_resolution.h"
#include "library_names.h"
#include "link_staging.h"
#include "ppd_keywords.h"

namespace ostrel41jobs {

bool JobColourDirectory::Create(std::string& error) {
    Remove();
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/ostrel41-colour-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        error = "cannot make a colour directory for the job in " + pattern.substr(0, pattern.rfind('/')) + ": " +
                host::ErrorReason(errno);
        return false;
    }
    windows_ = pattern;
    // Each folder from the Windows directory to its colour directory.
    const std::string folders = "/" + host::ColourSubdirectoryPath() + "/";
    for (std::size_t end = folders.find('/', 1); end != std::string::npos; end = folders.find('/', end + 1)) {
        const std::string folder = windows_ + folders.substr(0, end);
        if (mkdir(folder.c_str(), 0700) != 0) {
            error = "cannot make " + folder + ": " + host::ErrorReason(errno);
            return false;
        }
    }
    colour_ = windows_ + folders.substr(0, folders.size() - 1);
    return true;
}

bool JobColourDirectory::Stage(const std::string& sourcePath, const std::string& fileName, std::string& error) {
    if (colour_.empty() || fileName.empty() || fileName == "." || fileName == ".." ||
        fileName.find('/') != std::string::npos) {
        error = "no colour directory for " + fileName;
        return false;
    }
    copyNote_.clear();
    host::StagingSource source;
    std::string reason;
    if (!source.Open(sourcePath, reason)) {
        error = sourcePath + ": " + reason;
        return false;
    }
    // A link with no lut16 table goes in as its lut16 copy, under its own
    // name: the library translates the copy as any other link.
    const LinkForCopy link = LinkForCopy::Read(source);
    if (link.needed()) {
        if (!link.WriteCopy(fileName, colour_ + "/" + fileName, reason)) {
            error = sourcePath + ": " + reason;
            return false;
        }
        copyNote_ = link.Note();
        return true;
    }
    if (!source.PlaceAt(colour_ + "/" + fileName, reason)) {
        error = sourcePath + ": " + reason;
        return false;
    }
    return true;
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
    std::string path = (windowsDirectory.empty() ? "." : windowsDirectory) + "/" + host::ColourSubdirectoryPath() +
                       "/" + fileName;
    char onDisk[platform::posix::kPathMax];
    if (!platform::posix::ResolvePath(path.c_str(), onDisk, platform::posix::DiskView())) return path;
    return onDisk;
}

}  // namespace ostrel41jobs
