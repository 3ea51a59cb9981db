// The tool's look into ICC files, through the libraries' own ICC reader and
// VCD emitter (icc/): what it says of a file is what the library does with
// it, phrased for a person.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "icc/icc_reader.h"
#include "icc_file.h"

namespace inspection {

// A file as the reader's source, the catalogue's verdict on its header, and
// why the library would not translate a link: the host-support library's,
// in the wording every host uses.
using FileSource = host::IccFile;
using HeaderVerdict = host::HeaderVerdict;
using host::JudgeHeader;
using ReasonEvents = host::LinkReasons;

// A device link's lut16 table as the translation reads it.
struct Link {
    uint32_t inputSpace = 0;
    uint32_t outputSpace = 0;  // the VCD's colour model
    std::string description;   // as the catalogue reads it, the file name when it finds none
    icc::Lut16Info info{};
    std::vector<std::vector<unsigned char>> inputCurves, outputCurves;  // big-endian 16-bit entries
};

// Reads the link in file through reader (made over file and events): false
// with a reason when the library would not translate it.
bool ReadLink(FileSource& file, icc::LinkReader& reader, const ReasonEvents& events, const std::string& name, Link* link,
              std::string* reason);

// The size of the VCD the library writes for the link, its first line
// naming vcdPath: the emitter run over a counting sink.
uint64_t VcdBytes(const Link& link, icc::LinkReader& reader, const std::string& vcdPath);

}  // namespace inspection
