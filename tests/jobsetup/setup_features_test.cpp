// Where a host's features go in a job: each case a job, the text it becomes
// with the DeviceLink feature shown as @LINK@ (and a second one, MediaClass,
// as @MEDIA@) and the stack guards as @SAVE@ and @RESTORE@.
#include "setup_features.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace ostrel41jobs {
namespace {

// PostScript that stores the depths of both stacks as an array in userdict: count and
// countdictstack push them, and astore packs the two. Filter finds this text by exact comparison,
// so it must match what CopyWithFeatures writes byte for byte.
const std::string kSave = "count countdictstack 2 array astore userdict exch/Ostrel41StackDepths exch put\n";
// Brings both stacks back to the stored depths. The dictionaries opened since are ended first,
// while the stored operand depth waits on the stack; the 1 subtracted from count is that number
// itself. With 3 operands stored and 5 now, count gives 6, and 6 - 1 - 3 = 2 are popped. The entry
// in userdict is then removed.
const std::string kRestore =
    "userdict/Ostrel41StackDepths get aload pop countdictstack exch sub{end}repeat\n"
    "count 1 sub exch sub{pop}repeat userdict/Ostrel41StackDepths undef\n";

// The job through CopyWithFeatures with the DeviceLink feature, and the
// MediaClass one after it when media is set; the guards shown by name.
std::string Filter(const std::string& job, int* calls, bool media = false) {
    // The stream reads the string's own memory, so job must outlive it; the cast is harmless
    // because the mode is read only.
    std::FILE* in = fmemopen(const_cast<char*>(job.data()), job.size(), "rb");
    char* buffer = nullptr;
    std::size_t size = 0;
    // buffer and size are valid only after a flush or a close, so out has to be closed before the
    // text is built from them. The buffer is then the caller's to free.
    std::FILE* out = open_memstream(&buffer, &size);
    *calls = 0;
    // The callback writes a marker in place of real feature code and reports whether the write
    // succeeded. It counts its calls, so a test can tell a feature written twice, or not at all,
    // from one written once.
    std::vector<SetupFeature> features = {{"DeviceLink", [&](std::FILE* f) {
                                               ++*calls;
                                               return std::fputs("@LINK@\n", f) >= 0;
                                           }}};
    if (media)
        features.push_back({"MediaClass", [&](std::FILE* f) {
                                ++*calls;
                                return std::fputs("@MEDIA@\n", f) >= 0;
                            }});
    // The result is kept and checked only after the streams are closed and the buffer is freed.
    const bool ok = CopyWithFeatures(in, out, features);
    std::fclose(in);
    std::fclose(out);
    std::string text(buffer, size);
    std::free(buffer);
    EXPECT_TRUE(ok);
    // Replaces each guard wherever it stands. The search starts again from the beginning each time
    // and ends because the short names do not contain the guards' text. A guard that differs in
    // one byte stays in full and makes the comparison fail.
    for (const auto& [from, to] : {std::pair{kSave, std::string("@SAVE@\n")}, {kRestore, "@RESTORE@\n"}})
        for (std::size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
    return text;
}

// A header and a prolog without a setup section, so that a case can add one between kHead and
// kPage or leave it out.
const std::string kHead = "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%BeginProlog\n/x 1 def\n%%EndProlog\n";
const std::string kPage = "%%Page: 1 1\nshowpage\n%%Trailer\n%%EOF\n";
// The same text as kFilled, but here the filter writes the whole of it, the [{ and cleartomark
// lines included. In kFilled those two lines are the job's own and only the stack guards around
// them are new.
const std::string kAdded = "@SAVE@\n[{\n@LINK@\n} stopped cleartomark\n@RESTORE@\n";
// A feature as pstops writes it, and as the filter fills it.
std::string Feature(const std::string& keyword, const std::string& code) {
    // The [ leaves a mark, stopped catches an error in the code, and cleartomark drops whatever is
    // left down to the mark. With empty code, %%EndFeature follows %%BeginFeature directly.
    return "[{\n%%BeginFeature: *" + keyword + "\n" + code + "%%EndFeature\n} stopped cleartomark\n";
}
const std::string kFilled = "@SAVE@\n[{\n@LINK@\n} stopped cleartomark\n@RESTORE@\n";

TEST(SetupFeatures, WhereTheFeatureGoes) {
    const std::string h = kHead, p = kPage;
    const std::string media = Feature("MediaClass Label", "label\n"), after = Feature("RyColor Toyo", "toyo\n");
    // A feature that is filled loses its DSC comments and its old code, and the stack guards go
    // outside its [{ and cleartomark lines. One without such lines gets the bare @LINK@ and no
    // guards. In the CR LF case the job's lines keep their line ends, while the lines added end in
    // LF alone.
    struct Case {
        const char* what;
        std::string job, expected;
    } cases[] = {
        {"pstops's feature filled in its place, the others as they are",
         h + "%%BeginSetup\n" + media + Feature("DeviceLink PRESS", "") + after + "%%EndSetup\n" + p,
         h + "%%BeginSetup\n" + media + kFilled + after + "%%EndSetup\n" + p},
        {"a feature with code of its own, its keyword in another case",
         h + "%%BeginSetup\n" + Feature("devicelink None", "old\ncode\n") + "%%EndSetup\n" + p,
         h + "%%BeginSetup\n" + kFilled + "%%EndSetup\n" + p},
        {"a feature without its guard", h + "%%BeginSetup\n%%BeginFeature: *DeviceLink X\n%%EndFeature\n%%EndSetup\n" + p,
         h + "%%BeginSetup\n@LINK@\n%%EndSetup\n" + p},
        {"a keyword that only begins like DeviceLink is another's",
         h + "%%BeginSetup\n" + Feature("DeviceLinks X", "") + "%%EndSetup\n" + p,
         h + "%%BeginSetup\n" + Feature("DeviceLinks X", "") + kAdded + "%%EndSetup\n" + p},
        {"no feature: before %%EndSetup", h + "%%BeginSetup\nsetup\n%%EndSetup\n" + p,
         h + "%%BeginSetup\nsetup\n" + kAdded + "%%EndSetup\n" + p},
        {"no setup section: one before the first page", h + p, h + "%%BeginSetup\n" + kAdded + "%%EndSetup\n" + p},
        {"a setup section without its end", h + "%%BeginSetup\nsetup\n" + p,
         h + "%%BeginSetup\nsetup\n" + kAdded + "%%EndSetup\n" + p},
        {"a page's feature is the page's", h + p + Feature("DeviceLink X", ""),
         h + "%%BeginSetup\n" + kAdded + "%%EndSetup\n" + p + Feature("DeviceLink X", "")},
        {"the job ends before a page, its last line unended", h + "%%BeginSetup\nx",
         h + "%%BeginSetup\nx\n" + kAdded + "%%EndSetup\n"},
        {"no DSC: after the first line", "%!\n/x 1 def\nshowpage\n", "%!\n" + kAdded + "/x 1 def\nshowpage\n"},
        {"not even %!", "showpage\n", kAdded + "showpage\n"},
        {"CR line ends", "%!PS-Adobe-3.0\r%%BeginSetup\rs\r%%EndSetup\r%%Page: 1 1\rshowpage\r",
         "%!PS-Adobe-3.0\r%%BeginSetup\rs\r" + kAdded + "%%EndSetup\r%%Page: 1 1\rshowpage\r"},
        {"CR LF line ends, pstops's feature",
         "%!PS-Adobe-3.0\r\n%%BeginSetup\r\n[{\r\n%%BeginFeature: *DeviceLink P\r\n%%EndFeature\r\n"
         "} stopped cleartomark\r\n%%EndSetup\r\n",
         "%!PS-Adobe-3.0\r\n%%BeginSetup\r\n@SAVE@\n[{\r\n@LINK@\n} stopped cleartomark\r\n@RESTORE@\n%%EndSetup\r\n"},
    };
    for (const Case& c : cases) {
        int calls = 0;
        EXPECT_EQ(Filter(c.job, &calls), c.expected) << c.what;
        // The count matters as well as the text: the feature's code is asked for once per job,
        // also where a page has a DeviceLink feature that is left alone.
        EXPECT_EQ(calls, 1) << c.what;
    }
}

// Jobs that never went through pstops, as a client wrote them: the features
// come after what must stay first and before the first drawing, and nothing
// in counted data is read for a comment.
TEST(SetupFeatures, OddJobs) {
    const std::string h = kHead, p = kPage, section = "%%BeginSetup\n" + kAdded + "%%EndSetup\n";
    // A printer reads these lines before any PostScript, so setup code placed ahead of them would
    // not reach the interpreter as PostScript.
    const std::string pjl = "\x1b%-12345X@PJL JOB NAME=\"odd\"\r\n@PJL ENTER LANGUAGE = POSTSCRIPT\r\n";
    // An EPS header without %%Page comments: the first line of code is then the only sign that the
    // drawing begins.
    const std::string eps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n%%EndComments\n";
    const std::string drawing = "0 0 10 10 rectfill\nshowpage\n%%EOF\n";
    // Counted data that reads like DSC comments: 31 bytes.
    const std::string data = "%%Page: 1 1\n%%BeginSetup\r%%EndSetup\n";
    // The data is 12 + 13 + 11 = 36 bytes, the count declared by the %%BeginBinary and %%BeginData
    // lines below; a change to one needs the other. In the case counted in lines, %%EndSetup is
    // the second of three data lines, so the section ends only at the %%EndSetup after %%EndData.
    // The EPS file from pstops has its drawing before the setup section, and its feature is still
    // filled there, not added before the drawing.
    struct Case {
        const char* what;
        std::string job, expected;
    } cases[] = {
        {"a ^D before the header stays first, the one after the job last", "\x04" + h + p + "\x04",
         "\x04" + h + section + p + "\x04"},
        {"PJL before the header stays first", pjl + h + p + "\x1b%-12345X@PJL EOJ\r\n\x1b%-12345X",
         pjl + h + section + p + "\x1b%-12345X@PJL EOJ\r\n\x1b%-12345X"},
        {"the universal exit language on the header's line", "\x1b%-12345X" + h + p,
         "\x1b%-12345X" + h + section + p},
        {"PJL and a blank line before PostScript without DSC", pjl + "\r\n%!\nshowpage\n",
         pjl + "\r\n%!\n" + kAdded + "showpage\n"},
        {"an EPS file: before its drawing", eps + drawing, eps + section + drawing},
        {"an EPS file with a prolog: after it", h + drawing, h + section + drawing},
        {"a header without %%EndComments ends at the first code",
         "%!PS-Adobe-3.0\n%%Title: x\n" + drawing, "%!PS-Adobe-3.0\n%%Title: x\n" + section + drawing},
        {"an EPS file whose last line is unended", eps + "0 0 10 10 rectfill", eps + section + "0 0 10 10 rectfill"},
        {"pstops's EPS file: its drawing first, the feature filled in pstops's setup",
         eps + drawing + "%%BeginProlog\n%%EndProlog\n%%BeginSetup\n" + Feature("DeviceLink PRESS", "") +
             "%%EndSetup\n%%Trailer\n",
         eps + drawing + "%%BeginProlog\n%%EndProlog\n%%BeginSetup\n" + kFilled + "%%EndSetup\n%%Trailer\n"},
        {"code before the first page and no setup section: before the page",
         "%!PS-Adobe-3.0\n%%EndComments\n/x 1 def\n" + p,
         "%!PS-Adobe-3.0\n%%EndComments\n/x 1 def\n" + section + p},
        {"code, then the feature, before the first page: filled where it stands",
         "%!PS-Adobe-3.0\n%%EndComments\n/x 1 def\n[{\n%%BeginFeature: *DeviceLink X\n%%EndFeature\n"
         "} stopped cleartomark\n" + p,
         "%!PS-Adobe-3.0\n%%EndComments\n/x 1 def\n" + kFilled + p},
        {"binary data in the prolog",
         h + "%%BeginProlog\n%%BeginBinary: 36\n" + data + "%%EndBinary\n%%EndProlog\n%%BeginSetup\n%%EndSetup\n" + p,
         h + "%%BeginProlog\n%%BeginBinary: 36\n" + data + "%%EndBinary\n%%EndProlog\n%%BeginSetup\n" + kAdded +
             "%%EndSetup\n" + p},
        {"data counted in lines in the setup section",
         h + "%%BeginSetup\n%%BeginData: 3 ASCII Lines\n/c currentfile 80 string readline\n%%EndSetup\npop def\n"
             "%%EndData\n%%EndSetup\n" + p,
         h + "%%BeginSetup\n%%BeginData: 3 ASCII Lines\n/c currentfile 80 string readline\n%%EndSetup\npop def\n"
             "%%EndData\n" + kAdded + "%%EndSetup\n" + p},
        {"a page's data before any setup: the setup before the code that reads it",
         "%!PS-Adobe-3.0\n%%EndComments\n/d currentfile 36 string readstring\n%%BeginData: 36 Binary Bytes\n" + data +
             "pop def\n%%EOF\n",
         "%!PS-Adobe-3.0\n%%EndComments\n" + section + "/d currentfile 36 string readstring\n%%BeginData: 36 Binary Bytes\n" +
             data + "pop def\n%%EOF\n"},
        {"a guarded feature without %%EndFeature ends at its guard",
         h + "%%BeginSetup\n[{\n%%BeginFeature: *DeviceLink X\nold\n} stopped cleartomark\n/c 1 def\n%%EndSetup\n" + p,
         h + "%%BeginSetup\n" + kFilled + "/c 1 def\n%%EndSetup\n" + p},
        {"an unguarded one at %%EndSetup, its lines kept",
         h + "%%BeginSetup\n%%BeginFeature: *DeviceLink X\n/c 1 def\n%%EndSetup\n" + p,
         h + "%%BeginSetup\n@LINK@\n/c 1 def\n%%EndSetup\n" + p},
    };
    for (const Case& c : cases) {
        int calls = 0;
        EXPECT_EQ(Filter(c.job, &calls), c.expected) << c.what;
        // One call even where the feature is damaged or follows other code: it is either filled or
        // added, not both.
        EXPECT_EQ(calls, 1) << c.what;
    }
}

// Code before any setup section is held only so far (8 MiB): a longer one is
// taken for the page it most likely is, and a setup section after it keeps
// its feature as it stands.
TEST(SetupFeatures, LongCodeIsNotHeld) {
    // The header ends without a page or a setup section, so the filter cannot know yet whether the
    // code that follows is a drawing or comes before a setup.
    const std::string eps = "%!PS-Adobe-3.0 EPSF-3.0\n%%EndComments\n";
    // Each line is 99 characters and a newline, and (9 << 20) / 100 gives 94371 of them: 9437100
    // bytes, past the 8388608 of 8 MiB.
    const std::string line(99, 'x'), drawing = [&] {
        std::string text;
        for (int i = 0; i < (9 << 20) / 100; ++i) text += line + "\n";
        return text;
    }();
    // Holds a DeviceLink feature that would be filled if the code before it were short, as in the
    // EPS case of OddJobs.
    const std::string setup = "%%BeginSetup\n" + Feature("DeviceLink PRESS", "") + "%%EndSetup\n";
    // The added section comes before the drawing, and the later setup is copied unchanged with its
    // empty feature.
    const std::string expected = eps + "%%BeginSetup\n" + kAdded + "%%EndSetup\n" + drawing + setup;
    int calls = 0;
    const std::string out = Filter(eps + drawing + setup, &calls);
    // Finds the first byte that differs, so a failure shows its position and 40 bytes from there,
    // not two texts of over 9 MB. Both ends are given because the texts may differ in length.
    const auto [at, unused] = std::mismatch(out.begin(), out.end(), expected.begin(), expected.end());
    EXPECT_TRUE(out == expected) << "first difference at byte " << (at - out.begin()) << ": "
                                 << out.substr(std::size_t(at - out.begin()), 40);
    // A second call would mean that the later setup's feature was filled too.
    EXPECT_EQ(calls, 1);
}

// Several features: each filled where pstops wrote it, the rest added in the
// order given, each in a guard of its own.
TEST(SetupFeatures, SeveralFeatures) {
    const std::string h = kHead, p = kPage;
    // The form of kAdded and kFilled with the other marker; it serves both for a feature filled in
    // place and for one added.
    const std::string media = "@SAVE@\n[{\n@MEDIA@\n} stopped cleartomark\n@RESTORE@\n";
    // Filter hands over DeviceLink before MediaClass. Features already in the job keep the job's
    // order, so MediaClass comes first in the first case; missing ones follow in the order handed
    // over, after those filled. In the last case the second MediaClass keeps its own code, and
    // DeviceLink is still added before %%EndSetup.
    struct Case {
        const char* what;
        std::string job, expected;
    } cases[] = {
        {"both written by pstops, in its order",
         h + "%%BeginSetup\n" + Feature("MediaClass Label", "x\n") + Feature("DeviceLink P", "") + "%%EndSetup\n" + p,
         h + "%%BeginSetup\n" + media + kFilled + "%%EndSetup\n" + p},
        {"one written, the other added before %%EndSetup",
         h + "%%BeginSetup\n" + Feature("DeviceLink P", "") + "%%EndSetup\n" + p,
         h + "%%BeginSetup\n" + kFilled + media + "%%EndSetup\n" + p},
        {"none: both in a setup section of their own", h + p,
         h + "%%BeginSetup\n" + kAdded + media + "%%EndSetup\n" + p},
        {"no DSC: both after the first line", "%!\nshowpage\n", "%!\n" + kAdded + media + "showpage\n"},
        {"a keyword twice: only its first feature is filled",
         h + "%%BeginSetup\n" + Feature("MediaClass A", "") + Feature("MediaClass B", "b\n") + "%%EndSetup\n" + p,
         h + "%%BeginSetup\n" + media + Feature("MediaClass B", "b\n") + kAdded + "%%EndSetup\n" + p},
    };
    for (const Case& c : cases) {
        int calls = 0;
        EXPECT_EQ(Filter(c.job, &calls, true), c.expected) << c.what;
        // One call for each of the two features, also when a keyword stands in the job twice.
        EXPECT_EQ(calls, 2) << c.what;
    }
}

}  // namespace
}  // namespace ostrel41jobs
