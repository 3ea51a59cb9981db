// The tool's look into ICC files, through the libraries' own ICC reader and
// VCD emitter (icc/): what it says of a file is what the library does with
// it, phrased for a person.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "icc/icc_reader.h"
#include "owned_file.h"

namespace inspection {

// A file as the reader's source, read through stdio as the library's
// platform reads it: a read may stop at the end, and no position of 2^31 or
// more is reached.
class FileSource final : public icc::Source {
public:
    explicit FileSource(const std::string& path);
    // A stream opened already (null: a file that could not be opened).
    explicit FileSource(host::OwnedFile file) : file_(file.release()), openError_(file_ == nullptr ? EBADF : 0) {}
    ~FileSource();
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    bool open() const { return file_ != nullptr; }
    int openError() const { return openError_; }
    icc::ReadResult ReadAt(uint64_t position, void* buffer, uint32_t count, uint32_t* got) override;

private:
    std::FILE* file_ = nullptr;
    int openError_ = 0;
};

// Why the catalogue takes or leaves a file.
struct HeaderVerdict {
    bool accepted = false;  // a printer profile or device link
    uint32_t headerAt = 0;  // where the accepted header starts
    uint32_t deviceClass = 0;
    std::string reason;  // for a file left out: what a user can act on
};
HeaderVerdict JudgeHeader(FileSource& file);

// A device link's lut16 table as the translation reads it.
struct Link {
    uint32_t inputSpace = 0;
    uint32_t outputSpace = 0;  // the VCD's colour model
    std::string description;   // as the catalogue reads it, the file name when it finds none
    icc::Lut16Info info{};
    std::vector<std::vector<unsigned char>> inputCurves, outputCurves;  // big-endian 16-bit entries
};

// The reader's reports as the reason a link is not translated.
class ReasonEvents final : public icc::LinkEvents {
public:
    void SeekFailed(uint32_t position) override;
    void ReadFailed(uint32_t position, uint32_t count) override;
    void Lut16NotFound() override { reason = "no lut16 ('mft2') table where its 'A2B0' tag points"; }
    void BadColorModel() override { reason = "its output colour space is not a colour model name"; }
    void BadLut16() override { reason = "its lut16 counts are out of range, or its tables run past the end of the file"; }
    std::string reason;
};

// Reads the link in file through reader (made over file and events): false
// with a reason when the library would not translate it.
bool ReadLink(FileSource& file, icc::LinkReader& reader, const ReasonEvents& events, const std::string& name, Link* link,
              std::string* reason);

// The size of the VCD the library writes for the link, its first line
// naming vcdPath: the emitter run over a counting sink.
uint64_t VcdBytes(const Link& link, icc::LinkReader& reader, const std::string& vcdPath);

}  // namespace inspection
