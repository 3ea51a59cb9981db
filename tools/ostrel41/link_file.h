// A device link named on the command line, read through the shared ICC
// reader: by path, by its file name in the colour directory, or by the name
// the PPD shows.
#pragma once

#include <memory>
#include <string>

#include "colour/lut16_eval.h"
#include "icc/icc_reader.h"
#include "icc_inspection.h"

class LinkFile {
public:
    // Finds the link named which and reads its header, description and
    // curves. kExitOk, or the failure reported and its exit code.
    int Open(const std::string& which);

    const std::string& path() const { return path_; }
    const inspection::Link& link() const { return link_; }
    icc::LinkReader& reader() { return *reader_; }

    // The whole lut16 table for the evaluator. kExitOk, or the failure
    // reported (a read that fails, a table the evaluator cannot take).
    int ReadTable(colour::Lut16Table* table);

private:
    std::string path_;
    std::unique_ptr<inspection::FileSource> file_;
    inspection::ReasonEvents events_;
    std::unique_ptr<icc::LinkReader> reader_;
    inspection::Link link_;
};
