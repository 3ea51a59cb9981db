// Evaluation of a lut16 ('mft2') table: one input vector in, one output
// vector out, computed the way Little CMS 2.14 evaluates the table when it
// runs a device link, so that our answers can be checked against its own.
//
// Values on both sides are in 0..1: a channel's 16-bit encoding divided by
// 65535, as the table stores it (Lab is the version 2 encoding, L* 100 at
// 0xFF00). The evaluation is in doubles, rounded to 16-bit codes where Little
// CMS passes 16-bit numbers between its stages (before and after each curve
// and the colour table); Little CMS interpolates in 16-bit fixed point, and
// the two then differ by one or two codes.
//
// The stages, in order:
//   - the 3x3 matrix, for a 3-input table whose matrix is not the identity,
//     whatever the colour spaces (the result is clipped to 0..1);
//   - the input curves, linear between their entries;
//   - the colour table, whose first input varies slowest:
//       1 input linear, 2 bilinear,
//       3 tetrahedral (six tetrahedra around the main diagonal, chosen by the
//         order of the fractional parts), or trilinear when the output
//         colour space is Lab,
//       4 tetrahedral over inputs 2 to 4 in the two slices either side of
//         input 1, then linear along input 1,
//       5 and more linear along the first input, down to the 4-input case;
//   - the output curves.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace colour {

// An ICC colour-space signature from its four characters, as the file stores it.
constexpr uint32_t Signature(const char (&four)[5]) {
    return uint32_t(uint8_t(four[0])) << 24 | uint32_t(uint8_t(four[1])) << 16 |
           uint32_t(uint8_t(four[2])) << 8 | uint32_t(uint8_t(four[3]));
}
constexpr uint32_t kLabSpace = Signature("Lab ");

constexpr int kMaxLut16Channels = 15;
constexpr int kMaxLut16CurveEntries = 4096;

// A lut16 table as its file lays it out, the numbers as read (host order).
struct Lut16Table {
    int inputs = 0;   // i
    int outputs = 0;  // o
    int grid = 0;     // g, points along each input
    // Row by row, s15Fixed16Number values.
    std::array<int32_t, 9> matrix{0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x10000};
    int inputEntries = 0;                // n, entries of each input curve
    int outputEntries = 0;               // m, entries of each output curve
    std::vector<uint16_t> inputCurves;   // i * n
    std::vector<uint16_t> clut;          // g^i * o, the first input varying slowest
    std::vector<uint16_t> outputCurves;  // o * m
    uint32_t inputSpace = 0;             // the link's colour space signature ('RGB ', 'CMYK', ...)
    uint32_t outputSpace = 0;            // its output space (the profile's connection space field)
};

// Which interpolation the colour table gets.
enum class Interpolation { Linear, Bilinear, Tetrahedral, Trilinear, TetrahedralThenLinear };

class Lut16Evaluator {
public:
    // Checks the counts and the table sizes and keeps the table: an empty
    // string, or what is wrong with it. Channels 1 to 15 each way, at least
    // 2 grid points, 2 to 4096 entries per curve (0 entries: no curves, as
    // Little CMS allows), and every table of the size its counts give.
    static std::string Check(const Lut16Table& table);

    // The table must pass Check; it throws std::invalid_argument otherwise.
    explicit Lut16Evaluator(Lut16Table table);

    int Inputs() const { return table_.inputs; }
    int Outputs() const { return table_.outputs; }
    const Lut16Table& Table() const { return table_; }
    bool UsesMatrix() const { return useMatrix_; }
    Interpolation ClutInterpolation() const { return interpolation_; }

    // in holds Inputs() values and out Outputs(); inputs outside 0..1 are
    // clipped to it (NaN counts as 0). Throws std::invalid_argument when a
    // span has the wrong size.
    void Evaluate(std::span<const double> in, std::span<double> out) const;
    std::vector<double> Evaluate(std::span<const double> in) const;

private:
    double Curve(const std::vector<uint16_t>& curves, int entries, int channel, double x) const;
    void Clut(const double* position, int inputs, std::size_t base, double* out) const;
    void Tetrahedral(const double* position, std::size_t base, double* out) const;
    void Trilinear(const double* position, std::size_t base, double* out) const;

    Lut16Table table_;
    bool useMatrix_ = false;
    Interpolation interpolation_ = Interpolation::Linear;
    std::array<double, 9> matrix_{};
    std::array<std::size_t, kMaxLut16Channels> stride_{};  // CLUT values per step along input k
};

// The link along a ramp from all inputs at 0 to the corner where the ramp's
// channels are 1 and the others stay 0.
struct Ramp {
    std::vector<int> channels;               // the inputs that rise together, by index
    std::vector<double> at;                  // the ramp's positions, 0 to 1
    std::vector<std::vector<double>> output; // the link's output at each position
};

// The neutral ramp (every input rising), then each input alone (the
// primaries), then each pair of inputs (the secondaries), each sampled at
// steps evenly spaced positions (at least 2).
std::vector<Ramp> Ramps(const Lut16Evaluator& link, int steps);

}  // namespace colour
