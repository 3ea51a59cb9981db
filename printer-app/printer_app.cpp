#include "printer_app.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "document_password.h"
#include "documents.h"
#include "everywhere_attributes.h"
#include "identify.h"
#include "job_gate.h"
#include "library_names.h"
#include "owned_file.h"
#include "page_overrides.h"
#include "postscript_pages.h"
#include "ppd_keywords.h"
#include "setup_features.h"
#include "web_links.h"

namespace ostrel41app {
namespace {

// The media the PPD offers, as PWG names, with the edge the printer cannot
// print on (12 points, in hundredths of millimetres).
constexpr const char* kMedia[] = {"na_letter_8.5x11in", "na_legal_8.5x14in", "iso_a4_210x297mm"};
constexpr int kUnprintableEdge = 423;
constexpr const char kMediaSource[] = "main";
constexpr int kPagesPerMinute = 20;
// How often the offered links follow the colour directory.
constexpr int kLinkRefreshSeconds = 5;
constexpr std::size_t kCopyBlock = 64 * 1024;
constexpr double kPointsPerHundredthMm = 72.0 / 2540.0;

// The job's files, in a folder of their own under the spool directory,
// removed with everything in it when the job ends, however it ends.
class JobFolder {
public:
    JobFolder(const std::string& spool, int jobId) {
        std::string pattern = spool + "/ostrel41-job" + std::to_string(jobId) + "-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~JobFolder() {
        if (path_.empty()) return;
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    JobFolder(const JobFolder&) = delete;
    JobFolder& operator=(const JobFolder&) = delete;
    bool made() const { return !path_.empty(); }
    std::string File(const char* name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::string PrintableName(const char* text) {
    std::string out;
    for (const char* p = text; p != nullptr && *p != '\0' && out.size() < 200; ++p)
        out += (*p >= 0x20 && *p < 0x7F) ? *p : '?';
    return out;
}

// The feature of one chosen value: the comment lines name it as the PPD does.
ostrel41jobs::SetupFeature CodeFeature(const std::string& keyword, const std::string& choice, const std::string& code) {
    return {keyword, [keyword, choice, code](std::FILE* out) {
                return std::fprintf(out, "%%%%BeginFeature: *%s %s\n%s\n%%%%EndFeature\n", keyword.c_str(),
                                    choice.c_str(), code.c_str()) > 0;
            }};
}

// The DeviceLink feature the link helper wrote, copied whole.
bool CopyFeatureFile(std::FILE* out, const std::string& path) {
    host::OwnedFile feature = host::OpenFile(path.c_str(), "rb");
    if (feature == nullptr) return false;
    std::vector<char> block(kCopyBlock);
    std::size_t got;
    while ((got = std::fread(block.data(), 1, block.size(), feature.get())) > 0)
        if (std::fwrite(block.data(), 1, got, out) != got) return false;
    return std::ferror(feature.get()) == 0;
}

// A vendor attribute's value for a job: the job's own, or else the printer's
// NAME-default. (PAPPL 1.x looks for the default among the job's attributes,
// where it never is, so a job that names no value would otherwise ignore the
// default an administrator set; a CUPS queue made with -m everywhere sends no
// vendor attributes at all, and its jobs print with the printer's defaults.)
// fromDefault, when given, says which of the two it is.
std::string VendorValue(pappl_job_t* job, const pappl_pr_options_t* options, const char* name,
                        bool* fromDefault = nullptr) {
    if (fromDefault != nullptr) *fromDefault = false;
    if (const char* value = cupsGetOption(name, options->num_vendor, options->vendor)) return value;
    ipp_t* attrs = papplPrinterGetDriverAttributes(papplJobGetPrinter(job));
    const std::string defaultName = std::string(name) + "-default";
    const char* value = ippGetString(ippFindAttribute(attrs, defaultName.c_str(), IPP_TAG_ZERO), 0, nullptr);
    std::string out = value != nullptr ? value : "";
    ippDelete(attrs);
    if (fromDefault != nullptr) *fromDefault = !out.empty();
    return out;
}

// The pages a PostScript file declares, by its %%Page: comments (as our own
// conversions and Ghostscript's write them); 0 when it declares none.
int DeclaredPages(const std::string& path) {
    host::OwnedFile in = host::OpenFile(path.c_str(), "rb");
    if (in == nullptr) return 0;
    static constexpr char kPageComment[] = "%%Page:";
    constexpr std::size_t kCommentLength = sizeof kPageComment - 1;
    int pages = 0;
    bool lineStart = true;
    char line[256];
    while (std::fgets(line, sizeof line, in.get()) != nullptr) {
        if (lineStart && std::strncmp(line, kPageComment, kCommentLength) == 0) ++pages;
        // A line longer than the buffer goes on in the next read.
        lineStart = std::strchr(line, '\n') != nullptr;
    }
    return pages;
}

// What one job prints with, resolved from its options.
struct JobChoices {
    PageArea page;
    std::string pageSizeName;
    std::vector<ostrel41jobs::SetupFeature> features;
    const OfferedLink* link = nullptr;
    OfferedLink linkCopy;
};

bool ResolveChoices(Application& app, pappl_job_t* job, const pappl_pr_options_t* options, JobChoices& choices,
                    std::string& error) {
    const PrinterOptions& table = app.options;
    const pappl_media_col_t& media = options->media;
    PageArea& page = choices.page;
    if (media.size_width > 0 && media.size_length > 0) {
        page.width = media.size_width * kPointsPerHundredthMm;
        page.length = media.size_length * kPointsPerHundredthMm;
    }
    page.left = media.left_margin * kPointsPerHundredthMm;
    page.bottom = media.bottom_margin * kPointsPerHundredthMm;
    page.right = page.width - media.right_margin * kPointsPerHundredthMm;
    page.top = page.length - media.top_margin * kPointsPerHundredthMm;
    char pageSize[96];
    std::snprintf(pageSize, sizeof pageSize, "<</PageSize[%d %d]/ImagingBBox null>>setpagedevice",
                  int(std::lround(page.width)), int(std::lround(page.length)));
    choices.features.push_back(CodeFeature("PageSize", PrintableName(media.size_name), pageSize));

    const OfferedValue* mediaType = media.type[0] != '\0' ? FindValue(table.mediaTypes, media.type) : nullptr;
    if (media.type[0] != '\0' && mediaType == nullptr) {
        error = "the media type " + PrintableName(media.type) + " is not one of this printer's";
        return false;
    }
    if (mediaType == nullptr) mediaType = &table.mediaTypes[table.defaultMediaType];
    if (!mediaType->code.empty())
        choices.features.push_back(CodeFeature(mediaType->ppdOption, mediaType->ppdChoice, mediaType->code));

    const OfferedQuality* quality = &table.qualities[table.defaultQuality];
    for (const OfferedQuality& q : table.qualities)
        if (q.quality == int(options->print_quality)) quality = &q;
    choices.features.push_back(CodeFeature(quality->value.ppdOption, quality->value.ppdChoice, quality->value.code));

    const std::string correction = VendorValue(job, options, kColourCorrectionAttribute);
    const OfferedValue* colour = &table.colourCorrections[table.defaultColourCorrection];
    if (!correction.empty() && (colour = FindValue(table.colourCorrections, correction)) == nullptr) {
        error = "the colour correction " + PrintableName(correction.c_str()) + " is not one of this printer's";
        return false;
    }
    // Monochrome is the table's own correction, in place of the chosen one.
    if (options->print_color_mode == PAPPL_COLOR_MODE_MONOCHROME && table.hasMonochrome) colour = &table.monochrome;
    if (!colour->code.empty()) choices.features.push_back(CodeFeature(colour->ppdOption, colour->ppdChoice, colour->code));

    bool linkFromDefault = false;
    const std::string link = VendorValue(job, options, kDeviceLinkAttribute, &linkFromDefault);
    if (!link.empty() && link != kNoLinkKeyword) {
        // The link is looked for among those the colour directory offers now;
        // a value that names none (or a path) fails the job, which never
        // prints without the correction it was meant to have.
        for (const OfferedLink& offered : app.links.Latest())
            if (host::EqualIgnoringCase(offered.keyword, link)) choices.linkCopy = offered, choices.link = &choices.linkCopy;
        if (choices.link == nullptr) {
            error = "the device link " + PrintableName(link.c_str()) +
                    (linkFromDefault ? " chosen as this printer's default is missing from the colour directory"
                                     : " is not in the colour directory");
            return false;
        }
    }
    papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "media-type=%s print-quality=%d colour correction=%s device link=%s",
                mediaType->keyword.c_str(), quality->quality, colour->keyword.c_str(),
                choices.link != nullptr ? choices.link->keyword.c_str() : kNoLinkKeyword);
    return true;
}

// One job's way from its converted PostScript to the device.
class JobOutput {
public:
    JobOutput(Application& app, pappl_job_t* job)
        : app_(app), job_(job), folder_(app.spoolDirectory, papplJobGetID(job)) {}

    bool Begin(const pappl_pr_options_t* options) {
        if (!folder_.made()) return Fail("cannot make the job's folder in the spool directory: " + std::string(std::strerror(errno)));
        std::string error;
        if (!ResolveChoices(app_, job_, options, choices_, error)) return Fail(error);
        if (!overrides_.Read(job_, choices_.page, error)) return Fail(error);
        return true;
    }

    const PageArea& page() const { return choices_.page; }
    const PageOverrides& overrides() const { return overrides_; }

    // Copies of a whole document, made by the printer. (A raster job has
    // one: its copies-supported is 1, as PAPPL streams its pages.)
    void SetCopies(int copies) {
        if (copies <= 1) return;
        const std::string count = std::to_string(copies);
        choices_.features.push_back(CodeFeature("NumCopies", count, "<</NumCopies " + count + ">>setpagedevice"));
    }
    std::string DocumentPath() const { return folder_.File("document.ps"); }
    // The pages of the document sent, once Finish has sent it.
    int pages() const { return pages_; }

    // The options' features and the VCD put into the document, the whole
    // job written to a file, and only then copied to the device.
    bool Finish(pappl_device_t* device) {
        std::string error;
        std::vector<ostrel41jobs::SetupFeature> features = choices_.features;
        if (choices_.link != nullptr) {
            const std::string featurePath = folder_.File("device-link.ps");
            if (!JobLink().Translate(*choices_.link, app_.program, folder_.path(), featurePath,
                                     [this] { return papplJobIsCanceled(job_); }, error))
                return papplJobIsCanceled(job_) ? false : Fail(error);
            features.push_back({host::kDeviceLinkKeyword,
                                [featurePath](std::FILE* out) { return CopyFeatureFile(out, featurePath); }});
        }
        if (papplJobIsCanceled(job_)) return false;
        const std::string jobPath = folder_.File("job.ps");
        std::string documentPath = DocumentPath();
        if (!overrides_.empty()) {
            documentPath = folder_.File("document-paged.ps");
            if (!SetPageSizes(DocumentPath(), documentPath, choices_.page, overrides_, error)) return Fail(error);
        }
        {
            host::OwnedFile in = host::OpenFile(documentPath.c_str(), "rb");
            host::OwnedFile out = host::OpenFile(jobPath.c_str(), "wb");
            if (in == nullptr || out == nullptr) return Fail("cannot open the job's PostScript: " + std::string(std::strerror(errno)));
            if (!ostrel41jobs::CopyWithFeatures(in.get(), out.get(), features) || std::fflush(out.get()) != 0)
                return Fail("cannot write the job's PostScript into its folder: " + std::string(std::strerror(errno)));
        }
        if (!Send(jobPath, device)) return false;
        pages_ = DeclaredPages(DocumentPath());
        return true;
    }

    bool Fail(const std::string& reason) {
        papplLogJob(job_, PAPPL_LOGLEVEL_ERROR, "%s", reason.c_str());
        papplJobSetMessage(job_, "%s", reason.c_str());
        return false;
    }

private:
    bool Send(const std::string& path, pappl_device_t* device) {
        host::OwnedFile in = host::OpenFile(path.c_str(), "rb");
        if (in == nullptr) return Fail("cannot open the job's PostScript");
        std::vector<char> block(kCopyBlock);
        std::size_t got;
        while ((got = std::fread(block.data(), 1, block.size(), in.get())) > 0) {
            if (papplJobIsCanceled(job_)) return false;
            if (papplDeviceWrite(device, block.data(), got) < 0) return Fail("cannot write to the printer");
        }
        papplDeviceFlush(device);
        return true;
    }

    Application& app_;
    pappl_job_t* job_;
    JobFolder folder_;
    JobChoices choices_;
    PageOverrides overrides_;
    int pages_ = 0;
};

ImageLimits Limits(pappl_job_t* job) {
    ImageLimits limits;
    limits.maxBytes = papplSystemGetMaxImageSize(papplPrinterGetSystem(papplJobGetPrinter(job)), &limits.maxWidth,
                                                 &limits.maxHeight);
    return limits;
}

// The filter of PDF, JPEG and PNG documents.
bool FilterDocument(pappl_job_t* job, pappl_device_t* device, void* data) {
    if (!JobGateInForce(job)) return false;
    Application& app = *static_cast<Application*>(data);
    pappl_pr_options_t* options = papplJobCreatePrintOptions(job, 0, true);
    bool ok;
    {
        JobOutput output(app, job);
        ok = output.Begin(options);
        output.SetCopies(options->copies);
        // A job canceled as its processing starts has lost its file: there
        // is nothing left to print here.
        const char* file = papplJobGetFilename(job);
        const char* formatName = papplJobGetFormat(job);
        if (file == nullptr || formatName == nullptr) {
            papplJobDeletePrintOptions(options);
            return true;
        }
        const std::string format = formatName;
        const std::string in = file;
        const char* title = papplJobGetName(job);
        std::string error;
        if (ok && format == "application/pdf") {
            const auto canceled = [job] { return papplJobIsCanceled(job); };
            PdfRun run;
            if (std::optional<std::string> password = TakeDocumentPassword(job)) {
                run.passwordFile = output.DocumentPath() + ".password";
                ok = WritePasswordFile(run.passwordFile, *password, error);
                std::fill(password->begin(), password->end(), '\0');
            }
            if (ok)
                ok = output.overrides().empty()
                         ? PdfToPostScript(app.ghostscript, in, output.DocumentPath(), output.page(), canceled, error, run)
                         : PdfToPostScriptWithOverrides(app.ghostscript, in, output.DocumentPath(), output.overrides(),
                                                        canceled, error, run);
            if (!run.passwordFile.empty()) unlink(run.passwordFile.c_str());
            if (error == kPdfPasswordError)
                papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_PASSWORD_ERROR, PAPPL_JREASON_NONE);
        } else if (ok) {
            host::OwnedFile out = host::OpenFile(output.DocumentPath().c_str(), "wb");
            if (out == nullptr)
                error = "cannot make the job's PostScript: " + std::string(std::strerror(errno)), ok = false;
            else if (format == "image/jpeg")
                ok = JpegToPostScript(in, out.get(), title ? title : "", output.overrides().PageOf(1), Limits(job), error,
                                      [job] { return papplJobIsCanceled(job); });
            else if (format == "image/png")
                ok = PngToPostScript(in, out.get(), title ? title : "", output.overrides().PageOf(1), Limits(job), error);
            else
                ok = false, error = "no conversion of " + format;
            if (ok && std::fflush(out.get()) != 0) ok = false, error = "cannot write the job's PostScript";
        }
        if (!ok && !error.empty() && !papplJobIsCanceled(job)) output.Fail(error);
        if (ok) ok = output.Finish(device);
        // PAPPL counts the pages of the raster it reads, not of a filter's
        // output: without this a finished job would show 0 pages.
        if (ok && output.pages() > 0) {
            papplJobSetImpressions(job, output.pages());
            papplJobSetImpressionsCompleted(job, output.pages());
        }
    }
    papplJobDeletePrintOptions(options);
    return ok;
}

Application& AppOf(pappl_job_t* job) {
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(papplJobGetPrinter(job), &data);
    return *static_cast<Application*>(data.extension);
}

// A PostScript document, printed with the features added.
bool PrintPostScript(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
    if (!JobGateInForce(job)) return false;
    JobOutput output(AppOf(job), job);
    if (!output.Begin(options)) return false;
    output.SetCopies(options->copies);
    const char* fileName = papplJobGetFilename(job);
    if (fileName == nullptr) return output.Fail("the job has no document");
    std::error_code ec;
    std::filesystem::copy_file(fileName, output.DocumentPath(), ec);
    if (ec) return output.Fail("cannot copy the PostScript document: " + ec.message());
    if (!output.Finish(device)) return false;
    // PAPPL takes a document it hands over whole for one page, and counts
    // that page once this returns: the others are added here.
    if (output.pages() > 1) {
        papplJobSetImpressions(job, output.pages());
        papplJobSetImpressionsCompleted(job, output.pages() - 1);
    }
    return true;
}

// The colours of a raster page's samples.
bool RasterSamples(const cups_page_header2_t& header, ImageFormat& format) {
    format.width = header.cupsWidth;
    format.height = header.cupsHeight;
    format.bitsPerComponent = int(header.cupsBitsPerColor);
    const bool black = header.cupsColorSpace == CUPS_CSPACE_K;
    switch (header.cupsBitsPerPixel) {
        case 1:
        case 8:
            format.samples = black ? Samples::kBlack : Samples::kGrey;
            return header.cupsColorSpace == CUPS_CSPACE_K || header.cupsColorSpace == CUPS_CSPACE_W ||
                   header.cupsColorSpace == CUPS_CSPACE_SW;
        case 24:
            format.samples = Samples::kRgb;
            return header.cupsColorSpace == CUPS_CSPACE_RGB || header.cupsColorSpace == CUPS_CSPACE_SRGB ||
                   header.cupsColorSpace == CUPS_CSPACE_ADOBERGB;
        case 32:
            format.samples = Samples::kCmyk;
            return header.cupsColorSpace == CUPS_CSPACE_CMYK;
        default:
            return false;
    }
}

// A raster job (PWG or Apple Raster), streamed by PAPPL page by page into
// image pages; the job goes to the device only when every line has come.
struct RasterJob {
    RasterJob(Application& app, pappl_job_t* job) : output(app, job) {}
    JobOutput output;
    host::OwnedFile file;
    std::unique_ptr<PostScriptPages> pages;
    bool failed = false;
};

bool RasterStartJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*) {
    auto raster = std::make_unique<RasterJob>(AppOf(job), job);
    bool ok = raster->output.Begin(options);
    if (ok) {
        raster->file = host::OpenFile(raster->output.DocumentPath().c_str(), "wb");
        ok = raster->file != nullptr;
        if (!ok) raster->output.Fail("cannot make the job's PostScript: " + std::string(std::strerror(errno)));
    }
    if (ok) {
        const char* title = papplJobGetName(job);
        raster->pages = std::make_unique<PostScriptPages>(raster->file.get(), title ? title : "",
                                                          raster->output.page().width, raster->output.page().length);
        ok = raster->pages->BeginDocument();
    }
    raster->failed = !ok;
    papplJobSetData(job, raster.release());
    return ok;
}

bool RasterStartPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned page) {
    auto* raster = static_cast<RasterJob*>(papplJobGetData(job));
    if (raster == nullptr || raster->failed) return false;
    ImageFormat format;
    const cups_page_header2_t& header = options->header;
    if (!RasterSamples(header, format)) {
        raster->failed = true;
        return raster->output.Fail("page " + std::to_string(page) + " has raster data of a kind this printer does not take");
    }
    std::string error;
    if (!RasterPageWithinLimits(header.cupsWidth, header.cupsHeight, header.cupsBitsPerPixel, Limits(job), error)) {
        raster->failed = true;
        return raster->output.Fail("page " + std::to_string(page) + ": " + error);
    }
    // The raster covers the whole page it was made for.
    const Placement where{0, 0, double(header.PageSize[0]), double(header.PageSize[1])};
    if (!raster->pages->BeginImagePage(format, where)) {
        raster->failed = true;
        return raster->output.Fail("cannot write the job's PostScript");
    }
    return true;
}

bool RasterWriteLine(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned, const unsigned char* line) {
    auto* raster = static_cast<RasterJob*>(papplJobGetData(job));
    if (raster == nullptr || raster->failed) return false;
    if (!raster->pages->WriteRows(line, options->header.cupsBytesPerLine)) raster->failed = true;
    return !raster->failed;
}

bool RasterEndPage(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned page) {
    auto* raster = static_cast<RasterJob*>(papplJobGetData(job));
    if (raster == nullptr || raster->failed) return false;
    // A stream that ended inside the page left lines missing.
    if (raster->pages->rowBytesLeft() > 0) {
        raster->failed = true;
        return raster->output.Fail("the raster data ends inside page " + std::to_string(page));
    }
    if (!raster->pages->EndImagePage()) {
        raster->failed = true;
        return raster->output.Fail("cannot write the job's PostScript");
    }
    return true;
}

bool RasterEndJob(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t* device) {
    std::unique_ptr<RasterJob> raster(static_cast<RasterJob*>(papplJobGetData(job)));
    papplJobSetData(job, nullptr);
    if (raster == nullptr || raster->failed || papplJobIsCanceled(job)) return false;
    if (raster->pages->pages() == 0) return raster->output.Fail("the raster data holds no page");
    if (!raster->pages->EndDocument()) return raster->output.Fail("cannot write the job's PostScript");
    raster->file.reset();
    return raster->output.Finish(device);
}

// Whether the chosen link is one the colour directory offers (none is).
bool LinkOffered(const std::vector<OfferedLink>& links, const std::string& choice) {
    if (choice.empty() || choice == kNoLinkKeyword) return true;
    return std::any_of(links.begin(), links.end(), [&](const OfferedLink& link) { return link.keyword == choice; });
}

// ostrel-device-link-supported: none, the links offered, and the default
// chosen when its file is missing.
std::vector<std::string> LinkChoicesOffered(const std::vector<OfferedLink>& links, const std::string& linkDefault) {
    std::vector<std::string> choices = {kNoLinkKeyword};
    for (const OfferedLink& link : links) choices.push_back(link.keyword);
    if (!LinkOffered(links, linkDefault)) choices.push_back(linkDefault);
    return choices;
}

// The printer's warning while its default link is missing: the state reason
// 'other' and, beside its status, a button to the device links page that
// names the link. The label is kept per printer, to remove it again.
void ShowMissingDefault(pappl_printer_t* printer, Application& app, const std::string& missing) {
    std::string label = missing.empty() ? "" : "Warning: the default device link " + missing + " is missing";
    std::string shown;
    {
        const std::lock_guard<std::mutex> lock(app.warningsMutex);
        std::string& kept = app.missingDefaultWarnings[papplPrinterGetID(printer)];
        if (kept == label) return;
        shown.swap(kept);
        kept = label;
    }
    if (!shown.empty()) papplPrinterRemoveLink(printer, shown.c_str());
    if (label.empty()) {
        papplPrinterSetReasons(printer, PAPPL_PREASON_NONE, PAPPL_PREASON_OTHER);
        papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "The default device link is in the colour directory again.");
    } else {
        papplPrinterSetReasons(printer, PAPPL_PREASON_OTHER, PAPPL_PREASON_NONE);
        papplPrinterAddLink(printer, label.c_str(), kLinksPagePath, PAPPL_LOPTIONS_STATUS);
        papplLogPrinter(printer, PAPPL_LOGLEVEL_WARN,
                        "The device link %s chosen as this printer's default is missing from the colour directory; "
                        "jobs that use it fail until it is back.", missing.c_str());
    }
}

std::vector<std::string> Keywords(const std::vector<OfferedValue>& values) {
    std::vector<std::string> out;
    for (const OfferedValue& v : values) out.push_back(v.keyword);
    return out;
}

void AddKeywords(ipp_t* attrs, const std::string& name, const std::vector<std::string>& values) {
    std::vector<const char*> pointers;
    for (const std::string& v : values) pointers.push_back(v.c_str());
    ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, name.c_str(), int(pointers.size()), nullptr, pointers.data());
}

// The vendor attributes, the link's with the keywords offered now. The
// link's default stays as an administrator chose it, even while its file is
// missing from the colour directory: it is then offered too, so that the
// default remains one of the supported values and the printing defaults page
// shows it chosen, and a job that uses it fails with the reason rather than
// printing without the correction.
ipp_t* VendorAttributes(Application& app, const std::vector<OfferedLink>& links, const std::string& colourDefault,
                        const std::string& linkDefault) {
    ipp_t* attrs = ippNew();
    AddKeywords(attrs, std::string(kColourCorrectionAttribute) + "-supported", Keywords(app.options.colourCorrections));
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, (std::string(kColourCorrectionAttribute) + "-default").c_str(),
                 nullptr, colourDefault.c_str());
    AddKeywords(attrs, std::string(kDeviceLinkAttribute) + "-supported", LinkChoicesOffered(links, linkDefault));
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, (std::string(kDeviceLinkAttribute) + "-default").c_str(),
                 nullptr, linkDefault.empty() ? kNoLinkKeyword : linkDefault.c_str());
    AddEverywhereAttributes(attrs);
    return attrs;
}

// Offers printer the links given, keeping its defaults, and shows whether
// its default link is missing.
void OfferLinks(pappl_printer_t* printer, Application& app, const std::vector<OfferedLink>& links) {
    pappl_pr_driver_data_t data;
    if (papplPrinterGetDriverData(printer, &data) == nullptr || data.extension != &app) return;
    ipp_t* current = papplPrinterGetDriverAttributes(printer);
    auto defaultOf = [current](const char* name, const char* fallback) {
        const char* value = ippGetString(ippFindAttribute(current, (std::string(name) + "-default").c_str(), IPP_TAG_ZERO), 0, nullptr);
        return std::string(value != nullptr ? value : fallback);
    };
    const std::string linkDefault = defaultOf(kDeviceLinkAttribute, kNoLinkKeyword);
    const std::vector<std::string> choices = LinkChoicesOffered(links, linkDefault);
    const std::string supportedName = std::string(kDeviceLinkAttribute) + "-supported";
    ipp_attribute_t* supported = ippFindAttribute(current, supportedName.c_str(), IPP_TAG_KEYWORD);
    bool same = supported != nullptr && std::size_t(ippGetCount(supported)) == choices.size();
    for (std::size_t i = 0; same && i < choices.size(); ++i)
        same = choices[i] == ippGetString(supported, int(i), nullptr);
    if (!same) {
        ipp_t* attrs = VendorAttributes(app, links,
                                        defaultOf(kColourCorrectionAttribute,
                                                  app.options.colourCorrections[app.options.defaultColourCorrection].keyword.c_str()),
                                        linkDefault);
        papplPrinterSetDriverData(printer, &data, attrs);
        ippDelete(attrs);
    }
    ippDelete(current);
    ShowMissingDefault(printer, app, LinkOffered(links, linkDefault) ? std::string() : linkDefault);
}

// PAPPL's timer, in its accept loop: the judgements made since are logged,
// and each printer takes up the catalogue's latest judgement, which the
// catalogue's own thread keeps; nothing here reads the colour directory.
// (Every printer is looked at, as a default a client changed since may have
// brought or ended a warning.)
bool RefreshTimer(pappl_system_t* system, void* data) {
    Application& app = *static_cast<Application*>(data);
    for (const std::string& note : app.links.TakeJudgementNotes()) papplLog(system, PAPPL_LOGLEVEL_INFO, "%s", note.c_str());
    struct Refresh {
        Application& app;
        std::vector<OfferedLink> links;
    } refresh{app, app.links.Latest()};
    papplSystemIteratePrinters(
        system,
        [](pappl_printer_t* printer, void* r) {
            const auto& latest = *static_cast<const Refresh*>(r);
            OfferLinks(printer, latest.app, latest.links);
        },
        &refresh);
    return true;
}

}  // namespace

bool LoadApplication(Application& app, std::string& error) {
    const host::LoadedLibrary library(host::ModelLibraryFile());
    const host::ModelFunctions table(library);
    if (!library.loaded() || !table.CompleteAsModelDb41()) {
        error = library.error().empty() ? "MODELDB41 lacks an export" : library.error();
        return false;
    }
    if (!ReadPrinterOptions(table, app.options, error)) return false;
    app.driverDescription = host::NickName(app.options.model);
    app.deviceId = host::DeviceId(app.options.model);
    return true;
}

pappl_pr_driver_t* Drivers(Application& app, int* count) {
    static pappl_pr_driver_t drivers[1];
    drivers[0] = {kDriverName, app.driverDescription.c_str(), app.deviceId.c_str(), nullptr};
    *count = 1;
    return drivers;
}

const char* AutoAddCallback(const char*, const char*, const char* deviceId, void* data) {
    const Application& app = *static_cast<Application*>(data);
    return deviceId != nullptr && app.deviceId == deviceId ? kDriverName : nullptr;
}

bool DriverCallback(pappl_system_t*, const char* driverName, const char*, const char*, pappl_pr_driver_data_t* data,
                    ipp_t** attrs, void* appData) {
    Application& app = *static_cast<Application*>(appData);
    if (driverName == nullptr || std::strcmp(driverName, kDriverName) != 0) return false;
    const PrinterOptions& table = app.options;
    data->extension = &app;
    data->printfile_cb = PrintPostScript;
    data->rstartjob_cb = RasterStartJob;
    data->rstartpage_cb = RasterStartPage;
    data->rwriteline_cb = RasterWriteLine;
    data->rendpage_cb = RasterEndPage;
    data->rendjob_cb = RasterEndJob;
    data->format = "application/postscript";
    std::snprintf(data->make_and_model, sizeof data->make_and_model, "%s", app.driverDescription.c_str());
    data->ppm = kPagesPerMinute;
    data->ppm_color = kPagesPerMinute;
    data->kind = PAPPL_KIND_DOCUMENT;
    data->color_supported = PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_COLOR |
                            (table.hasMonochrome ? PAPPL_COLOR_MODE_MONOCHROME : 0);
    data->color_default = PAPPL_COLOR_MODE_COLOR;
    data->content_default = PAPPL_CONTENT_AUTO;
    data->quality_default = ipp_quality_t(table.qualities[table.defaultQuality].quality);
    data->scaling_default = PAPPL_SCALING_AUTO;
    // PWG Raster arrives as grey or sRGB samples of eight bits.
    data->raster_types = PAPPL_PWG_RASTER_TYPE_SGRAY_8 | PAPPL_PWG_RASTER_TYPE_SRGB_8;
    data->force_raster_type = PAPPL_PWG_RASTER_TYPE_NONE;
    data->orient_default = IPP_ORIENT_PORTRAIT;
    data->duplex = PAPPL_DUPLEX_NONE;
    data->sides_supported = PAPPL_SIDES_ONE_SIDED;
    data->sides_default = PAPPL_SIDES_ONE_SIDED;
    data->identify_cb = IdentifyPrinter;
    data->identify_supported = kIdentifyActions;
    data->identify_default = kIdentifyActions;

    // The output modes' resolutions, each once, in rising order.
    std::vector<std::pair<int, int>> resolutions;
    for (const OfferedQuality& q : table.qualities) resolutions.emplace_back(q.xdpi, q.ydpi);
    std::sort(resolutions.begin(), resolutions.end());
    resolutions.erase(std::unique(resolutions.begin(), resolutions.end()), resolutions.end());
    data->num_resolution = std::min<int>(int(resolutions.size()), PAPPL_MAX_RESOLUTION);
    for (int i = 0; i < data->num_resolution; ++i) {
        data->x_resolution[i] = resolutions[std::size_t(i)].first;
        data->y_resolution[i] = resolutions[std::size_t(i)].second;
    }
    data->x_default = table.qualities[table.defaultQuality].xdpi;
    data->y_default = table.qualities[table.defaultQuality].ydpi;

    data->left_right = kUnprintableEdge;
    data->bottom_top = kUnprintableEdge;
    data->num_media = int(std::size(kMedia));
    for (int i = 0; i < data->num_media; ++i) data->media[i] = kMedia[i];
    data->num_source = 1;
    data->source[0] = kMediaSource;
    data->num_type = std::min<int>(int(table.mediaTypes.size()), PAPPL_MAX_TYPE);
    for (int i = 0; i < data->num_type; ++i) data->type[i] = table.mediaTypes[std::size_t(i)].keyword.c_str();

    pappl_media_col_t& media = data->media_default;
    std::snprintf(media.size_name, sizeof media.size_name, "%s", kMedia[0]);
    pwg_media_t* size = pwgMediaForPWG(kMedia[0]);
    media.size_width = size->width;
    media.size_length = size->length;
    media.bottom_margin = media.top_margin = kUnprintableEdge;
    media.left_margin = media.right_margin = kUnprintableEdge;
    std::snprintf(media.source, sizeof media.source, "%s", kMediaSource);
    std::snprintf(media.type, sizeof media.type, "%s", table.mediaTypes[table.defaultMediaType].keyword.c_str());
    data->media_ready[0] = media;

    data->num_vendor = 2;
    data->vendor[0] = kColourCorrectionAttribute;
    data->vendor[1] = kDeviceLinkAttribute;
    *attrs = VendorAttributes(app, app.links.Latest(),
                              table.colourCorrections[table.defaultColourCorrection].keyword, kNoLinkKeyword);
    return true;
}

void RefreshDeviceLinks(pappl_printer_t* printer, Application& app) { OfferLinks(printer, app, app.links.Current()); }

namespace {

// A label as the PPD gives it (its translation string), with the characters
// that string writes as <XX> given back, quoted for a strings file.
std::string StringsLabel(std::string_view name) {
    const std::string ppd = host::TranslationString(name);
    std::string label;
    for (std::size_t i = 0; i < ppd.size(); ++i) {
        unsigned value = 0;
        if (ppd[i] == '<' && i + 3 < ppd.size() && ppd[i + 3] == '>' && std::sscanf(ppd.c_str() + i + 1, "%2x", &value) == 1 &&
            value >= 0x20 && value < 0x7F) {
            label += char(value);
            i += 3;
        } else {
            label += ppd[i];
        }
    }
    std::string quoted = "\"";
    for (const char c : label) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

void AddLabel(std::string& strings, const std::string& key, std::string_view name) {
    strings += "\"" + key + "\" = " + StringsLabel(name) + ";\n";
}

// The path PAPPL takes the labels from; it merges them into its English
// strings.
constexpr char kLabelsPath[] = "/ostrel41/en.strings";

}  // namespace

void AddWebLabels(pappl_system_t* system, Application& app) {
    const PrinterOptions& table = app.options;
    std::string& strings = app.webLabels;
    strings.clear();
    AddLabel(strings, kColourCorrectionAttribute, table.colourCorrectionName);
    for (const OfferedValue& value : table.colourCorrections)
        AddLabel(strings, std::string(kColourCorrectionAttribute) + "." + value.keyword, value.name);
    for (const OfferedValue& value : table.mediaTypes) AddLabel(strings, "media-type." + value.keyword, value.name);
    // The PPD's own words for its DeviceLink option and its None choice.
    AddLabel(strings, kDeviceLinkAttribute, "Device Link");
    AddLabel(strings, std::string(kDeviceLinkAttribute) + "." + kNoLinkKeyword, "None");
    papplSystemAddStringsData(system, kLabelsPath, "en", strings.c_str());
    // The labels stay in PAPPL's English localization, which the web pages
    // read; the resource itself goes. With any strings resource, PAPPL 1.3
    // adds printer-strings-languages-supported to the printer's attributes
    // at each Get-Printer-Attributes, so that the attribute repeats in the
    // responses (an IPP client rejects them) and the printer grows.
    papplSystemRemoveResource(system, kLabelsPath);
}

void RegisterJobFilters(pappl_system_t* system, Application& app) {
    for (const char* format : {"application/pdf", "image/jpeg", "image/png"})
        papplSystemAddMIMEFilter(system, format, "application/postscript", FilterDocument, &app);
    app.links.StartWatching(std::chrono::seconds(kLinkRefreshSeconds), app.program);
    papplSystemAddTimerCallback(system, 0, kLinkRefreshSeconds, RefreshTimer, &app);
}

}  // namespace ostrel41app
