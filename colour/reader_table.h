// A device link's lut16 table as the shared ICC reader (icc/) finds it, in
// the form the evaluator takes: what the libraries read is what the tool
// evaluates.
#pragma once

#include <cstdint>

#include "colour/lut16_eval.h"
#include "icc/icc_reader.h"

namespace colour {

// Reads the matrix, the curves and the colour table of the lut16 whose
// counts reader.ReadInfo gave in info, piece by piece through the reader's
// table buffer. inputSpace and outputSpace are the header's colour spaces.
// A read that fails is reported to the reader's events and leaves zeros, as
// every read of the reader does: the caller asks its events whether all went
// well.
Lut16Table ReadTable(icc::LinkReader& reader, const icc::Lut16Info& info, uint32_t inputSpace, uint32_t outputSpace);

}  // namespace colour
