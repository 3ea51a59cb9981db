/*
 * Turns a job's per-page "overrides" into page ranges that each have a page area, and applies them
 * to the job's document. Read checks the request and must run first, since PageOf and Runs answer
 * from what it stored. A PDF is counted, converted one run of equal-sized pages at a time and
 * joined into one PostScript file. PostScript that already exists is copied line by line instead,
 * with size changes written in where a page differs from the one before it. Functions that can
 * fail say why through the caller's error string.
 */
#include "page_overrides.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "child_process.h"
#include "owned_file.h"

namespace ostrel41app {
namespace {

// PWG sizes are in hundredths of a millimetre, 2540 to the inch, and page areas in points, 72 to
// the inch: a width of 21000 becomes 595.28.
constexpr double kPointsPerHundredthMm = 72.0 / 2540.0;
// Ghostscript's time to count a PDF's pages.
constexpr int kCountTimeoutSeconds = 120;

// Makes text from the job fit for an error message: at most 64 characters, each byte outside
// printable ASCII turned into '?', and an empty string for null.
std::string Printable(const char* text) {
    std::string out;
    for (const char* p = text; p != nullptr && *p != '\0' && out.size() < 64; ++p)
        out += (*p >= 0x20 && *p < 0x7F) ? *p : '?';
    return out;
}

// Compares in whole points, the unit SetPageSizes writes, so 595.28 and 595.4 are one size.
// Margins are not compared.
bool SameSize(const PageArea& a, const PageArea& b) {
    return std::lround(a.width) == std::lround(b.width) && std::lround(a.length) == std::lround(b.length);
}

// The media size an override names, by "media" or by media-col's
// "media-size-name" or "media-size"; nullptr with error when it names one
// the printer lacks, or a media type of its own.
pwg_media_t* OverrideMedia(ipp_t* override, std::string& error) {
    pwg_media_t* media = nullptr;
    // "media" wins: when it is present, media-col is not looked at, even if the name turns out to
    // be unknown.
    if (ipp_attribute_t* named = ippFindAttribute(override, "media", IPP_TAG_ZERO)) {
        const char* name = ippGetString(named, 0, nullptr);
        if ((media = name != nullptr ? pwgMediaForPWG(name) : nullptr) == nullptr)
            error = "the media " + Printable(name) + " of a page's override is unknown";
        return media;
    }
    ipp_t* col = ippGetCollection(ippFindAttribute(override, "media-col", IPP_TAG_BEGIN_COLLECTION), 0);
    // No size at all is not an error: nullptr with error untouched makes Read pass over this
    // override.
    if (col == nullptr) return nullptr;
    // Tested before the sizes, so an override with a media type is refused even when its size is a
    // good one.
    if (ippFindAttribute(col, "media-type", IPP_TAG_ZERO) != nullptr) {
        error = "a page's override names a media type: this printer takes the job's for every page";
        return nullptr;
    }
    if (ipp_attribute_t* named = ippFindAttribute(col, "media-size-name", IPP_TAG_ZERO)) {
        const char* name = ippGetString(named, 0, nullptr);
        if ((media = name != nullptr ? pwgMediaForPWG(name) : nullptr) == nullptr)
            error = "the media size " + Printable(name) + " of a page's override is unknown";
        return media;
    }
    ipp_t* size = ippGetCollection(ippFindAttribute(col, "media-size", IPP_TAG_BEGIN_COLLECTION), 0);
    // CUPS gives 0 for a missing attribute, so an absent collection or dimension ends in the error
    // below.
    const int x = ippGetInteger(ippFindAttribute(size, "x-dimension", IPP_TAG_INTEGER), 0);
    const int y = ippGetInteger(ippFindAttribute(size, "y-dimension", IPP_TAG_INTEGER), 0);
    if (size == nullptr || x <= 0 || y <= 0 || (media = pwgMediaForSize(x, y)) == nullptr)
        error = "a page's override has no media size this printer knows";
    return media;
}

// Compares by PWG name with the driver's media list, whose unused entries may be null.
bool OffersMedia(pappl_job_t* job, const pwg_media_t* media) {
    pappl_pr_driver_data_t data;
    if (papplPrinterGetDriverData(papplJobGetPrinter(job), &data) == nullptr) return false;
    for (int i = 0; i < data.num_media && i < PAPPL_MAX_MEDIA; ++i)
        if (data.media[i] != nullptr && std::strcmp(data.media[i], media->pwg) == 0) return true;
    return false;
}

// A PAPPL job has one document, number 1. An override without document-numbers applies to it; with
// them, one range must include 1: 1-3 does, 2-5 does not.
bool HoldsFirstDocument(ipp_t* override) {
    ipp_attribute_t* numbers = ippFindAttribute(override, "document-numbers", IPP_TAG_RANGE);
    if (numbers == nullptr) return true;
    for (int i = 0; i < ippGetCount(numbers); ++i) {
        int upper = 0;
        if (ippGetRange(numbers, i, &upper) <= 1 && upper >= 1) return true;
    }
    return false;
}

// Appends at out's current position and leaves out open, so successive calls join files together.
bool CopyFile(const std::string& from, std::FILE* out) {
    host::OwnedFile in = host::OpenFile(from.c_str(), "rb");
    if (in == nullptr) return false;
    char block[64 * 1024];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, in.get())) > 0)
        if (std::fwrite(block, 1, got, out) != got) return false;
    // fread gives 0 both at the end and on an error; only ferror tells a whole copy from one cut
    // short.
    return std::ferror(in.get()) == 0;
}

// The PDF's page count, from Ghostscript's PDF interpreter; 0 with error.
int PdfPages(const std::string& ghostscript, const std::string& inPath, const std::string& countPath,
             const std::string& passwordFile, const std::function<bool()>& canceled, std::string& error) {
    // The file is named by a -s string, not written into the PostScript.
    std::vector<std::string> argv = {ghostscript, "-q", "-dNODISPLAY", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                     "--permit-file-read=" + inPath, "-sPDFToCount=" + inPath};
    // Ghostscript takes its arguments in order, so the password has to stand before the code that
    // opens the PDF.
    if (!passwordFile.empty()) argv.push_back(passwordFile);
    argv.insert(argv.end(), {"-c", "PDFToCount (r) file runpdfbegin pdfpagecount = quit"});
    const ChildResult child = RunChild(ghostscript, argv, {}, canceled, kCountTimeoutSeconds, countPath);
    host::OwnedFile count = host::OpenFile(countPath.c_str(), "rb");
    char text[32] = {};
    // The count is used only when Ghostscript ended with status 0 and left a line: "12" gives 12,
    // while text that is no number gives 0 and so the error below.
    const int pages = child.status == 0 && count != nullptr && std::fgets(text, sizeof text, count.get()) != nullptr
                          ? std::atoi(text)
                          : 0;
    if (pages <= 0)
        error = child.canceled                                                      ? "canceled while the PDF was read"
                : PasswordRefused(child.errorOutput)                                 ? kPdfPasswordError
                                                                                     : "cannot count the PDF's pages";
    return pages;
}

}  // namespace

// Replaces what an earlier call stored. The job's page is kept first, as PageOf falls back on it
// when no override covers a page. After a false return the runs may hold only part of the
// overrides.
bool PageOverrides::Read(pappl_job_t* job, const PageArea& jobPage, std::string& error) {
    jobPage_ = jobPage;
    runs_.clear();
    ipp_attribute_t* overrides = papplJobGetAttribute(job, "overrides");
    for (int i = 0; overrides != nullptr && i < ippGetCount(overrides); ++i) {
        ipp_t* override = ippGetCollection(overrides, i);
        if (override == nullptr) continue;
        // Every member is checked before the override is used, so an unsupported one refuses the
        // job instead of being dropped silently.
        for (ipp_attribute_t* member = ippFirstAttribute(override); member != nullptr;
             member = ippNextAttribute(override)) {
            const char* name = ippGetName(member);
            bool known = false;
            for (const char* supported : kOverridesSupported) known = known || std::strcmp(name, supported) == 0;
            if (!known) {
                error = "a page's override of " + Printable(name) + " is not supported";
                return false;
            }
        }
        ipp_attribute_t* pages = ippFindAttribute(override, "pages", IPP_TAG_RANGE);
        if (pages == nullptr) {
            error = "an override names no pages";
            return false;
        }
        pwg_media_t* media = OverrideMedia(override, error);
        // OverrideMedia returns nullptr both for no size and for a bad one; error tells them
        // apart, so it must be empty when Read is called.
        if (!error.empty()) return false;
        // Such an override is skipped, not refused, and this comes before the printer's media are
        // consulted: a size meant only for another document cannot fail the job.
        if (media == nullptr || !HoldsFirstDocument(override)) continue;
        if (!OffersMedia(job, media)) {
            error = std::string("the media ") + media->pwg + " of a page's override is not one of this printer's";
            return false;
        }
        PageRun run;
        run.page.width = media->width * kPointsPerHundredthMm;
        run.page.length = media->length * kPointsPerHundredthMm;
        // The printer's edges stay where the job's are.
        run.page.left = jobPage.left;
        run.page.bottom = jobPage.bottom;
        // Keeps the width of the job's right margin: with a job page 595 wide and its right edge
        // at 583, a page 420 wide gets 408. The top edge works the same way.
        run.page.right = run.page.width - (jobPage.width - jobPage.right);
        run.page.top = run.page.length - (jobPage.length - jobPage.top);
        for (int r = 0; r < ippGetCount(pages); ++r) {
            run.first = ippGetRange(pages, r, &run.last);
            // Ranges that start below 1 or run backwards are dropped. A last page past the
            // document's end does no harm, as Runs asks only about pages up to the count.
            if (run.first >= 1 && run.last >= run.first) runs_.push_back(run);
        }
    }
    return true;
}

PageArea PageOverrides::PageOf(int n) const {
    for (const PageRun& run : runs_)
        if (run.first <= n && n <= run.last) return run.page;
    return jobPage_;
}

// Joins neighbouring pages of equal size, whether or not an override names them. With 5 pages and
// 2-3 on another size the runs are 1-1, 2-3 and 4-5; a count of 0 gives none.
std::vector<PageRun> PageOverrides::Runs(int count) const {
    std::vector<PageRun> out;
    for (int n = 1; n <= count; ++n) {
        const PageArea page = PageOf(n);
        if (!out.empty() && SameSize(out.back().page, page))
            out.back().last = n;
        else
            out.push_back({n, n, page});
    }
    return out;
}

bool PdfToPostScriptWithOverrides(const std::string& ghostscript, const std::string& inPath,
                                  const std::string& outPath, const PageOverrides& overrides,
                                  const std::function<bool()>& canceled, std::string& error, const PdfRun& base) {
    const int count = PdfPages(ghostscript, inPath, outPath + ".count", base.passwordFile, canceled, error);
    if (count == 0) return false;
    host::OwnedFile out = host::OpenFile(outPath.c_str(), "wb");
    if (out == nullptr) {
        error = "cannot make the job's PostScript: " + std::string(std::strerror(errno));
        return false;
    }
    // Each run overwrites this one file, so it must be copied into out before the next conversion
    // starts.
    const std::string runPath = outPath + ".run";
    for (const PageRun& run : overrides.Runs(count)) {
        // A fresh copy for each run: the page range changes while base's other settings, the
        // password file among them, carry over.
        PdfRun pages = base;
        pages.firstPage = run.first;
        pages.lastPage = run.last;
        if (!PdfToPostScript(ghostscript, inPath, runPath, run.page, canceled, error, pages))
            return false;
        if (!CopyFile(runPath, out.get())) {
            error = "cannot write the job's PostScript";
            return false;
        }
    }
    // Buffered bytes reach the disk here, so a full disk is reported instead of passing unseen at
    // the close.
    if (std::fflush(out.get()) != 0) {
        error = "cannot write the job's PostScript";
        return false;
    }
    return true;
}

bool SetPageSizes(const std::string& inPath, const std::string& outPath, const PageArea& jobPage,
                  const PageOverrides& overrides, std::string& error) {
    host::OwnedFile in = host::OpenFile(inPath.c_str(), "rb");
    host::OwnedFile out = host::OpenFile(outPath.c_str(), "wb");
    if (in == nullptr || out == nullptr) {
        error = "cannot open the job's PostScript: " + std::string(std::strerror(errno));
        return false;
    }
    char* line = nullptr;
    std::size_t capacity = 0;
    ssize_t length;
    int page = 0;
    PageArea previous = jobPage;
    std::string pending;  // the size code of the page begun, until it has a place
    bool ok = true;
    // After one failed write, ok stays false and nothing more is written.
    auto put = [&](const char* data, std::size_t size) {
        ok = ok && std::fwrite(data, 1, size, out.get()) == size;
    };
    while (ok && (length = getline(&line, &capacity, in.get())) > 0) {
        const bool comment = length >= 2 && line[0] == '%' && line[1] == '%';
        // The page's comments ended without a page setup, so the size goes in ahead of the first
        // line that is not a "%%" comment.
        if (!pending.empty() && !comment) put(pending.data(), pending.size()), pending.clear();
        put(line, std::size_t(length));
        if (!pending.empty() && std::strncmp(line, "%%BeginPageSetup", 16) == 0)
            put(pending.data(), pending.size()), pending.clear();
        if (std::strncmp(line, "%%Page:", 7) == 0) {
            // Pages are counted by the order of their comments, not by the label in them. The
            // colon in the match keeps "%%Pages:" out.
            const PageArea here = overrides.PageOf(++page);
            if (!SameSize(here, previous)) {
                char code[128];
                // For an A5 page this writes PageSize[420 595]. "stopped" catches an interpreter's
                // refusal, and cleartomark clears what that leaves on the stack down to the
                // opening mark.
                std::snprintf(code, sizeof code,
                              "[{ <</PageSize[%ld %ld]/ImagingBBox null>>setpagedevice } stopped cleartomark\n",
                              std::lround(here.width), std::lround(here.length));
                pending = code;
            }
            // Updated on every page, so the return to the job's size is written too: for A4, A5,
            // A4, pages 2 and 3 get code.
            previous = here;
        }
    }
    std::free(line);
    if (!pending.empty()) put(pending.data(), pending.size());
    if (!ok || std::ferror(in.get()) != 0 || std::fflush(out.get()) != 0) {
        error = "cannot write the job's PostScript";
        return false;
    }
    return true;
}

}  // namespace ostrel41app
