// The links page's reader of multipart/form-data bodies, fed as a socket
// gives them: in pieces split anywhere, a body that stops early, a file part
// past its limit, and the text field named like the file field that must
// never be taken for an uploaded file.
#include "multipart_form.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

using ostrel41app::MultipartBoundary;
using ostrel41app::MultipartForm;
using Failure = MultipartForm::Failure;

// The boundary itself starts with four dashes, so a delimiter line in the body starts with six:
// the two that multipart adds and these four. Awkward counts on this for its near misses.
constexpr char kBoundary[] = "----form7MA4YWxkTrZu0gW";

// Builds one part: the delimiter line, the disposition header, the further headers, an empty line
// and the content. more has to be empty or end in CRLF, or the empty line that ends the headers is
// lost. The CRLF after the content belongs to the next delimiter, not to the content, so a body
// made of parts still needs Close.
std::string Part(const std::string& disposition, const std::string& content,
                 const std::string& more = "Content-Type: application/octet-stream\r\n") {
    return std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; " + disposition + "\r\n" + more +
           "\r\n" + content + "\r\n";
}

std::string Close() { return std::string("--") + kBoundary + "--\r\n"; }

// The bytes of a file whose content looks like the delimiter's start at the
// end of every piece boundary and holds a near-delimiter inside.
std::string Awkward() {
    // First a delimiter cut short after "YWxk" and followed by a zero byte, then CRLF with a
    // single dash, then a full-length delimiter whose last letter is X instead of W. The final CR
    // meets the CRLF that Part adds, so the reader sees CR CR LF before the real delimiter and
    // must keep the first CR as content. The zero byte is made by std::string(1, '\0') because a
    // literal would end there.
    return std::string("\r\n--") + "----form7MA4YWxk" + std::string(1, '\0') + "\r\n-" + std::string(300, 'x') +
           "\r\n------form7MA4YWxkTrZu0gX\r";
}

// What Parse copies out of the form, which lives only as long as that call. fed turns false when
// Feed refuses a piece; finished needs every piece taken and Finish to agree as well.
struct Read {
    bool fed = true, finished = false;
    Failure failure = Failure::kNone;
    std::string file, why;
    bool hasFile = false;
    std::string fileName;
    std::map<std::string, std::string> fields;
};

// Feeds body in pieces of the given sizes (the last one repeated).
Read Parse(const std::string& body, std::vector<std::size_t> pieces, MultipartForm::Limits limits = {1 << 20}) {
    Read read;
    // The sink gathers the file's bytes in read.file, so a test can see exactly what was passed
    // on, even when the body is refused later.
    MultipartForm form(kBoundary, "link", limits, [&](const char* data, std::size_t size) {
        read.file.append(data, size);
        return true;
    });
    std::size_t at = 0, piece = 0;
    while (at < body.size() && read.fed) {
        // The index stops at the last size, and the size is cut to what is left: {7, 3} on a body
        // of 12 bytes gives 7, 3 and 2. pieces must hold at least one size, and the last must not
        // be 0, or the loop would never advance.
        const std::size_t size = std::min(pieces[std::min(piece++, pieces.size() - 1)], body.size() - at);
        read.fed = form.Feed(body.data() + at, size);
        at += size;
    }
    // Finish is asked only when all pieces were taken, so after a refusal failure and why are
    // still those that Feed left.
    read.finished = read.fed && form.Finish();
    read.failure = form.failure();
    read.why = form.why();
    read.hasFile = form.hasFile();
    read.fileName = form.fileName();
    read.fields = form.fields();
    return read;
}

std::string TypicalBody(const std::string& file) {
    // The preamble ends in CRLF so that the first delimiter starts a line. The field called name
    // is empty on purpose: it must be reported as present with no content.
    return "preamble ignored\r\n" + Part("name=\"session\"", "token123", "") + Part("name=\"action\"", "upload", "") +
           Part("name=\"name\"", "", "") + Part("name=\"link\"; filename=\"PRESS.DLP\"", file) + Close() +
           "epilogue ignored";
}

TEST(MultipartForm, ReadsFieldsAndFileSplitAnywhere) {
    const std::string file = Awkward();
    const std::string body = TypicalBody(file);
    // Every split into two pieces, and one byte at a time.
    std::vector<std::vector<std::size_t>> splits;
    // The second size is the whole body's length, which Parse cuts to the remainder. The split
    // thus falls once between each two neighbouring bytes, inside delimiters, headers and content
    // alike.
    for (std::size_t first = 1; first < body.size(); ++first) splits.push_back({first, body.size()});
    splits.push_back({1});
    splits.push_back({7, 3});
    for (const auto& pieces : splits) {
        const Read read = Parse(body, pieces);
        ASSERT_TRUE(read.finished) << "first piece " << pieces[0] << ": " << read.why;
        EXPECT_EQ(read.file, file) << "first piece " << pieces[0];
        EXPECT_TRUE(read.hasFile);
        EXPECT_EQ(read.fileName, "PRESS.DLP");
        EXPECT_EQ(read.fields.at("session"), "token123");
        EXPECT_EQ(read.fields.at("action"), "upload");
        // at throws for a missing key, so the empty field has to be there, not merely read as
        // empty.
        EXPECT_EQ(read.fields.at("name"), "");
        // The file part goes to the sink alone and gets no entry among the fields.
        EXPECT_EQ(read.fields.count("link"), 0u);
    }
}

TEST(MultipartForm, ATextFieldNamedLikeTheFileFieldIsNoFile) {
    const std::string body =
        Part("name=\"action\"", "upload", "") + Part("name=\"link\"", "/etc/passwd", "") + Close();
    const Read read = Parse(body, {5});
    ASSERT_TRUE(read.finished) << read.why;
    EXPECT_FALSE(read.hasFile);
    EXPECT_EQ(read.file, "");  // nothing reached the sink
}

TEST(MultipartForm, AFilePartWithoutAFileNameIsAFileSentUnnamed) {
    // filename="" is what a browser sends for an empty file input.
    for (const std::string& disposition : {std::string("name=\"link\"; filename=\"\""),
                                           std::string("name=link; filename=\"C:\\\\in \\\"q\\\".dlp\"")}) {
        // In the second case the body holds a doubled backslash and backslash-quote pairs, since
        // the C++ literal takes off one level of escaping. The reader must take off the other,
        // giving C:\in "q".dlp. Its name=link also stands without quotes.
        const Read read = Parse(Part(disposition, "abc") + Close(), {4096});
        ASSERT_TRUE(read.finished) << disposition << ": " << read.why;
        EXPECT_TRUE(read.hasFile) << disposition;
        EXPECT_EQ(read.file, "abc") << disposition;
        EXPECT_EQ(read.fileName, disposition.find("C:") == std::string::npos ? "" : "C:\\in \"q\".dlp");
    }
}

TEST(MultipartForm, AFileUpToItsLimitIsTakenOneByteMoreIsNot) {
    const std::string file(1000, 'L');
    const std::string body = Part("name=\"link\"; filename=\"a.icc\"", file) + Close();
    // The limit is inclusive: 1000 bytes pass a limit of 1000, and the same body fails with 999.
    EXPECT_TRUE(Parse(body, {64}, {1000}).finished);
    const Read over = Parse(body, {64}, {999});
    EXPECT_FALSE(over.fed);
    EXPECT_EQ(over.failure, Failure::kFileTooLarge);
    // Bytes taken before the refusal may already have reached the sink, but never more than the
    // limit allows.
    EXPECT_LE(over.file.size(), 999u);
}

TEST(MultipartForm, MalformedBodiesAreRefused) {
    // A valid file part without the closing delimiter, which the cases break in different ways. It
    // ends in "abc" and CRLF, so cutting three characters leaves "ab" with no line end.
    const std::string file = Part("name=\"link\"; filename=\"a.icc\"", "abc");
    struct Case {
        const char* what;
        std::string body;
        MultipartForm::Limits limits;
    } cases[] = {
        {"no closing boundary", file, {1 << 20}},
        {"a body cut inside a part", file.substr(0, file.size() - 3), {1 << 20}},
        {"no boundary at all", "just text", {1 << 20}},
        {"a part without a name", std::string("--") + kBoundary + "\r\nContent-Type: text/plain\r\n\r\nx\r\n" + Close(),
         {1 << 20}},
        {"a part without headers", std::string("--") + kBoundary + "\r\n\r\nx\r\n" + Close(), {1 << 20}},
        {"a part that is not form data", std::string("--") + kBoundary +
                                             "\r\nContent-Disposition: attachment; name=\"x\"\r\n\r\nx\r\n" + Close(),
         {1 << 20}},
        {"two files", file + file + Close(), {1 << 20}},
        {"a field past its limit", Part("name=\"name\"", std::string(5000, 'n'), "") + Close(), {1 << 20}},
        {"headers past their limit", Part("name=\"name\"", "x", "X-Long: " + std::string(9000, 'h') + "\r\n") + Close(),
         {1 << 20}},
        {"endless headers", std::string("--") + kBoundary + "\r\n" + std::string(20000, 'h'), {1 << 20}},
        {"too many parts", [] {
             // Each of the 17 parts is small and well formed, so only their number can be the
             // reason for the refusal.
             std::string body;
             for (int i = 0; i < 17; ++i) body += Part("name=\"f" + std::to_string(i) + "\"", "v", "");
             return body + Close();
         }(),
         {1 << 20}},
        {"a boundary line with garbage after it", std::string("--") + kBoundary + "xx\r\n" + Close(), {1 << 20}},
    };
    for (const Case& c : cases) {
        const Read read = Parse(c.body, {3}, c.limits);
        // Either Feed or Finish may be the one to refuse: a body that just stops can look valid
        // until Finish is called.
        EXPECT_FALSE(read.finished) << c.what;
        EXPECT_EQ(read.failure, Failure::kMalformed) << c.what;
        EXPECT_FALSE(read.why.empty()) << c.what;
    }
}

TEST(MultipartForm, ASinkThatFailsStopsTheBody) {
    MultipartForm form(kBoundary, "link", {1 << 20}, [](const char*, std::size_t) { return false; });
    const std::string body = Part("name=\"link\"; filename=\"a.icc\"", std::string(100, 'a')) + Close();
    EXPECT_FALSE(form.Feed(body.data(), body.size()));
    EXPECT_EQ(form.failure(), Failure::kSinkFailed);
    // A failed form stays failed: Finish must not turn a body whose file was not stored into a
    // success.
    EXPECT_FALSE(form.Finish());
}

TEST(MultipartForm, BoundaryOfTheContentType) {
    struct Case {
        const char* contentType;
        const char* boundary;  // nullptr: none
    } cases[] = {
        {"multipart/form-data; boundary=abc", "abc"},
        {"Multipart/Form-Data;boundary=\"a b;c\"", "a b;c"},
        {"multipart/form-data; charset=utf-8; BOUNDARY=x-1", "x-1"},
        {"multipart/form-data", nullptr},
        {"multipart/form-data; boundary=", nullptr},
        {"multipart/mixed; boundary=abc", nullptr},
        {"application/x-www-form-urlencoded", nullptr},
        {"", nullptr},
    };
    // The type and the parameter's name match in any case, quotes are taken off, and a semicolon
    // inside quotes does not end the value. An empty boundary counts as none.
    for (const Case& c : cases) {
        const auto boundary = MultipartBoundary(c.contentType);
        if (c.boundary == nullptr)
            EXPECT_FALSE(boundary.has_value()) << c.contentType;
        else
            EXPECT_EQ(boundary.value_or("(none)"), c.boundary) << c.contentType;
    }
    // RFC 2046 allows a boundary at most 70 characters, so 71 is refused and 70 accepted.
    EXPECT_FALSE(MultipartBoundary("multipart/form-data; boundary=" + std::string(71, 'b')).has_value());
    EXPECT_TRUE(MultipartBoundary("multipart/form-data; boundary=" + std::string(70, 'b')).has_value());
}

}  // namespace
