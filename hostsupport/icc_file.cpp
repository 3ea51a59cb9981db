/*
 * Feeds ICC profiles to the reader through stdio and turns what it finds into reasons a user can
 * read. An IccFile holds one stream from opening to destruction; a failed open leaves it null with
 * an error number kept. JudgeHeader tests for that first, then lets icc::FindHeader work on the
 * file and maps the deciding try to a verdict. LinkReasons takes the reader's callbacks about a
 * link's table, each overwriting the one reason string.
 */
#include "icc_file.h"

#include <climits>
#include <cstring>
#include <utility>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

#include "common/trace_messages.h"
#include "result_text.h"

namespace host {

IccFile::IccFile(const std::string& path) {
    // C does not require fopen to set errno, so clearing it keeps an unrelated earlier error from
    // being recorded as the cause.
    errno = 0;
#if defined(_WIN32)
    file_ = std::fopen(path.c_str(), "rb");
#else
    file_ = std::fopen(path.c_str(), "rbe");  // closed on exec: no child inherits it
#endif
    if (file_ == nullptr) openError_ = errno;
}

#if !defined(_WIN32)
IccFile IccFile::FromDescriptor(int fd) {
    // The duplicate shares its file offset with fd, so the seeks in ReadAt move fd's position too.
    // The later fclose closes only the duplicate; fd stays the caller's to close.
    const int again = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    std::FILE* stream = again < 0 ? nullptr : fdopen(again, "rb");
    // When fdopen fails, no stream has taken over the duplicate, so it must be closed here.
    if (stream == nullptr && again >= 0) close(again);
    return IccFile(OwnedFile(stream));
}
#endif

IccFile::IccFile(IccFile&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)), openError_(other.openError_) {}

IccFile::~IccFile() {
    if (file_ != nullptr) std::fclose(file_);
}

icc::ReadResult IccFile::ReadAt(uint64_t position, void* buffer, uint32_t count, uint32_t* got) {
    *got = 0;
    // The LONG_MAX test guards the cast for fseek where long has 32 bits. Each failure here leaves
    // *got at 0.
    if (file_ == nullptr || position > icc::kLargestPosition || position > uint64_t(LONG_MAX) ||
        std::fseek(file_, long(position), SEEK_SET) != 0)
        return icc::ReadResult::kSeekFailed;
    *got = uint32_t(std::fread(buffer, 1, count, file_));
    // Reaching the end of the file is still kOk, with *got below count, so a caller must compare
    // the two.
    return std::ferror(file_) ? icc::ReadResult::kReadFailed : icc::ReadResult::kOk;
}

HeaderVerdict JudgeHeader(IccFile& file) {
    HeaderVerdict verdict;
    if (!file.open()) {
        verdict.reason = std::string("cannot be read: ") + std::strerror(file.openError());
        return verdict;
    }
    const icc::HeaderSearch search = icc::FindHeader(file);
    // A header at 0 that sent the search on is the reason when nothing
    // stands behind the prefix.
    const icc::HeaderTry& decisive =
        search.count == 2 && (search.last().check == icc::HeaderCheck::kTooShort ||
                              search.last().check == icc::HeaderCheck::kUnread)
            ? search.tries[0]
            : search.last();
    switch (decisive.check) {
        case icc::HeaderCheck::kAccepted:
            verdict.accepted = true;
            verdict.headerAt = decisive.position;
            verdict.deviceClass = decisive.header.deviceClass;
            break;
        case icc::HeaderCheck::kUnread: verdict.reason = "cannot be read"; break;
        case icc::HeaderCheck::kTooShort: verdict.reason = "too short for an ICC header"; break;
        case icc::HeaderCheck::kOldVersion: verdict.reason = "unreadable header: no ICC version 2 or later"; break;
        case icc::HeaderCheck::kNoSignature: verdict.reason = "unreadable header: no ICC signature"; break;
        case icc::HeaderCheck::kClassLeftOut:
        case icc::HeaderCheck::kOtherClass:
            verdict.reason =
                "not a printer profile or device link (class '" + SignatureText(decisive.header.deviceClass) + "')";
            break;
    }
    return verdict;
}

void LinkReasons::SeekFailed(uint32_t position) { reason = "cannot be read at offset " + std::to_string(position); }

void LinkReasons::ReadFailed(uint32_t position, uint32_t) {
    reason = "cannot be read at offset " + std::to_string(position);
}

// The words of the library's own trace for the same finding.
void LinkReasons::Lut16NotFound() { reason = ostrel::TraceWords(ostrel::TraceId::kNoLut16); }

void LinkReasons::BadColorModel() { reason = ostrel::TraceWords(ostrel::TraceId::kBadColourModel); }

void LinkReasons::BadLut16() { reason = ostrel::TraceWords(ostrel::TraceId::kBadLut16); }

}  // namespace host
