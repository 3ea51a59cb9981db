// Staging a device link: the file a host was given is placed, under a name of
// the host's choosing, in a colour directory of its own, for the library to
// catalogue and translate there. The host tool and the CUPS filter stage by
// this one routine, with one rule for symbolic links: the name given must be
// the file itself, never a symbolic link to one.
#pragma once

#include <cstdint>
#include <string>

namespace host {

#if !defined(_WIN32)
// The system's reason for an errno in the lower case of the middle of a
// sentence ("no space left on device"), an acronym kept as it is.
std::string ErrorReason(int error);

class StagingSource {
public:
    StagingSource() = default;
    ~StagingSource();
    StagingSource(const StagingSource&) = delete;
    StagingSource& operator=(const StagingSource&) = delete;

    // Opens path once, without following a symbolic link and without
    // waiting on a FIFO; everything after looks at this descriptor, never at
    // the name again. False, with the reason in words ("a symbolic link, not
    // followed", "not a regular file", or the system's reason), when the
    // name is not a regular file that can be read.
    bool Open(const std::string& path, std::string& reason);

    // The open file: its descriptor (for a reader of its own) and its size.
    int descriptor() const { return fd_; }
    uint64_t size() const { return size_; }

    // Places the open file at target, a name that must not exist yet: a hard
    // link made from the descriptor where the file system allows one (so no
    // other file can take the name between the check and the link), else a
    // copy read from the descriptor, its holes kept. A copy of a file that
    // changes size meanwhile is refused. False with the reason when nothing
    // could be placed (a partial copy is removed).
    bool PlaceAt(const std::string& target, std::string& reason) const;

private:
    int fd_ = -1;
    uint64_t size_ = 0;
};
#endif

}  // namespace host
