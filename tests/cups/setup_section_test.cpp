// Where the filter's setup code goes in a job, and what of the job it leaves
// out: each case a job, the text it becomes with the code shown as @OWN@.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "filter/setup_section.h"

namespace ostrel41cups {
namespace {

// Runs print jobs held in memory through CopyWithSetup and compares the entire output text, so a
// byte lost or moved anywhere in a job shows up as well as a marker in the wrong place. Filter
// turns the job into a read stream, passes two own feature keywords and a callback that writes the
// line @OWN@, and hands back what came out together with the number of callback calls. The two
// table tests pair a job with its expected text and require exactly one call. The last two tests
// build their input in code, for a very long line and for a binary page body.
std::string Filter(const std::string& job, int* calls = nullptr) {
    // The job's length is passed explicitly, so zero bytes and bytes above 127 reach the filter as
    // they are. The stream reads from the string's own memory and is opened for reading, which is
    // why casting away const does not lead to a write.
    std::FILE* in = fmemopen(const_cast<char*>(job.data()), job.size(), "rb");
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    int count = 0;
    // The keywords are given without the leading asterisk that the %%BeginFeature lines carry.
    // Matching ignores case, as the *mediaclass case expects, but takes the whole word, as the
    // *MediaClassic case expects.
    const bool ok = CopyWithSetup(in, out, {"MediaClass", "DeviceLink"}, [&](std::FILE* f) {
        ++count;
        // The marker ends in LF whatever line ends the job uses, so the CR and CR LF cases also
        // expect "@OWN@\n" between their own lines.
        return std::fputs("@OWN@\n", f) >= 0;
    });
    std::fclose(in);
    // open_memstream brings buffer and size up to date on a flush or close, so the stream has to
    // be closed before either is used. The buffer is then the caller's to free.
    std::fclose(out);
    // Built from the size and not from the terminator, because the binary test's output holds zero
    // bytes that would otherwise cut the text off.
    std::string text(buffer, size);
    std::free(buffer);
    // Checked after the streams and buffer are released. The check is not fatal, so a failed copy
    // still returns its text and the caller's comparison shows how far it got.
    EXPECT_TRUE(ok);
    if (calls != nullptr) *calls = count;
    return text;
}

// Ends right after the prolog, so a case can put a setup section, or nothing, between this and
// kPage, which opens with the first %%Page line.
const char kHead[] = "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%BeginProlog\n/x 1 def\n%%EndProlog\n";
const char kPage[] = "%%Page: 1 1\nshowpage\n%%Trailer\n%%EOF\n";

// With own features in the setup, the marker takes the place of the first one and the rest vanish,
// along with the "[{" and "} stopped cleartomark" lines around them. With none, it goes just
// before %%EndSetup. A DSC job without a setup section gets a new one around the marker, and a job
// without DSC gets the bare marker after its %! line, or at the very top if it has no such line.
TEST(SetupSection, WhereTheCodeGoes) {
    const std::string h = kHead, p = kPage;
    struct Case {
        const char* what;
        std::string job, expected;
    } cases[] = {
        {"before %%EndSetup", h + "%%BeginSetup\nsetup\n%%EndSetup\n" + p,
         h + "%%BeginSetup\nsetup\n@OWN@\n%%EndSetup\n" + p},
        {"in place of the job's own features, once; other features kept",
         h + "%%BeginSetup\n[{\n%%BeginFeature: *MediaClass Paper\ncode1\n%%EndFeature\n} stopped cleartomark\n"
             "[{\n%%BeginFeature: *Duplex None\ndup\n%%EndFeature\n} stopped cleartomark\n"
             "[{\n%%BeginFeature: *DeviceLink  PRESS\n%%EndFeature\n} stopped cleartomark\n"
             "%%BeginFeature: *mediaclass Label\nbare\n%%EndFeature\n%%EndSetup\n" + p,
         h + "%%BeginSetup\n@OWN@\n[{\n%%BeginFeature: *Duplex None\ndup\n%%EndFeature\n} stopped cleartomark\n"
             "%%EndSetup\n" + p},
        {"a keyword that only begins like an own one is not own",
         h + "%%BeginSetup\n%%BeginFeature: *MediaClassic X\nc\n%%EndFeature\n%%EndSetup\n" + p,
         h + "%%BeginSetup\n%%BeginFeature: *MediaClassic X\nc\n%%EndFeature\n@OWN@\n%%EndSetup\n" + p},
        {"no setup section: one before the first page", h + p,
         h + "%%BeginSetup\n@OWN@\n%%EndSetup\n" + p},
        {"setup section without its end", h + "%%BeginSetup\nsetup\n" + p,
         h + "%%BeginSetup\nsetup\n@OWN@\n%%EndSetup\n" + p},
        {"the job ends in its prolog", h, h + "%%BeginSetup\n@OWN@\n%%EndSetup\n"},
        {"no DSC: after the first line", "%!\n/x 1 def\nshowpage\n", "%!\n@OWN@\n/x 1 def\nshowpage\n"},
        {"not even %!", "showpage\n", "@OWN@\nshowpage\n"},
        {"CR line ends", "%!PS-Adobe-3.0\r%%BeginSetup\rs\r%%EndSetup\r%%Page: 1 1\rshowpage\r",
         "%!PS-Adobe-3.0\r%%BeginSetup\rs\r@OWN@\n%%EndSetup\r%%Page: 1 1\rshowpage\r"},
        {"CR LF line ends", "%!PS-Adobe-3.0\r\n%%BeginSetup\r\n%%EndSetup\r\n%%Page: 1 1\r\n",
         "%!PS-Adobe-3.0\r\n%%BeginSetup\r\n@OWN@\n%%EndSetup\r\n%%Page: 1 1\r\n"},
        {"the page's own %%EndSetup-like lines are body", h + "%%BeginSetup\n%%EndSetup\n%%Page: 1 1\n%%EndSetup\n",
         h + "%%BeginSetup\n@OWN@\n%%EndSetup\n%%Page: 1 1\n%%EndSetup\n"},
    };
    for (const Case& c : cases) {
        int calls = 0;
        EXPECT_EQ(Filter(c.job, &calls), c.expected) << c.what;
        // One call even where the job has several own features: the second case drops three of
        // them and still expects a single marker.
        EXPECT_EQ(calls, 1) << c.what;
    }
}

// An own feature that lacks %%EndFeature is dropped when its closing guard line shows where it
// ends, and otherwise kept with the marker ahead of it. Data sections are passed over by their
// count: in the %%BeginBinary case the feature line fills bytes 3 to 35 of the 40 announced, so it
// stays.
TEST(SetupSection, OddButValidJobs) {
    // The section expected when the marker cannot go into one of the job's own, as in the EPS
    // cases and the one with code ahead of the setup.
    const std::string h = kHead, p = kPage, own = "%%BeginSetup\n@OWN@\n%%EndSetup\n";
    // kHead without its 15-byte header line, so that a case can put ^D, PJL or an exit sequence
    // directly in front of a header of its own.
    const std::string body = h.substr(std::strlen("%!PS-Adobe-3.0\n"));
    // 39 bytes with a %%Page line and an %%EndSetup line among them. The cases announce
    // binary.size() in %%BeginData; a filter that looked for comments inside the data would open
    // the setup section there, in the middle of the prolog.
    const std::string binary = "x readstring\n\n%%Page: 1 1\r%%EndSetup\n\x80\x81";
    struct Case {
        const char* what;
        std::string job, expected;
    } cases[] = {
        {"^D before the header stays first", "\x04%!PS-Adobe-3.0\n" + body + p + "\x04",
         "\x04%!PS-Adobe-3.0\n" + body + own + p + "\x04"},
        {"PJL before the header stays first",
         "\x1b%-12345X@PJL JOB\r\n@PJL ENTER LANGUAGE = POSTSCRIPT\r\n%!PS-Adobe-3.0\n" + body + p + "\x1b%-12345X",
         "\x1b%-12345X@PJL JOB\r\n@PJL ENTER LANGUAGE = POSTSCRIPT\r\n%!PS-Adobe-3.0\n" + body + own + p +
             "\x1b%-12345X"},
        {"PJL before a job without DSC", "\x1b%-12345X@PJL ENTER LANGUAGE=POSTSCRIPT\n%!\nshowpage\n",
         "\x1b%-12345X@PJL ENTER LANGUAGE=POSTSCRIPT\n%!\n@OWN@\nshowpage\n"},
        {"the universal exit language on the header's line", "\x1b%-12345X%!PS-Adobe-3.0\n" + body + p,
         "\x1b%-12345X%!PS-Adobe-3.0\n" + body + own + p},
        {"binary data in bytes in the prolog",
         "%!PS-Adobe-3.0\n%%BeginProlog\n%%BeginData: " + std::to_string(binary.size()) + " Binary Bytes\n" + binary +
             "\n%%EndData\n%%EndProlog\n" + p,
         "%!PS-Adobe-3.0\n%%BeginProlog\n%%BeginData: " + std::to_string(binary.size()) + " Binary Bytes\n" + binary +
             "\n%%EndData\n%%EndProlog\n" + own + p},
        {"%%BeginBinary in the setup, an own feature's line inside",
         h + "%%BeginSetup\n%%BeginBinary: 40\nx\n%%BeginFeature: *MediaClass Paper\nabcdefgh\n%%EndBinary\n"
             "%%EndSetup\n" + p,
         h + "%%BeginSetup\n%%BeginBinary: 40\nx\n%%BeginFeature: *MediaClass Paper\nabcdefgh\n%%EndBinary\n"
             "@OWN@\n%%EndSetup\n" + p},
        {"data in lines", h + "%%BeginSetup\n%%BeginData: 2 ASCII Lines\nx readline\n%%EndSetup\n%%EndData\n"
                              "%%EndSetup\n" + p,
         h + "%%BeginSetup\n%%BeginData: 2 ASCII Lines\nx readline\n%%EndSetup\n%%EndData\n@OWN@\n%%EndSetup\n" + p},
        {"an own feature without %%EndFeature, guarded: its guard ends it",
         h + "%%BeginSetup\n[{\n%%BeginFeature: *MediaClass Paper\ncode\n} stopped cleartomark\n/keep 1 def\n"
             "%%EndSetup\n" + p,
         h + "%%BeginSetup\n@OWN@\n/keep 1 def\n%%EndSetup\n" + p},
        {"an own feature without %%EndFeature, the next feature kept whole",
         h + "%%BeginSetup\n[{\n%%BeginFeature: *MediaClass Paper\ncode\n} stopped cleartomark\n"
             "[{\n%%BeginFeature: *Duplex None\ndup\n%%EndFeature\n} stopped cleartomark\n%%EndSetup\n" + p,
         h + "%%BeginSetup\n@OWN@\n[{\n%%BeginFeature: *Duplex None\ndup\n%%EndFeature\n} stopped cleartomark\n"
             "%%EndSetup\n" + p},
        {"an unguarded own feature without %%EndFeature is kept: where it ends is unknown",
         h + "%%BeginSetup\n%%BeginFeature: *MediaClass Paper\ncode\n/keep 1 def\n" + p,
         h + "%%BeginSetup\n@OWN@\n%%BeginFeature: *MediaClass Paper\ncode\n/keep 1 def\n%%EndSetup\n" + p},
        {"an own feature whose guard never closes, at the end of the file: kept",
         h + "%%BeginSetup\n[{\n%%BeginFeature: *MediaClass Paper\ncode\n",
         h + "%%BeginSetup\n@OWN@\n[{\n%%BeginFeature: *MediaClass Paper\ncode\n%%EndSetup\n"},
        {"EPS: before the drawing", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 9 9\n%%EndComments\nfill\nshowpage\n",
         "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 9 9\n%%EndComments\n" + own + "fill\nshowpage\n"},
        {"EPS without %%EndComments", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 9 9\nfill\nshowpage\n%%EOF\n",
         "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 9 9\n" + own + "fill\nshowpage\n%%EOF\n"},
        {"EPS with a prolog", "%!PS-Adobe-3.0 EPSF-3.0\n%%BeginProlog\n/x 1 def\n%%EndProlog\nfill\nshowpage\n",
         "%!PS-Adobe-3.0 EPSF-3.0\n%%BeginProlog\n/x 1 def\n%%EndProlog\n" + own + "fill\nshowpage\n"},
        {"code before a setup section: the setup still loses its own features",
         "%!PS-Adobe-3.0\n%%EndComments\n/x 1 def\n%%BeginSetup\n%%BeginFeature: *MediaClass Paper\nc\n"
         "%%EndFeature\n%%EndSetup\n" + p,
         "%!PS-Adobe-3.0\n%%EndComments\n" + own + "/x 1 def\n%%BeginSetup\n%%EndSetup\n" + p},
        {"no line end at the end of the setup", "%!PS-Adobe-3.0\n%%BeginSetup\n/x 1 def",
         "%!PS-Adobe-3.0\n%%BeginSetup\n/x 1 def\n@OWN@\n%%EndSetup\n"},
        {"no line end at the end of the prolog", "%!PS-Adobe-3.0\n%%BeginProlog\n/x 1 def",
         "%!PS-Adobe-3.0\n%%BeginProlog\n/x 1 def\n" + own},
        {"no line end on the only line of a job without DSC", "%!PS x", "%!PS x\n@OWN@\n"},
    };
    for (const Case& c : cases) {
        int calls = 0;
        EXPECT_EQ(Filter(c.job, &calls), c.expected) << c.what;
        EXPECT_EQ(calls, 1) << c.what;
    }
}

TEST(SetupSection, ALongLineIsCopiedWholeAndOnlyItsStartIsAComment) {
    // Longer than the reader's piece, with DSC-like text where a piece would begin.
    std::string data = "<";
    while (data.size() < 8191) data += "0f";
    // The text grows from 1 byte by 2 at a time and 1 + 2 * 4095 = 8191, so the substr cuts
    // nothing off and "%%EndSetup>" starts at offset 8191 of the line.
    data = data.substr(0, 8191) + "%%EndSetup>\n";
    const std::string job = std::string(kHead) + "%%BeginSetup\n" + data + "%%EndSetup\n" + kPage;
    // If the rest of the long line were taken for a line of its own, the marker would land inside
    // the hex string instead of before the real %%EndSetup.
    EXPECT_EQ(Filter(job), std::string(kHead) + "%%BeginSetup\n" + data + "@OWN@\n%%EndSetup\n" + kPage);
}

TEST(SetupSection, BinaryBodyPassesUnchanged) {
    std::string body;
    // 7 and 256 share no factor, so each run of 256 bytes holds every byte value once, zero, CR,
    // LF and '%' included.
    for (int i = 0; i < 70000; ++i) body += char(i * 7 % 256);
    // The binary bytes start after the first %%Page line, where the rest of the job has to pass
    // through untouched.
    const std::string job = std::string(kHead) + "%%BeginSetup\n%%EndSetup\n%%Page: 1 1\n" + body;
    EXPECT_EQ(Filter(job), std::string(kHead) + "%%BeginSetup\n@OWN@\n%%EndSetup\n%%Page: 1 1\n" + body);
}

}  // namespace
}  // namespace ostrel41cups
