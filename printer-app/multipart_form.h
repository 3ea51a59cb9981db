// A multipart/form-data body read as it arrives, in pieces of any size, with
// every part bounded: the one file part goes to a sink of the caller's as its
// bytes come (never held whole), the text fields are kept in memory. The
// links page reads an upload with it, as PAPPL's own form reader holds the
// whole body in memory and stops at about 2 MB.
//
// Only a part sent as a file (its Content-Disposition carries a filename)
// under the file field's name is the file: a text field of that name is
// never taken for one, whatever it holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel41app {

// The boundary of a Content-Type of multipart/form-data, unquoted; nothing
// when the type is another or names no usable boundary (1 to 70 characters).
std::optional<std::string> MultipartBoundary(std::string_view contentType);

class MultipartForm {
public:
    // Writes the next bytes of the file; false when it cannot.
    using FileSink = std::function<bool(const char* data, std::size_t size)>;

    struct Limits {
        std::uint64_t fileBytes;              // the file part's content
        std::size_t fieldBytes = 4096;        // each text field's value
        std::size_t headerBytes = 8192;       // one part's header lines together
        std::size_t parts = 16;               // parts in the body
    };

    enum class Failure {
        kNone,
        kFileTooLarge,  // the file part passed limits.fileBytes
        kSinkFailed,    // the sink refused bytes
        kMalformed,     // anything else: see why()
    };

    MultipartForm(std::string boundary, std::string fileField, Limits limits, FileSink sink);

    // Takes the next bytes of the body; false once the body has failed (the
    // rest need not be given).
    bool Feed(const char* data, std::size_t size);
    // At the end of the body: true when it was whole, its closing boundary seen.
    bool Finish();

    Failure failure() const { return failure_; }
    const std::string& why() const { return why_; }

    // The text fields by name (the first of a name is kept).
    const std::map<std::string, std::string>& fields() const { return fields_; }
    // Whether a file part was sent, and the file name it was sent under (as
    // the client gives it; may be a path or empty).
    bool hasFile() const { return hasFile_; }
    const std::string& fileName() const { return fileName_; }
    std::uint64_t fileBytes() const { return fileBytes_; }

private:
    enum class State { kPreamble, kAfterDelimiter, kHeaders, kContent, kDone, kFailed };

    bool Fail(Failure failure, std::string why);
    bool Step();  // one step over pending_; false when it needs more bytes or has failed
    bool StartPart(std::string_view headers);
    bool Content(const char* data, std::size_t size);

    std::string delimiter_;  // CRLF "--" boundary
    std::string fileField_;
    Limits limits_;
    FileSink sink_;

    State state_ = State::kPreamble;
    std::string pending_;  // bytes taken but not yet consumed
    std::size_t parts_ = 0;
    bool partIsFile_ = false;
    std::string partName_;
    std::string fieldValue_;

    std::map<std::string, std::string> fields_;
    bool hasFile_ = false;
    std::string fileName_;
    std::uint64_t fileBytes_ = 0;

    Failure failure_ = Failure::kNone;
    std::string why_;
};

}  // namespace ostrel41app
