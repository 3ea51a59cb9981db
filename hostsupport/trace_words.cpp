#include "trace_words.h"

#include <cstdlib>
#include <vector>

#include "common/trace_messages.h"

namespace host {
namespace {

struct ErrorWords {
    uint32_t error;
    const char* words;
};

// The Windows error numbers that the stand-in maps errno to.
constexpr ErrorWords kErrors[] = {
#define WINDOWS_ERROR(number, words) {number, words},
#include "windows_errors.inc"
#undef WINDOWS_ERROR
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
        } else {  // %d, %u or %X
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

namespace {

// The table's message whose form line has, with its fields; null for none.
const ostrel::TraceMessage* FormOf(std::string_view line, std::vector<Field>& fields) {
    for (const ostrel::TraceMessage& message : ostrel::kTraceMessages) {
        std::string_view form = message.format;
        form.remove_suffix(1);  // the line end, which the capture takes off
        if (Match(form, line, fields)) return &message;
    }
    return nullptr;
}

}  // namespace

std::optional<TraceReading> ReadTrace(std::string_view line) {
    std::vector<Field> fields;
    const ostrel::TraceMessage* message = FormOf(line, fields);
    if (message == nullptr) return std::nullopt;
    TraceReading reading{message->id, {}};
    for (const Field& field : fields) reading.fields.push_back({field.number, field.value, std::string(field.text)});
    return reading;
}

std::string TraceInWords(std::string_view line) {
    std::vector<Field> fields;
    if (const ostrel::TraceMessage* message = FormOf(line, fields)) {
        std::string out;
        for (const char* w = message->words; *w != '\0'; ++w) {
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

}  // namespace host
