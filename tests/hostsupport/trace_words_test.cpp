// CLRINFO41's trace lines as the filter logs them: words and Linux paths.
#include "trace_words.h"

#include <gtest/gtest.h>

#include <string>

#include "common/trace_messages.h"

namespace host {
namespace {

TEST(TraceWords, KnownLinesInWords) {
    // The ptr and cnt fields are hexadecimal in the trace and decimal in the words: 10000 becomes
    // 65536 and 80000000 becomes 2147483648. An error number without words of its own stays a
    // number, as 9999 does, and a line cut short, such as "Error 5 creating", is passed on
    // unchanged.
    const struct {
        const char* trace;
        const char* words;
    } cases[] = {
        {"TranslateDLP: Error 5 creating /var/spool/cups/tmp/j\\SYSTEM32\\SPOOL\\DRIVERS\\COLOR\\PRESS.VCD",
         "cannot create the VCD /var/spool/cups/tmp/j/SYSTEM32/SPOOL/DRIVERS/COLOR/PRESS.VCD: permission denied"},
        {"TranslateDLP: error 2 opening: /w/\\SYSTEM32\\X.DLP", "cannot open the device link /w/SYSTEM32/X.DLP: no such file"},
        {"Error 223 writing to VCD file", "cannot write the VCD: file too large"},
        {"Error 112 closing VCD file", "cannot finish writing the VCD: disk full"},
        {"Error 30 reading VCD file ptr: 10000 cnt: 10000", "cannot read 65536 bytes of the VCD at byte 65536: read fault"},
        {"Error 131 setting VCD file ptr: 80000000", "cannot move to byte 2147483648 of the VCD: position before the "
                                                     "start of the file"},
        {"TranslateDLP: /w\\C\\X.VCD is the VCD of /w\\C\\X.ICC, not of /w\\C\\X.DLP",
         "/w/C/X.VCD is the VCD of /w/C/X.ICC, not of /w/C/X.DLP"},
        {"X.ICC: Not a valid DLP file at TranslateDLP", "X.ICC is not a device link"},
        {"No 'desc' for: PSCMYK.ICC!", "PSCMYK.ICC has no description tag"},
        {"Error 9999 opening /w\\a b!", "cannot open /w/a b: error 9999"},
        // Another form keeps its words; its paths become Linux paths.
        {"Something new about /w\\SYSTEM32\\\\X.VCD", "Something new about /w/SYSTEM32/X.VCD"},
        {"Error 5 creating", "Error 5 creating"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(TraceInWords(c.trace), c.words) << c.trace;
}

// Every line of the library's table, formatted with sample fields, is shown
// in its own words: none falls through, and none is taken by another form.
TEST(TraceWords, EveryLineOfTheTableHasItsWords) {
    for (const ostrel::TraceMessage& message : ostrel::kTraceMessages) {
        // line is the trace as the library would format it; fields holds the same values as the
        // words should show them, in the order of the format's conversions.
        std::string line, words;
        std::vector<std::string> fields;
        // Stops at the newline, so the line handed to TraceInWords has no line end.
        for (const char* f = message.format; *f != '\0' && *f != '\n'; ++f) {
            if (*f != '%') {
                line += *f;
                continue;
            }
            // Each conversion adds one entry to fields, even where both forms are equal. %X is
            // traced as 1F and expected as 31, its decimal value. Any letter but d, u and X is
            // taken for a string.
            switch (*++f) {
                case 'd': line += "5", fields.push_back("5"); break;
                case 'u': line += "7", fields.push_back("7"); break;
                case 'X': line += "1F", fields.push_back("31"); break;
                // The number of fields so far goes into the path, so that two strings of one
                // message differ and a swap shows: a first field is traced as /w\F0 and expected
                // as /w/F0. The line must be extended before push_back changes the count.
                default: line += "/w\\F" + std::to_string(fields.size()), fields.push_back("/w/F" + std::to_string(fields.size()));
            }
        }
        // In the words, % and a digit name a field counted from 1, so %2 takes fields[1], and %e
        // stands for the error in words.
        for (const char* w = message.words; *w != '\0'; ++w) {
            if (*w != '%') {
                words += *w;
                continue;
            }
            ++w;
            // The 5 here must stay the value that %d is given above, or the expected error words
            // no longer fit the line. at() throws when a message names a field its format does not
            // have.
            words += *w == 'e' ? WindowsErrorWords(5) : fields.at(std::size_t(*w - '1'));
        }
        EXPECT_EQ(TraceInWords(line), words) << message.format;
    }
}

}  // namespace
}  // namespace host
