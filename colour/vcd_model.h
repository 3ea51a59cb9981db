// What the printer computes from a VCD: the tables the VCD text carries,
// read back from the text, and our model of the printer's evaluation.
//
// The model:
//   - Encode and Decode are the VCD's own procedures: a value v in 0..1
//     takes entry round(255 v) of its 256-entry array, in thousandths (no
//     interpolation between entries);
//   - the colour table (bytes, 0 to 255 for 0 to 1) is interpolated as
//     Little CMS interpolates a 16-bit table of that shape: linear for 1
//     input, bilinear for 2, tetrahedral for 3, tetrahedral then linear
//     along the first input for 4 and more. Nothing tells how the printer
//     interpolates; this is the interpolation of the field's usual library.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "colour/link_model.h"

namespace colour {

struct VcdTables {
    std::string colourModel;  // after /SourceColorModel, as written (four characters)
    int inputs = 0, outputs = 0, grid = 0;
    std::vector<std::array<int, 256>> encode, decode;  // thousandths
    std::vector<uint8_t> table;                          // grid^inputs * outputs bytes, the first input slowest
};

// Reads the tables back from a VCD's text. False, with why, when the text
// is not a VCD as the libraries write it.
bool ParseVcd(std::string_view text, VcdTables* tables, std::string* why);

class VcdModel {
public:
    // Null, with why, when Little CMS cannot hold the table.
    static std::unique_ptr<VcdModel> FromTables(VcdTables tables, std::string* why);
    ~VcdModel();
    VcdModel(const VcdModel&) = delete;
    VcdModel& operator=(const VcdModel&) = delete;

    int Inputs() const { return tables_.inputs; }
    int Outputs() const { return tables_.outputs; }
    const VcdTables& Tables() const { return tables_; }
    // in and out in 0..1 (lut16 units); inputs outside are clipped.
    void Evaluate(std::span<const double> in, std::span<double> out) const;
    std::vector<double> Evaluate(std::span<const double> in) const;

private:
    VcdModel() = default;
    VcdTables tables_;
    void* pipeline_ = nullptr;  // Little CMS's pipeline of the colour table
    void* context_ = nullptr;
};

// How far the VCD's answers lie from the link's.
struct Difference {
    double largest = 0.0, mean = 0.0;
    std::vector<double> worstAt;  // the input that gave the largest
    uint64_t points = 0;
};
struct VcdDifference {
    // "dE2000" for Lab output and for RGB output (taken as sRGB), else
    // "output units" (the largest channel difference, 0..1).
    std::string unit;
    Difference grid;    // at the link's grid points (at most 50,000, spread evenly)
    Difference random;  // at 5,000 reproducible random points
};
VcdDifference CompareWithVcd(const LinkModel& link, const VcdModel& vcd, int gridPoints);

// The difference between two outputs of a link whose output space is
// space, in the unit CompareWithVcd names for it.
class OutputDistance {
public:
    explicit OutputDistance(uint32_t space);
    ~OutputDistance();
    OutputDistance(const OutputDistance&) = delete;
    OutputDistance& operator=(const OutputDistance&) = delete;
    const std::string& unit() const { return unit_; }
    double operator()(std::span<const double> a, std::span<const double> b) const;

private:
    uint32_t space_;
    std::string unit_;
    void* toLab_ = nullptr;  // sRGB to Lab, for RGB output
};

}  // namespace colour
