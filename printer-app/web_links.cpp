#include "web_links.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "common/check_words.h"
#include "device_links.h"
#include "icc_file.h"
#include "library_names.h"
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

// Carries out a POSTed form; the message to show.
std::string Act(pappl_client_t* client, Application& app) {
    cups_option_t* form = nullptr;
    const int count = papplClientGetForm(client, &form);
    std::string message;
    if (!papplClientIsValidForm(client, count, form)) {
        message = "The form was not valid; load the page again.";
    } else {
        const char* action = cupsGetOption("action", count, form);
        const char* name = cupsGetOption("name", count, form);
        const std::string fileName = name != nullptr ? name : "";
        std::string why;
        if (action != nullptr && std::strcmp(action, "upload") == 0) {
            const char* upload = cupsGetOption("link", count, form);
            if (!UsableName(fileName, why) || upload == nullptr ||
                !IsPrintableLink(upload, fileName, why) ||
                !Store(upload, app.links.ColourDirectory() + "/" + fileName, why))
                message = "The link was not stored: " + (why.empty() ? std::string("no file was sent") : why) + ".";
            else
                message = "Stored " + fileName + ".";
        } else if (action != nullptr && std::strcmp(action, "remove") == 0) {
            // Only a file the catalogue lists is removed, by its name alone.
            std::vector<LeftOutLink> leftOut;
            bool listed = false;
            for (const OfferedLink& link : app.links.Current(&leftOut)) listed = listed || link.fileName == fileName;
            for (const LeftOutLink& link : leftOut) listed = listed || (!link.fileName.empty() && link.fileName == fileName);
            if (!listed)
                message = "No link of that name is in the colour directory.";
            else if (unlink((app.links.ColourDirectory() + "/" + fileName).c_str()) != 0)
                message = "The link was not removed: " + std::string(std::strerror(errno)) + ".";
            else
                message = "Removed " + fileName + ".";
        }
        RefreshAll(papplClientGetSystem(client), app);
    }
    cupsFreeOptions(count, form);
    return message;
}

bool LinksPage(pappl_client_t* client, void* data) {
    Application& app = *static_cast<Application*>(data);
    std::string message;
    if (papplClientGetMethod(client) == HTTP_STATE_POST) {
        if (!papplClientHTMLAuthorize(client)) return true;  // it has answered
        message = Act(client, app);
    }
    std::vector<LeftOutLink> leftOut;
    const std::vector<OfferedLink> offered = app.links.Current(&leftOut);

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
        papplClientHTMLStartForm(client, kLinksPagePath, false);
        papplClientHTMLPuts(client, "<input type=\"hidden\" name=\"action\" value=\"remove\"><input type=\"hidden\" name=\"name\" value=\"");
        Escaped(client, link.fileName);
        papplClientHTMLPuts(client, "\"><input type=\"submit\" value=\"Remove\"></form></td></tr>\n");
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
    papplClientHTMLPuts(client, "<h2 class=\"title\">Upload a link</h2>\n");
    papplClientHTMLStartForm(client, kLinksPagePath, true);
    papplClientHTMLPuts(client, "<input type=\"hidden\" name=\"action\" value=\"upload\">\n"
                                "<table class=\"form\"><tbody>\n"
                                "<tr><th><label for=\"name\">File name:</label></th><td><input type=\"text\" name=\"name\" id=\"name\" placeholder=\"PRESS.DLP\"></td></tr>\n"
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
