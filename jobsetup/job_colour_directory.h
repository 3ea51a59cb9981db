// The job's own Windows directory: a folder under the job's TMPDIR with the
// colour directory inside it, holding the one device link the job asked for.
// CLRINFO41 translates there, so the system's colour directory needs no write
// access and no other job or host can touch the VCD that this job reads.
#pragma once

#include <string>

namespace ostrel41jobs {

class JobColourDirectory {
public:
    JobColourDirectory() = default;
    ~JobColourDirectory() { Remove(); }
    JobColourDirectory(const JobColourDirectory&) = delete;
    JobColourDirectory& operator=(const JobColourDirectory&) = delete;

    // Makes <tmpdir>/ostrel41-colour-XXXXXX/SYSTEM32/SPOOL/DRIVERS/COLOR,
    // readable by the filter's user alone. tmpdir is TMPDIR when absolute,
    // else /tmp. False with error when it cannot be made.
    bool Create(std::string& error);

    // Stages the device link at sourcePath into the colour directory as
    // fileName (host::StagingSource: the file itself, never through a
    // symbolic link); a link with no lut16 table as its lut16 copy, made from
    // the file read once from the descriptor opened (LinkForCopy). False with
    // error, in words with the path, when it cannot be staged (a link Little
    // CMS cannot read either).
    bool Stage(const std::string& sourcePath, const std::string& fileName, std::string& error);
    // After Stage of a link staged as its copy: how it is translated.
    const std::string& copyNote() const { return copyNote_; }

    // The folder to give CLRINFO41 as WINDIR, and the colour directory in it.
    const std::string& windowsDirectory() const { return windows_; }
    const std::string& colourDirectory() const { return colour_; }

    // Removes the folder with everything in it (the staged link, the VCD, a
    // temporary file of a translation that was stopped). Safe to call again.
    void Remove();

private:
    std::string windows_;
    std::string colour_;
    std::string copyNote_;
};

// The path of fileName in the colour directory of windowsDirectory, each
// folder spelled as it is on disk when it differs only in letter case (the
// file the library's catalogue names).
std::string ColourFilePath(const std::string& windowsDirectory, const std::string& fileName);

}  // namespace ostrel41jobs
