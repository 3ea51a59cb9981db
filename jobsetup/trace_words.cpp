#include "trace_words.h"

#include <cstdlib>
#include <vector>

namespace ostrel41jobs {
namespace {

struct ErrorWords {
    uint32_t error;
    const char* words;
};

// The Windows error numbers that the stand-in maps errno to.
constexpr ErrorWords kErrors[] = {
    {2, "no such file"},
    {3, "no such folder"},
    {4, "too many open files"},
    {5, "permission denied"},
    {6, "invalid handle"},
    {18, "no more files"},
    {30, "read fault"},
    {31, "device failure"},
    {32, "in use by another program"},
    {80, "file exists"},
    {87, "invalid argument"},
    {112, "disk full"},
    {122, "buffer too small"},
    {131, "position before the start of the file"},
    {206, "name too long"},
    {223, "file too large"},
};

// A trace line's form and its words. In a form, %d stands for a decimal
// number, %X for a hexadecimal one, %s for text (a path); in the words, %1 to
// %3 for the form's fields in order, each number in decimal, each text as a
// Linux path, and %e for the first field as an error number in words.
struct Form {
    const char* form;
    const char* words;
};

constexpr Form kForms[] = {
    {"TranslateDLP: Error %d creating %s", "cannot create the VCD %2: %e"},
    {"TranslateDLP: error %d opening: %s", "cannot open the device link %2: %e"},
    {"TranslateDLP: path too long for: %s", "the path of %1 is too long for CLRINFO41"},
    {"TranslateDLP: %s is the VCD of %s, not of %s", "%1 is the VCD of %2, not of %3"},
    {"%s: Not a valid DLP file at TranslateDLP", "%1 is not a device link"},
    {"Error %d closing VCD file", "cannot finish writing the VCD: %e"},
    {"Error %d writing to VCD file", "cannot write the VCD: %e"},
    {"Error %d setting VCD file ptr: %X", "cannot move to byte %2 of the VCD: %e"},
    {"Error %d reading VCD file ptr: %X cnt: %X", "cannot read %3 bytes of the VCD at byte %2: %e"},
    {"Error %d setting DLP file ptr: %X", "cannot move to byte %2 of the device link: %e"},
    {"Error %d reading DLP file ptr: %X cnt: %X", "cannot read %3 bytes of the device link at byte %2: %e"},
    {"Error %d opening %s!", "cannot open %2: %e"},
    {"Error %d reading %s!", "cannot read %2: %e"},
    {"Error %d setting file ptr: %s!", "cannot move within %2: %e"},
    {"File has bad signature: %s!", "%1 is not an ICC profile"},
    {"File too short: %s!", "%1 is too short for an ICC profile"},
    {"File wrong version: %s!", "%1 has an ICC version that CLRINFO41 does not read"},
    {"No 'desc' for: %s!", "%1 has no description tag"},
    {"Path too long: %s!", "the path %1 is too long for CLRINFO41"},
    {"No room for another VCD!", "no room for another VCD in this process"},
    {" A2B0/mft2 Tags not found in DLP file", "the device link has no lut16 A2B0 table"},
    {"Bad colour model in DLP file", "the device link's output colour space is not one CLRINFO41 can write"},
    {"Bad lut16 table in DLP file", "the device link's lut16 table is damaged"},
};

struct Field {
    bool number = false;
    int64_t value = 0;
    std::string_view text;
};

bool IsDigit(char c, int base) {
    return (c >= '0' && c <= '9') || (base == 16 && ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')));
}

// The fields of line when it has the form, in order; false when it has not.
bool Match(std::string_view form, std::string_view line, std::vector<Field>& fields) {
    fields.clear();
    std::size_t f = 0, l = 0;
    while (f < form.size()) {
        if (form[f] != '%') {
            if (l >= line.size() || line[l] != form[f]) return false;
            ++f, ++l;
            continue;
        }
        const char kind = form[f + 1];
        f += 2;
        Field field;
        if (kind == 's') {
            // Text up to the next literal part of the form (the rest of the
            // line when the form ends there, less the form's last literal).
            const std::size_t next = form.find('%', f);
            const std::string_view literal = form.substr(f, next == std::string_view::npos ? next : next - f);
            std::size_t end = line.size();
            if (!literal.empty()) {
                end = next == std::string_view::npos ? line.rfind(literal) : line.find(literal, l);
                if (end == std::string_view::npos || end < l ||
                    (next == std::string_view::npos && end + literal.size() != line.size()))
                    return false;
            }
            field.text = line.substr(l, end - l);
            l = end;
        } else {
            const int base = kind == 'X' ? 16 : 10;
            const std::size_t start = l;
            if (base == 10 && l < line.size() && line[l] == '-') ++l;
            while (l < line.size() && IsDigit(line[l], base)) ++l;
            if (l == start || (l == start + 1 && line[start] == '-')) return false;
            field.number = true;
            field.value = std::strtoll(std::string(line.substr(start, l - start)).c_str(), nullptr, base);
        }
        fields.push_back(field);
    }
    return l == line.size();
}

std::string FieldText(const Field& field) {
    if (!field.number) return LinuxPath(field.text);
    return std::to_string(field.value);
}

}  // namespace

std::string WindowsErrorWords(uint32_t error) {
    for (const ErrorWords& e : kErrors)
        if (e.error == error) return e.words;
    return "error " + std::to_string(error);
}

std::string LinuxPath(std::string_view libraryPath) {
    std::string out;
    for (char c : libraryPath) {
        if (c == '\\') c = '/';
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out += c;
    }
    return out;
}

std::string TraceInWords(std::string_view line) {
    std::vector<Field> fields;
    for (const Form& form : kForms) {
        if (!Match(form.form, line, fields)) continue;
        std::string out;
        for (const char* w = form.words; *w != '\0'; ++w) {
            if (*w != '%') {
                out += *w;
                continue;
            }
            ++w;
            if (*w == 'e') {
                out += WindowsErrorWords(uint32_t(fields.at(0).value));
            } else {
                out += FieldText(fields.at(std::size_t(*w - '1')));
            }
        }
        return out;
    }
    // Another form: its words as they are; a backslash in a library line is
    // always a path's separator.
    return LinuxPath(line);
}

}  // namespace ostrel41jobs
