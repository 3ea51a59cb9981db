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
using host::DeviceId;
using host::kManufacturer;
using host::NickName;
using host::TranslationString;
using ostrel41jobs::LinkLabel;

struct PrinterDescription {
    std::string printerName;                 // from the table's printer record
    std::vector<PpdOption> options;          // the table's options, in table order
    std::vector<CataloguedLink> links;       // the DeviceLink choices besides None
    std::string windowsDirectory;            // given to CLRINFO41 by the filter
};

// The PPD text; false with error when a value cannot be written into a PPD
// (a fragment holding a double quote, or a line the format cannot hold).
bool WritePpd(const PrinterDescription& printer, std::string& ppd, std::string& error);

}  // namespace ostrel41cups
