// The lut16 evaluator's peer: a device link's A2B0 table read by the test's
// own parser, the same link run by Little CMS, and the largest difference
// between the two over reproducible inputs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "colour/lut16_eval.h"
#include "support/icc_writer.h"

namespace colourtest {

using Vectors = std::vector<std::vector<double>>;

// The lut16 of a device link's A2B0 tag, with the header's colour spaces.
// Throws std::runtime_error when the file holds none.
colour::Lut16Table ReadLinkTable(const testsupport::Bytes& icc);

// count input vectors in 0..1, the same on every run: first the corners and
// the grid's own points with their neighbours, then pseudo-random ones.
Vectors ReproducibleInputs(int channels, int grid, int count);

// Little CMS's answers for a device link, in 0..1 of each side's 16-bit
// encoding (Lab as version 2 stores it), from a transform over double
// buffers without optimisation. Throws std::runtime_error when Little CMS
// refuses the link.
Vectors LittleCmsOutputs(const testsupport::Bytes& icc, const Vectors& inputs);

struct Difference {
    double largest = 0.0;
    std::size_t at = 0;  // the input that gave it
    int channel = 0;
};
Difference LargestDifference(const colour::Lut16Evaluator& ours, const Vectors& inputs, const Vectors& theirs);

}  // namespace colourtest
