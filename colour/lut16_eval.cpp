#include "colour/lut16_eval.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace colour {

namespace {

constexpr double kMax16 = 65535.0;

// 0..1, NaN to 0.
double Clip(double v) { return v >= 0.0 ? (v <= 1.0 ? v : 1.0) : 0.0; }
// The nearest 16-bit code, in 0..1: Little CMS hands values from stage to
// stage as 16-bit numbers around the curves and the colour table.
double Rounded16(double v) { return std::round(Clip(v) * kMax16) / kMax16; }

// Where v (in 0..1) falls along points grid points: the lower point, the
// fraction beyond it, and the step to the upper point (0 at the last point,
// so that 1 reads the last point alone).
struct Cell {
    std::size_t lower;
    double fraction;
    std::size_t step;
};
Cell Locate(double v, int points) {
    if (v >= 1.0) return {std::size_t(points - 1), 0.0, 0};
    const double p = v * double(points - 1);
    const double lower = std::floor(p);
    return {std::size_t(lower), p - lower, 1};
}

// A product of counts, or 0 once it passes limit (the sizes are compared
// with the tables given, so anything past their size is wrong anyway).
std::size_t BoundedProduct(std::size_t a, std::size_t b, std::size_t limit) {
    if (a != 0 && b > limit / a) return 0;
    return a * b;
}

}  // namespace

std::string Lut16Evaluator::Check(const Lut16Table& t) {
    if (t.inputs < 1 || t.inputs > kMaxLut16Channels)
        return "the table has " + std::to_string(t.inputs) + " input channels (1 to 15 are possible)";
    if (t.outputs < 1 || t.outputs > kMaxLut16Channels)
        return "the table has " + std::to_string(t.outputs) + " output channels (1 to 15 are possible)";
    if (t.grid < 2) return "the table has " + std::to_string(t.grid) + " grid points (at least 2 are needed)";
    for (const auto& [entries, what] : {std::pair{t.inputEntries, "input"}, std::pair{t.outputEntries, "output"}}) {
        if (entries != 0 && (entries < 2 || entries > kMaxLut16CurveEntries))
            return std::string("the ") + what + " curves have " + std::to_string(entries) +
                   " entries (2 to 4096 are possible)";
    }
    if (t.inputCurves.size() != std::size_t(t.inputs) * std::size_t(t.inputEntries))
        return "the input curves hold " + std::to_string(t.inputCurves.size()) + " values, not " +
               std::to_string(t.inputs * t.inputEntries);
    if (t.outputCurves.size() != std::size_t(t.outputs) * std::size_t(t.outputEntries))
        return "the output curves hold " + std::to_string(t.outputCurves.size()) + " values, not " +
               std::to_string(t.outputs * t.outputEntries);
    std::size_t clut = std::size_t(t.outputs);
    for (int k = 0; k < t.inputs && clut != 0; ++k) clut = BoundedProduct(clut, std::size_t(t.grid), t.clut.size());
    if (clut == 0 || clut != t.clut.size())
        return "the colour table holds " + std::to_string(t.clut.size()) + " values, not the " +
               std::to_string(t.grid) + "^" + std::to_string(t.inputs) + " x " + std::to_string(t.outputs) +
               " its counts give";
    return "";
}

Lut16Evaluator::Lut16Evaluator(Lut16Table table) : table_(std::move(table)) {
    if (const std::string problem = Check(table_); !problem.empty()) throw std::invalid_argument(problem);

    // A matrix within 1/65535 of the identity in every entry counts as the
    // identity, as it does for Little CMS, which then leaves it out.
    for (int k = 0; k < 9; ++k) {
        matrix_[std::size_t(k)] = double(table_.matrix[std::size_t(k)]) / 65536.0;
        const double identity = k % 4 == 0 ? 1.0 : 0.0;
        if (std::fabs(matrix_[std::size_t(k)] - identity) >= 1.0 / kMax16) useMatrix_ = true;
    }
    useMatrix_ = useMatrix_ && table_.inputs == 3;

    switch (table_.inputs) {
    case 1: interpolation_ = Interpolation::Linear; break;
    case 2: interpolation_ = Interpolation::Bilinear; break;
    case 3:
        // Little CMS treats a Lab output as the indexing space of a 3-input
        // table and switches such tables to trilinear interpolation.
        interpolation_ = table_.outputSpace == kLabSpace ? Interpolation::Trilinear : Interpolation::Tetrahedral;
        break;
    default: interpolation_ = Interpolation::TetrahedralThenLinear; break;
    }

    std::size_t stride = std::size_t(table_.outputs);
    for (int k = table_.inputs - 1; k >= 0; --k) {
        stride_[std::size_t(k)] = stride;
        stride *= std::size_t(table_.grid);
    }
}

double Lut16Evaluator::Curve(const std::vector<uint16_t>& curves, int entries, int channel, double x) const {
    if (entries == 0) return x;
    const uint16_t* t = curves.data() + std::size_t(channel) * std::size_t(entries);
    const Cell c = Locate(x, entries);
    const double y0 = t[c.lower];
    const double y1 = t[c.lower + c.step];
    return (y0 + (y1 - y0) * c.fraction) / kMax16;
}

// Sakamoto's tetrahedra: the cube's diagonal from its lower corner to its
// upper one is shared by all six, and the order of the three fractions picks
// the one that holds the point.
void Lut16Evaluator::Tetrahedral(const double* position, std::size_t base, double* out) const {
    const int first = table_.inputs - 3;
    const Cell cx = Locate(position[0], table_.grid);
    const Cell cy = Locate(position[1], table_.grid);
    const Cell cz = Locate(position[2], table_.grid);
    const std::size_t sx = stride_[std::size_t(first)], sy = stride_[std::size_t(first + 1)],
                      sz = stride_[std::size_t(first + 2)];
    const std::size_t x0 = cx.lower * sx, x1 = x0 + cx.step * sx;
    const std::size_t y0 = cy.lower * sy, y1 = y0 + cy.step * sy;
    const std::size_t z0 = cz.lower * sz, z1 = z0 + cz.step * sz;
    const double rx = cx.fraction, ry = cy.fraction, rz = cz.fraction;
    const uint16_t* lut = table_.clut.data() + base;

    for (int o = 0; o < table_.outputs; ++o) {
        auto d = [&](std::size_t x, std::size_t y, std::size_t z) { return double(lut[x + y + z + std::size_t(o)]); };
        const double c0 = d(x0, y0, z0);
        double c1, c2, c3;
        if (rx >= ry && ry >= rz) {
            c1 = d(x1, y0, z0) - c0;
            c2 = d(x1, y1, z0) - d(x1, y0, z0);
            c3 = d(x1, y1, z1) - d(x1, y1, z0);
        } else if (rx >= rz && rz >= ry) {
            c1 = d(x1, y0, z0) - c0;
            c2 = d(x1, y1, z1) - d(x1, y0, z1);
            c3 = d(x1, y0, z1) - d(x1, y0, z0);
        } else if (rz >= rx && rx >= ry) {
            c1 = d(x1, y0, z1) - d(x0, y0, z1);
            c2 = d(x1, y1, z1) - d(x1, y0, z1);
            c3 = d(x0, y0, z1) - c0;
        } else if (ry >= rx && rx >= rz) {
            c1 = d(x1, y1, z0) - d(x0, y1, z0);
            c2 = d(x0, y1, z0) - c0;
            c3 = d(x1, y1, z1) - d(x1, y1, z0);
        } else if (ry >= rz && rz >= rx) {
            c1 = d(x1, y1, z1) - d(x0, y1, z1);
            c2 = d(x0, y1, z0) - c0;
            c3 = d(x0, y1, z1) - d(x0, y1, z0);
        } else {  // rz >= ry >= rx
            c1 = d(x1, y1, z1) - d(x0, y1, z1);
            c2 = d(x0, y1, z1) - d(x0, y0, z1);
            c3 = d(x0, y0, z1) - c0;
        }
        out[o] = c0 + c1 * rx + c2 * ry + c3 * rz;
    }
}

void Lut16Evaluator::Trilinear(const double* position, std::size_t base, double* out) const {
    const Cell cx = Locate(position[0], table_.grid);
    const Cell cy = Locate(position[1], table_.grid);
    const Cell cz = Locate(position[2], table_.grid);
    const std::size_t x0 = cx.lower * stride_[0], x1 = x0 + cx.step * stride_[0];
    const std::size_t y0 = cy.lower * stride_[1], y1 = y0 + cy.step * stride_[1];
    const std::size_t z0 = cz.lower * stride_[2], z1 = z0 + cz.step * stride_[2];
    const uint16_t* lut = table_.clut.data() + base;
    auto lerp = [](double f, double a, double b) { return a + (b - a) * f; };

    for (int o = 0; o < table_.outputs; ++o) {
        auto d = [&](std::size_t x, std::size_t y, std::size_t z) { return double(lut[x + y + z + std::size_t(o)]); };
        const double x00 = lerp(cx.fraction, d(x0, y0, z0), d(x1, y0, z0));
        const double x01 = lerp(cx.fraction, d(x0, y0, z1), d(x1, y0, z1));
        const double x10 = lerp(cx.fraction, d(x0, y1, z0), d(x1, y1, z0));
        const double x11 = lerp(cx.fraction, d(x0, y1, z1), d(x1, y1, z1));
        out[o] = lerp(cz.fraction, lerp(cy.fraction, x00, x10), lerp(cy.fraction, x01, x11));
    }
}

// The colour table over the last `inputs` inputs, from position on, in the
// slice that starts at base; out gets raw 16-bit values.
void Lut16Evaluator::Clut(const double* position, int inputs, std::size_t base, double* out) const {
    const int outputs = table_.outputs;
    if (inputs == 3) {
        if (interpolation_ == Interpolation::Trilinear) {
            Trilinear(position, base, out);
        } else {
            Tetrahedral(position, base, out);
        }
        return;
    }
    // One input, or the first of several: linear between the two slices
    // either side of it (for two inputs those slices are lines).
    const std::size_t stride = stride_[std::size_t(table_.inputs - inputs)];
    const Cell c = Locate(position[0], table_.grid);
    const std::size_t lower = base + c.lower * stride;
    const std::size_t upper = lower + c.step * stride;
    std::array<double, kMaxLut16Channels> a{}, b{};
    if (inputs == 1) {
        for (int o = 0; o < outputs; ++o) {
            a[std::size_t(o)] = table_.clut[lower + std::size_t(o)];
            b[std::size_t(o)] = table_.clut[upper + std::size_t(o)];
        }
    } else {
        Clut(position + 1, inputs - 1, lower, a.data());
        Clut(position + 1, inputs - 1, upper, b.data());
    }
    for (int o = 0; o < outputs; ++o) {
        out[o] = a[std::size_t(o)] + (b[std::size_t(o)] - a[std::size_t(o)]) * c.fraction;
    }
}

void Lut16Evaluator::Evaluate(std::span<const double> in, std::span<double> out) const {
    if (in.size() != std::size_t(table_.inputs))
        throw std::invalid_argument("the link takes " + std::to_string(table_.inputs) + " input values, not " +
                                    std::to_string(in.size()));
    if (out.size() != std::size_t(table_.outputs))
        throw std::invalid_argument("the link gives " + std::to_string(table_.outputs) + " output values, not " +
                                    std::to_string(out.size()));

    std::array<double, kMaxLut16Channels> v{};
    for (std::size_t k = 0; k < in.size(); ++k) v[k] = Clip(in[k]);
    if (useMatrix_) {
        // What the matrix gives outside 0..1 cannot be encoded for the curves.
        const std::array<double, 3> x{v[0], v[1], v[2]};
        for (std::size_t r = 0; r < 3; ++r) {
            v[r] = Clip(matrix_[3 * r] * x[0] + matrix_[3 * r + 1] * x[1] + matrix_[3 * r + 2] * x[2]);
        }
    }
    for (int k = 0; k < table_.inputs; ++k) {
        v[std::size_t(k)] = Rounded16(Curve(table_.inputCurves, table_.inputEntries, k, Rounded16(v[std::size_t(k)])));
    }

    std::array<double, kMaxLut16Channels> raw{};
    Clut(v.data(), table_.inputs, 0, raw.data());
    for (int o = 0; o < table_.outputs; ++o) {
        out[std::size_t(o)] =
            Rounded16(Curve(table_.outputCurves, table_.outputEntries, o, Rounded16(raw[std::size_t(o)] / kMax16)));
    }
}

std::vector<double> Lut16Evaluator::Evaluate(std::span<const double> in) const {
    std::vector<double> out(std::size_t(table_.outputs));
    Evaluate(in, out);
    return out;
}

std::vector<Ramp> Ramps(const Lut16Evaluator& link, int steps) {
    steps = std::max(steps, 2);
    const int n = link.Inputs();
    std::vector<std::vector<int>> sets;
    std::vector<int> all;
    for (int k = 0; k < n; ++k) all.push_back(k);
    sets.push_back(all);
    // With one input the primary is the neutral ramp, with two the secondary.
    if (n > 1) {
        for (int k = 0; k < n; ++k) sets.push_back({k});
    }
    if (n > 2) {
        for (int a = 0; a < n; ++a) {
            for (int b = a + 1; b < n; ++b) sets.push_back({a, b});
        }
    }

    std::vector<Ramp> ramps;
    std::vector<double> in(std::size_t(n), 0.0);
    for (auto& channels : sets) {
        Ramp r;
        r.channels = std::move(channels);
        for (int s = 0; s < steps; ++s) {
            const double t = double(s) / double(steps - 1);
            std::fill(in.begin(), in.end(), 0.0);
            for (int k : r.channels) in[std::size_t(k)] = t;
            r.at.push_back(t);
            r.output.push_back(link.Evaluate(in));
        }
        ramps.push_back(std::move(r));
    }
    return ramps;
}

}  // namespace colour
