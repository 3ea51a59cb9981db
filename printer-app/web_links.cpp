#include "web_links.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "common/check_words.h"
#include "device_links.h"
#include "icc_file.h"
#include "library_names.h"
#include "link_limits.h"
#include "multipart_form.h"
#include "ppd_keywords.h"

namespace ostrel41app {
namespace {

constexpr std::size_t kCopyBlock = 64 * 1024;

void Escaped(pappl_client_t* client, const std::string& text) { papplClientHTMLEscape(client, text.c_str(), 0); }

// Whether name may be a link's file name: a choice of its own (letters,
// digits, '.', '_', '-'; never a path) with an extension the catalogue reads.
bool UsableName(const std::string& name, std::string& why) {
    if (name.empty() || host::LinkChoices({name})[0].empty()) {
        why = "a link's name is letters, digits, '.', '_' and '-', at most " + std::to_string(host::kMaxKeywordLength) +
              " of them, and not None";
        return false;
    }
    if (!host::HasCatalogueExtension(name)) {
        why = std::string("a link's name ends in an extension the catalogue reads, such as ") +
              host::DefaultCatalogueExtension();
        return false;
    }
    return true;
}

// The upload judged as the catalogue and the translation judge a link.
bool IsPrintableLink(const std::string& path, const std::string& name, std::string& why) {
    host::IccFile file(path);
    const host::HeaderVerdict verdict = host::JudgeHeader(file);
    if (!verdict.accepted) {
        why = "it is not an ICC profile the catalogue takes: " + verdict.reason;
        return false;
    }
    if (verdict.deviceClass != ostrel::kIccLink) {
        why = "it is an ICC profile, not a device link";
        return false;
    }
    ostrel41jobs::CataloguedLink link{nullptr, name, "", path};
    return ostrel41jobs::IsTranslatable(link, why);
}

// Copies the upload into the colour directory under a name that must not be
// taken; a partial copy is removed.
bool Store(const std::string& from, const std::string& to, std::string& why) {
    const int in = open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    const int out = in < 0 ? -1 : open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (in < 0 || out < 0) {
        why = errno == EEXIST ? "a file of that name is in the colour directory already" : std::strerror(errno);
        if (in >= 0) close(in);
        return false;
    }
    std::vector<char> block(kCopyBlock);
    ssize_t got;
    bool ok = true;
    while (ok && (got = read(in, block.data(), block.size())) != 0) {
        if (got < 0) {
            ok = errno == EINTR;
            continue;
        }
        ok = write(out, block.data(), std::size_t(got)) == got;
    }
    if (ok) ok = fsync(out) == 0;
    if (!ok) why = std::strerror(errno);
    close(in);
    if (close(out) != 0) ok = false;
    if (!ok) unlink(to.c_str());
    return ok;
}

void RefreshAll(pappl_system_t* system, Application& app) {
    papplSystemIteratePrinters(
        system, [](pappl_printer_t* printer, void* data) { RefreshDeviceLinks(printer, *static_cast<Application*>(data)); },
        &app);
}

constexpr char kFileField[] = "link";
// The one answer to an upload that brought no file of its own: the page
// never says more about a path a client names.
constexpr char kNoFileSent[] = "The link was not stored: no file was sent with the form.";
constexpr char kInvalidForm[] = "The form was not valid; load the page again.";

// An upload's bytes in a new file of the spool, removed when it goes.
class SpooledUpload {
public:
    explicit SpooledUpload(const std::string& spoolDirectory) : path_(spoolDirectory + "/link-upload-XXXXXX") {
        fd_ = mkostemp(path_.data(), O_CLOEXEC);
        if (fd_ < 0) {
            error_ = errno;
            path_.clear();
        }
    }
    ~SpooledUpload() {
        if (fd_ >= 0) close(fd_);
        if (!path_.empty()) unlink(path_.c_str());
    }
    SpooledUpload(const SpooledUpload&) = delete;
    SpooledUpload& operator=(const SpooledUpload&) = delete;

    bool open() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    int error() const { return error_; }

    bool Write(const char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t wrote = write(fd_, data, size);
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) {
                error_ = wrote < 0 ? errno : ENOSPC;
                return false;
            }
            data += wrote;
            size -= std::size_t(wrote);
        }
        return true;
    }

private:
    std::string path_;
    int fd_ = -1;
    int error_ = 0;
};

// The file name an upload was sent under, without any folder a client adds.
std::string SentName(const std::string& sent) {
    const std::size_t slash = sent.find_last_of("/\\");
    return slash == std::string::npos ? sent : sent.substr(slash + 1);
}

// Whether the form's CSRF token is the one PAPPL gave this client.
bool IsValidSession(pappl_client_t* client, const std::string& session) {
    cups_option_t* form = nullptr;
    const int count = cupsAddOption("session", session.c_str(), 0, &form);
    const bool valid = papplClientIsValidForm(client, count, form);
    cupsFreeOptions(count, form);
    return valid;
}

// Removes a link the catalogue lists, by its name alone; the message to show.
std::string Remove(Application& app, const std::string& fileName) {
    std::vector<LeftOutLink> leftOut;
    bool listed = false;
    for (const OfferedLink& link : app.links.Current(&leftOut)) listed = listed || link.fileName == fileName;
    for (const LeftOutLink& link : leftOut) listed = listed || (!link.fileName.empty() && link.fileName == fileName);
    if (!listed) return "No link of that name is in the colour directory.";
    if (unlink((app.links.ColourDirectory() + "/" + fileName).c_str()) != 0)
        return "The link was not removed: " + std::string(std::strerror(errno)) + ".";
    return "Removed " + fileName + ".";
}

// Carries out a multipart form, read from the request body here: an upload
// goes into the spool, bounded by the hosts' link size, and is judged and
// stored; the message to show. Only a file sent with this request is ever
// judged.
std::string ActOnMultipart(pappl_client_t* client, Application& app, const std::string& boundary) {
    http_t* http = papplClientGetHTTP(client);
    SpooledUpload spooled(app.spoolDirectory);
    MultipartForm form(boundary, kFileField, {host::kMaxLinkBytes},
                       [&](const char* data, std::size_t size) { return spooled.open() && spooled.Write(data, size); });
    std::vector<char> block(kCopyBlock);
    ssize_t got = 0;
    bool fed = true;
    while (fed && (got = httpRead2(http, block.data(), block.size())) > 0) fed = form.Feed(block.data(), std::size_t(got));
    // The rest of a refused body is read and dropped, so that the client,
    // still sending, gets the answer.
    if (!fed)
        while ((got = httpRead2(http, block.data(), block.size())) > 0) {
        }
    const bool whole = fed && got == 0 && form.Finish();

    const auto field = [&](const char* name) {
        const auto found = form.fields().find(name);
        return found == form.fields().end() ? std::string() : found->second;
    };
    if (form.failure() == MultipartForm::Failure::kFileTooLarge)
        return "The link was not stored: it is larger than the " + std::to_string(host::kMaxLinkBytes >> 20) +
               " MB a device link may be.";
    if (form.failure() == MultipartForm::Failure::kSinkFailed || (form.hasFile() && !spooled.open()))
        return "The link was not stored: the spool cannot hold it: " + std::string(std::strerror(spooled.error())) + ".";
    if (!whole)
        return "The link was not stored: the form did not arrive whole: " +
               (form.why().empty() ? std::string("the connection failed") : form.why()) + ".";
    if (!IsValidSession(client, field("session"))) return kInvalidForm;
    if (field("action") == "remove") return Remove(app, field("name"));
    if (field("action") != "upload" || !form.hasFile() || (form.fileName().empty() && form.fileBytes() == 0))
        return kNoFileSent;

    // The stored name is the one given, else the name the file was sent under.
    std::string fileName = field("name");
    if (fileName.empty()) fileName = SentName(form.fileName());
    std::string why;
    if (!UsableName(fileName, why) || !IsPrintableLink(spooled.path(), fileName, why) ||
        !Store(spooled.path(), app.links.ColourDirectory() + "/" + fileName, why))
        return "The link was not stored: " + why + ".";
    return "Stored " + fileName + ".";
}

// Carries out a POSTed form; the message to show. A multipart form is read
// from the request itself; the others through PAPPL's form reader, where an
// upload can bring no file.
std::string Act(pappl_client_t* client, Application& app) {
    const char* contentType = httpGetField(papplClientGetHTTP(client), HTTP_FIELD_CONTENT_TYPE);
    std::string message;
    if (const auto boundary = MultipartBoundary(contentType != nullptr ? contentType : "")) {
        message = ActOnMultipart(client, app, *boundary);
    } else {
        cups_option_t* form = nullptr;
        const int count = papplClientGetForm(client, &form);
        const char* action = cupsGetOption("action", count, form);
        const char* name = cupsGetOption("name", count, form);
        if (!papplClientIsValidForm(client, count, form))
            message = kInvalidForm;
        else if (action != nullptr && std::strcmp(action, "remove") == 0)
            message = Remove(app, name != nullptr ? name : "");
        else if (action != nullptr && std::strcmp(action, "upload") == 0)
            message = kNoFileSent;
        cupsFreeOptions(count, form);
    }
    RefreshAll(papplClientGetSystem(client), app);
    return message;
}

bool LinksPage(pappl_client_t* client, void* data) {
    Application& app = *static_cast<Application*>(data);
    // Viewing is authorised as posting is, as on PAPPL's own settings pages;
    // a login form posted here leaves the request a GET.
    if (!papplClientHTMLAuthorize(client)) return true;  // it has answered
    std::string message;
    if (papplClientGetMethod(client) == HTTP_STATE_POST) message = Act(client, app);
    std::vector<LeftOutLink> leftOut;
    const std::vector<OfferedLink> offered = app.links.Current(&leftOut);
    // A server that cannot write the colour directory (a service user's,
    // the directory root's) offers no change it cannot make.
    const bool changeable = access(app.links.ColourDirectory().c_str(), W_OK) == 0;

    if (!papplClientRespond(client, HTTP_STATUS_OK, nullptr, "text/html", 0, 0)) return false;
    papplClientHTMLHeader(client, "Device Links", 0);
    papplClientHTMLPuts(client, "<div class=\"content\"><div class=\"row\"><div class=\"col-12\">\n<h1 class=\"title\">Device Links</h1>\n");
    if (!message.empty()) {
        papplClientHTMLPuts(client, "<div class=\"banner\" id=\"message\">");
        Escaped(client, message);
        papplClientHTMLPuts(client, "</div>\n");
    }
    papplClientHTMLPuts(client, "<p>The device links of the colour directory ");
    Escaped(client, app.links.ColourDirectory());
    papplClientHTMLPuts(client, ", as every printer offers them in <code>ostrel-device-link</code>.</p>\n"
                                "<table class=\"list\" id=\"offered\" summary=\"Offered links\">\n"
                                "<thead><tr><th>Choice</th><th>File</th><th>Description</th><th></th></tr></thead><tbody>\n");
    for (const OfferedLink& link : offered) {
        papplClientHTMLPuts(client, "<tr><td>");
        Escaped(client, link.keyword);
        papplClientHTMLPuts(client, "</td><td>");
        Escaped(client, link.fileName);
        papplClientHTMLPuts(client, "</td><td>");
        Escaped(client, link.label);
        papplClientHTMLPuts(client, "</td><td>");
        if (changeable) {
            papplClientHTMLStartForm(client, kLinksPagePath, false);
            papplClientHTMLPuts(client, "<input type=\"hidden\" name=\"action\" value=\"remove\"><input type=\"hidden\" name=\"name\" value=\"");
            Escaped(client, link.fileName);
            papplClientHTMLPuts(client, "\"><input type=\"submit\" value=\"Remove\"></form>");
        }
        papplClientHTMLPuts(client, "</td></tr>\n");
    }
    papplClientHTMLPuts(client, "</tbody></table>\n");
    if (!leftOut.empty()) {
        papplClientHTMLPuts(client, "<h2 class=\"title\">Not offered</h2>\n<table class=\"list\" id=\"left-out\"><tbody>\n");
        for (const LeftOutLink& link : leftOut) {
            papplClientHTMLPuts(client, "<tr><td>");
            Escaped(client, link.fileName);
            papplClientHTMLPuts(client, "</td><td>");
            Escaped(client, link.why);
            papplClientHTMLPuts(client, "</td></tr>\n");
        }
        papplClientHTMLPuts(client, "</tbody></table>\n");
    }
    if (!changeable) {
        papplClientHTMLPuts(client, "<h2 class=\"title\">Adding a link</h2>\n<p id=\"read-only\">The server cannot write "
                                    "the colour directory, so links are not uploaded or removed here. To add a link, "
                                    "copy it as root into ");
        Escaped(client, app.links.ColourDirectory());
        papplClientHTMLPuts(client, "; the printers offer it at their next use.</p>\n</div></div></div>\n");
        papplClientHTMLFooter(client);
        return true;
    }
    papplClientHTMLPuts(client, "<h2 class=\"title\">Upload a link</h2>\n");
    // PAPPL's multipart form start announces its own reader's 2 MB limit;
    // this page reads uploads itself, up to the hosts' link limit.
    char token[256];
    papplClientHTMLPrintf(client,
                          "<form action=\"%s\" id=\"form\" method=\"POST\" enctype=\"multipart/form-data\">\n"
                          "<input type=\"hidden\" name=\"session\" value=\"%s\">\n",
                          kLinksPagePath, papplClientGetCSRFToken(client, token, sizeof token));
    papplClientHTMLPuts(client, "<input type=\"hidden\" name=\"action\" value=\"upload\">\n"
                                "<table class=\"form\"><tbody>\n"
                                "<tr><th><label for=\"name\">File name:</label></th><td><input type=\"text\" name=\"name\" id=\"name\" placeholder=\"the file's own name\"></td></tr>\n"
                                "<tr><th><label for=\"link\">Device link:</label></th><td><input type=\"file\" name=\"link\" id=\"link\"></td></tr>\n"
                                "<tr><th></th><td><input type=\"submit\" value=\"Upload\"></td></tr>\n"
                                "</tbody></table></form>\n</div></div></div>\n");
    papplClientHTMLFooter(client);
    return true;
}

}  // namespace

void AddLinksPage(pappl_system_t* system, Application& app) {
    papplSystemAddResourceCallback(system, kLinksPagePath, "text/html", LinksPage, &app);
    // The navigation bar's item says what is done there: the page's own name
    // would read as the title of every page the bar is on.
    papplSystemAddLink(system, "Manage Device Links", kLinksPagePath, PAPPL_LOPTIONS_NAVIGATION | PAPPL_LOPTIONS_OTHER);
}

}  // namespace ostrel41app
