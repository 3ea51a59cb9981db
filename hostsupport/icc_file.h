// A file as the libraries' ICC reader sees it, and why the catalogue or the
// translation leaves a file out, in one wording for every host: the tool
// prints these reasons, the CUPS driver gives them for a link it does not
// offer, and the filter for a link it leaves out of a job.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include "icc/icc_reader.h"
#include "owned_file.h"

namespace host {

// A file as the reader's source, read through stdio as the library's
// platform reads it: a read may stop at the end, and no position of 2^31 or
// more is reached.
class IccFile final : public icc::Source {
public:
    explicit IccFile(const std::string& path);
    // A stream opened already (null: a file that could not be opened).
    explicit IccFile(OwnedFile file) : file_(file.release()), openError_(file_ == nullptr ? EBADF : 0) {}
#if !defined(_WIN32)
    // The file open at fd, read through a descriptor of its own.
    static IccFile FromDescriptor(int fd);
#endif
    ~IccFile();
    IccFile(IccFile&& other) noexcept;
    IccFile(const IccFile&) = delete;
    IccFile& operator=(const IccFile&) = delete;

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
HeaderVerdict JudgeHeader(IccFile& file);

// The reader's reports on a link's table as the reason the library does not
// translate it.
class LinkReasons final : public icc::LinkEvents {
public:
    void SeekFailed(uint32_t position) override;
    void ReadFailed(uint32_t position, uint32_t count) override;
    void Lut16NotFound() override;
    void BadColorModel() override;
    void BadLut16() override;
    std::string reason;
};

}  // namespace host
