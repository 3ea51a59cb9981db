#include "ppd_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace ostrel41cups {
namespace {

// Limits of the PPD format.
constexpr std::size_t kMaxLineLength = 255;

// The attributes that the table does not carry. The printer record has only a
// name and four-letter tags, so the rest are the printer's constants.
constexpr char kPcFileName[] = "OSTREL41.PPD";       // an 8.3 name, after the libraries' family
constexpr char kPsVersion[] = "(3010.000) 0";        // a PostScript 3 interpreter: setpagedevice,
constexpr char kLanguageLevel[] = "3";               // DeviceRenderingInfo and virtual colour devices
constexpr char kColorSpace[] = "CMYK";               // the output modes select /DeviceCMYK
constexpr char kFilter[] = "ostrel41-setup";         // the filter that writes the setup section
constexpr char kWindowsDirectoryKeyword[] = "OstrelWindowsDirectory";  // read by the filter

// The table has no media sizes: those of an office laser printer sold with
// Letter and A4 trays, and the edge it cannot print on.
struct MediaSize {
    const char* keyword;
    const char* name;
    int width, length;  // points
};
constexpr MediaSize kMediaSizes[] = {
    {"Letter", "US Letter", 612, 792},
    {"Legal", "US Legal", 612, 1008},
    {"A4", "A4", 595, 842},
};
constexpr const char* kDefaultMediaSize = "Letter";
constexpr int kUnprintableEdge = 12;  // points, about 4.2 mm on every side

// The table's options run in the order PM_GetHeader puts them, after the page
// size, and the device link after them: its transform overrides any an option
// chose. All are AnySetup, as the page size is: pstops writes every
// DocumentSetup feature before every AnySetup one, whatever their order
// numbers, so options of both sections would not run in this order.
constexpr char kOptionSection[] = "AnySetup";
constexpr int kPageSizeOrder = 10;
constexpr int kFirstOptionOrder = 20;
constexpr int kOptionOrderStep = 10;

void Line(std::string& out, const std::string& text) {
    out += text;
    out += '\n';
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The code broken at blanks into lines that leave room for the closing quote;
// false when a word alone is longer than a line.
bool CodeLines(const std::string& code, std::vector<std::string>& lines) {
    std::string line;
    std::size_t i = 0;
    while (i <= code.size()) {
        std::size_t end = code.find_first_of(" \r\n", i);
        if (end == std::string::npos) end = code.size();
        const std::string_view word(code.data() + i, end - i);
        if (word.size() >= kMaxLineLength) return false;
        if (!line.empty() && line.size() + 1 + word.size() >= kMaxLineLength) {
            lines.push_back(std::move(line));
            line.clear();
        }
        if (!line.empty()) line += ' ';
        line += word;
        if (end < code.size() && code[end] != ' ') {  // the code's own line end
            lines.push_back(std::move(line));
            line.clear();
        }
        i = end + 1;
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return true;
}

// *Keyword Choice/Translation: "code", on one line when it fits, otherwise with
// the code on lines of its own, closed by *End.
bool WriteChoice(std::string& out, const std::string& keyword, const std::string& choice, std::string_view name,
                 const std::string& code, std::string& error) {
    const std::string what = "the code of *" + keyword + " " + choice;
    if (code.find('"') != std::string::npos) {
        error = what + " holds a double quote";
        return false;
    }
    const std::string head = "*" + keyword + " " + choice + "/" + TranslationString(name) + ": \"";
    if (head.size() + code.size() + 1 <= kMaxLineLength && code.find_first_of("\r\n") == std::string::npos) {
        Line(out, head + code + "\"");
        return true;
    }
    std::vector<std::string> lines;
    if (!CodeLines(code, lines)) {
        error = what + " has a word longer than a PPD line";
        return false;
    }
    Line(out, head);
    for (std::size_t i = 0; i < lines.size(); ++i) Line(out, lines[i] + (i + 1 == lines.size() ? "\"" : ""));
    if (lines.empty()) Line(out, "\"");
    Line(out, "*End");
    return true;
}

// libcups refuses a whole PPD for one line longer than the format allows, and
// the filter then fails every job of the queue: such a PPD is never made.
bool LinesFit(const std::string& ppd, std::string& error) {
    for (std::size_t start = 0, end; start < ppd.size(); start = end + 1) {
        end = ppd.find('\n', start);
        if (end == std::string::npos) end = ppd.size();
        if (end - start <= kMaxLineLength) continue;
        const std::string line = ppd.substr(start, end - start);
        const std::string keyword = line.substr(0, line.find_first_of(" :"));
        error = "the PPD's " + keyword + " line would be " + std::to_string(line.size()) +
                " characters long, more than the " + std::to_string(kMaxLineLength) + " a PPD line may have";
        if (keyword == std::string("*") + kWindowsDirectoryKeyword)
            error += ": the Windows directory (WINDIR) is too long";
        return false;
    }
    return true;
}

void WriteMediaOption(std::string& out, const char* keyword, const char* name) {
    char text[128];
    Line(out, std::string("*OpenUI *") + keyword + "/" + name + ": PickOne");
    std::snprintf(text, sizeof text, "*OrderDependency: %d %s *%s", kPageSizeOrder, kOptionSection, keyword);
    Line(out, text);
    Line(out, std::string("*Default") + keyword + ": " + kDefaultMediaSize);
    for (const MediaSize& m : kMediaSizes) {
        std::snprintf(text, sizeof text, "*%s %s/%s: \"<</PageSize[%d %d]/ImagingBBox null>>setpagedevice\"", keyword,
                      m.keyword, m.name, m.width, m.length);
        Line(out, text);
    }
    Line(out, std::string("*CloseUI: *") + keyword);
}

}  // namespace

bool WritePpd(const PrinterDescription& printer, std::string& out, std::string& error) {
    const std::string& model = printer.printerName;
    const std::string nickName = NickName(model);
    Line(out, "*PPD-Adobe: \"4.3\"");
    Line(out, "*% The " + nickName + ", made by the ostrel41 CUPS driver from the option table");
    Line(out, "*% of MODELDB41 and the device links in the colour directory of CLRINFO41.");
    Line(out, "*FormatVersion: \"4.3\"");
    Line(out, "*FileVersion: \"" OSTREL41_VERSION "\"");
    Line(out, "*LanguageVersion: English");
    Line(out, "*LanguageEncoding: ISOLatin1");
    Line(out, std::string("*PCFileName: \"") + kPcFileName + "\"");
    Line(out, std::string("*Manufacturer: \"") + kManufacturer + "\"");
    Line(out, "*Product: \"(" + model + ")\"");
    Line(out, "*ModelName: \"" + model + "\"");
    Line(out, "*ShortNickName: \"" + nickName.substr(0, 31) + "\"");  // the format's limit
    Line(out, "*NickName: \"" + nickName + "\"");
    Line(out, "*1284DeviceID: " + Quoted(DeviceId(model)));
    Line(out, std::string("*PSVersion: \"") + kPsVersion + "\"");
    Line(out, std::string("*LanguageLevel: \"") + kLanguageLevel + "\"");
    Line(out, "*ColorDevice: True");
    Line(out, std::string("*DefaultColorSpace: ") + kColorSpace);
    Line(out, "*FileSystem: False");
    Line(out, "*TTRasterizer: Type42");
    Line(out, std::string("*cupsFilter2: \"application/vnd.cups-postscript application/vnd.cups-postscript 0 ") +
                  kFilter + "\"");
    Line(out, std::string("*") + kWindowsDirectoryKeyword + ": " + Quoted(printer.windowsDirectory));
    Line(out, "");

    WriteMediaOption(out, "PageSize", "Page Size");
    WriteMediaOption(out, "PageRegion", "Page Region");
    Line(out, std::string("*DefaultImageableArea: ") + kDefaultMediaSize);
    for (const MediaSize& m : kMediaSizes) {
        Line(out, std::string("*ImageableArea ") + m.keyword + "/" + m.name + ": \"" + std::to_string(kUnprintableEdge) +
                      " " + std::to_string(kUnprintableEdge) + " " + std::to_string(m.width - kUnprintableEdge) + " " +
                      std::to_string(m.length - kUnprintableEdge) + "\"");
    }
    Line(out, std::string("*DefaultPaperDimension: ") + kDefaultMediaSize);
    for (const MediaSize& m : kMediaSizes)
        Line(out, std::string("*PaperDimension ") + m.keyword + "/" + m.name + ": \"" + std::to_string(m.width) + " " +
                      std::to_string(m.length) + "\"");

    int order = kFirstOptionOrder;
    for (const PpdOption& option : printer.options) {
        Line(out, "");
        Line(out, "*OpenUI *" + option.keyword + "/" + TranslationString(option.name) + ": PickOne");
        Line(out, "*OrderDependency: " + std::to_string(order) + " " + kOptionSection + " *" + option.keyword);
        order += kOptionOrderStep;
        for (const PpdChoice& choice : option.choices) {
            if (choice.value == option.defaultValue) Line(out, "*Default" + option.keyword + ": " + choice.keyword);
        }
        for (const PpdChoice& choice : option.choices) {
            if (!WriteChoice(out, option.keyword, choice.keyword, choice.name, choice.code, error)) return false;
        }
        Line(out, "*CloseUI: *" + option.keyword);
    }

    // The link's VCD is made and written by the filter at print time, so the
    // choices carry no code of their own.
    Line(out, "");
    Line(out, "*OpenUI *DeviceLink/Device Link: PickOne");
    Line(out, "*OrderDependency: " + std::to_string(order) + " " + kOptionSection + " *DeviceLink");
    Line(out, std::string("*DefaultDeviceLink: ") + kNoLinkChoice);
    Line(out, std::string("*DeviceLink ") + kNoLinkChoice + "/None: \"\"");
    // The choices are named among all catalogued links, as the filter finds
    // them, and offered only for those the driver keeps (see its main).
    const std::vector<std::string> choices = LinkChoices(printer.links);
    for (std::size_t i = 0; i < printer.links.size(); ++i) {
        if (choices[i].empty() || !printer.links[i].offered) continue;
        Line(out, "*DeviceLink " + choices[i] + "/" + LinkLabel(printer.links[i]) + ": \"\"");
    }
    Line(out, "*CloseUI: *DeviceLink");
    Line(out, "");
    Line(out, "*% End of the PPD of the " + nickName);
    return LinesFit(out, error);
}

}  // namespace ostrel41cups
