// The PPD of one printer of the model table, written from the table's options
// and the device links catalogued in the colour directory.
#pragma once

#include <string>
#include <vector>

#include "device_links.h"
#include "ppd_keywords.h"

namespace ostrel41cups {

using host::PpdChoice;
using host::PpdOption;
using host::ReservedMainKeywords;
using ostrel41jobs::CataloguedLink;
using host::kNoLinkChoice;

struct PrinterDescription {
    std::string printerName;                 // from the table's printer record
    std::vector<PpdOption> options;          // the table's options, in table order
    std::vector<CataloguedLink> links;       // the DeviceLink choices besides None
    std::string windowsDirectory;            // given to CLRINFO41 by the filter
};

// The printer record holds only the manufacturer's four-letter tag, RYNK.
inline constexpr char kManufacturer[] = "Rynalwick";

// The manufacturer and the record's printer name: the PPD's nickname and the
// make and model the driver lists.
std::string NickName(const std::string& printerName);
// The IEEE 1284 device ID the printer answers with.
std::string DeviceId(const std::string& printerName);

// The PPD text; false with error when a value cannot be written into a PPD
// (a fragment holding a double quote, or a line the format cannot hold).
bool WritePpd(const PrinterDescription& printer, std::string& ppd, std::string& error);

// A translation string: the text without blanks or colons at its ends and
// with each run of blanks one blank; printable ASCII as it is, every other
// byte and the characters that end or open a translation (':', '<', '>', '"')
// as <XX>, at most limit bytes (the format's 80), a <XX> never cut in two.
std::string TranslationString(std::string_view text, std::size_t limit = 80);

// The label of a device link's choice: its description (its file name where
// it has none), and for a link printed through a lut16 copy the note that
// says so, in parentheses after as much of the description as leaves room
// for the whole note.
std::string LinkLabel(const CataloguedLink& link);

}  // namespace ostrel41cups
