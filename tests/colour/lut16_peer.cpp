/*
 * Parses a device link's lut16 table from the profile bytes, runs the same bytes through Little
 * CMS, and finds where the evaluator departs furthest from it. Callers pass values in 0..1 of the
 * 16-bit encoding; LittleCmsOutputs asks ReadLinkTable for the colour spaces and channel counts,
 * picks a buffer format for each side, and converts on the way in with ToBuffer and on the way out
 * with FromBuffer. LargestDifference pairs results by position, so inputs and answers must stay in
 * the same order.
 */
#include "lut16_peer.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <stdexcept>

namespace colourtest {

namespace {

using testsupport::Bytes;

uint32_t BE32(const Bytes& b, std::size_t at) {
    if (at + 4 > b.size()) throw std::runtime_error("the file ends inside its tag table");
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
// Unlike BE32 this checks no range, so the caller must have done it: Values tests the whole run
// first, and ReadLinkTable tests tag + 52.
uint16_t BE16(const Bytes& b, std::size_t at) { return uint16_t(b[at] << 8 | b[at + 1]); }

// Moves at past what it read, so that successive calls walk through tables stored one after
// another.
std::vector<uint16_t> Values(const Bytes& b, std::size_t& at, std::size_t count) {
    if (at + 2 * count > b.size()) throw std::runtime_error("the lut16 runs past the end of the file");
    std::vector<uint16_t> v(count);
    for (std::size_t k = 0; k < count; ++k, at += 2) v[k] = BE16(b, at);
    return v;
}

// How Little CMS's double buffers carry a colour space, and the scale of
// each side.
enum class Scale { Unit, Percent, Lab };
struct Format {
    cmsUInt32Number type;
    Scale scale;
};
Format FormatFor(uint32_t space, int channels) {
    int pt = PT_ANY;  // raw 0..1 values for any space Little CMS does not rescale
    Scale scale = Scale::Unit;
    if (space == colour::Signature("RGB ")) pt = PT_RGB;
    if (space == colour::Signature("GRAY")) pt = PT_GRAY;
    if (space == colour::Signature("CMYK")) pt = PT_CMYK, scale = Scale::Percent;
    if (space == colour::kLabSpace) pt = PT_Lab, scale = Scale::Lab;
    // With the float flag set, a byte count of 0 means 8-byte doubles, since 8 does not fit the
    // format's size field.
    return {cmsUInt32Number(FLOAT_SH(1) | COLORSPACE_SH(pt) | CHANNELS_SH(channels) | BYTES_SH(0)), scale};
}

// Version 2 Lab stores L* 100 at 0xFF00 and a*, b* 0 at 0x8000; Little CMS's
// Lab doubles are plain L*a*b*.
constexpr double kV2 = 65280.0 / 65535.0;
// For Lab, a stored 0xFF00 is v = kV2 and becomes L* 100; 0x8000 in a* gives 32768 / 65280 * 255 -
// 128 = 0.
double ToBuffer(double v, int channel, Scale s) {
    switch (s) {
    case Scale::Percent: return v * 100.0;
    case Scale::Lab: return channel == 0 ? v / kV2 * 100.0 : v / kV2 * 255.0 - 128.0;
    case Scale::Unit: break;
    }
    return v;
}
// The inverse of ToBuffer; change both together, or the comparison measures the scaling instead of
// the table.
double FromBuffer(double v, int channel, Scale s) {
    switch (s) {
    case Scale::Percent: return v / 100.0;
    case Scale::Lab: return channel == 0 ? v / 100.0 * kV2 : (v + 128.0) / 255.0 * kV2;
    case Scale::Unit: break;
    }
    return v;
}

}  // namespace

colour::Lut16Table ReadLinkTable(const Bytes& b) {
    // The 128-byte header and the 4-byte tag count.
    if (b.size() < 132) throw std::runtime_error("not an ICC profile");
    std::size_t tag = 0;
    // Tag records are 12 bytes: signature, offset, size. A count that runs past the file ends in
    // BE32's exception.
    for (uint32_t k = 0; k < BE32(b, 128); ++k) {
        if (BE32(b, 132 + 12 * std::size_t(k)) == colour::Signature("A2B0")) tag = BE32(b, 136 + 12 * std::size_t(k));
    }
    // Offset 0 would be the header itself, so it can mark a tag that was not found. The lut16's
    // fixed part, up to its first curve, takes 52 bytes.
    if (tag == 0 || tag + 52 > b.size() || BE32(b, tag) != colour::Signature("mft2"))
        throw std::runtime_error("no lut16 A2B0 tag");

    colour::Lut16Table t;
    t.inputSpace = BE32(b, 16);
    t.outputSpace = BE32(b, 20);
    t.inputs = b[tag + 8];
    t.outputs = b[tag + 9];
    t.grid = b[tag + 10];
    // Kept as signed 16.16 fixed point, where 65536 is 1.0; the cast keeps negative coefficients
    // negative.
    for (std::size_t k = 0; k < 9; ++k) t.matrix[k] = int32_t(BE32(b, tag + 12 + 4 * k));
    t.inputEntries = BE16(b, tag + 48);
    t.outputEntries = BE16(b, tag + 50);
    std::size_t at = tag + 52;
    t.inputCurves = Values(b, at, std::size_t(t.inputs) * std::size_t(t.inputEntries));
    // One value per output at each grid point: 3 inputs, 4 outputs and 5 points give 4 * 5 * 5 * 5
    // = 500.
    std::size_t clut = std::size_t(t.outputs);
    for (int k = 0; k < t.inputs; ++k) clut *= std::size_t(t.grid);
    t.clut = Values(b, at, clut);
    t.outputCurves = Values(b, at, std::size_t(t.outputs) * std::size_t(t.outputEntries));
    return t;
}

Vectors ReproducibleInputs(int channels, int grid, int count) {
    // The standard fixes this generator's sequence but not that of its distributions, so the
    // numbers are scaled by hand below.
    std::mt19937 random(20240521u);
    auto unit = [&] { return double(random()) / double(std::mt19937::max()); };
    // Needs a grid of at least 2; with 5 points it gives 0, 0.25, 0.5, 0.75 or 1.
    auto node = [&] { return double(random() % uint32_t(grid)) / double(grid - 1); };

    Vectors inputs;
    // The corners of the input cube.
    for (uint32_t corner = 0; corner < (1u << std::min(channels, 6)); ++corner) {
        // Bit k of corner sets channel k. Channels after the sixth stay at 0, which limits the
        // corners to 64.
        std::vector<double> v(std::size_t(channels), 0.0);
        for (int k = 0; k < std::min(channels, 6); ++k) v[std::size_t(k)] = (corner >> k) & 1u ? 1.0 : 0.0;
        inputs.push_back(v);
    }
    // Grid points, half of them nudged along one input: where the cell and
    // the tetrahedron change.
    for (int k = 0; k < count / 6; ++k) {
        std::vector<double> v(static_cast<std::size_t>(channels));
        for (double& x : v) x = node();
        if (k % 2 == 1) {
            double& x = v[random() % uint32_t(channels)];
            // At the edge of the range an outward nudge is clamped away and the grid point stays
            // as it was.
            x = std::clamp(x + (random() % 2 ? 1e-4 : -1e-4), 0.0, 1.0);
        }
        inputs.push_back(v);
    }
    while (int(inputs.size()) < count) {
        std::vector<double> v(static_cast<std::size_t>(channels));
        for (double& x : v) x = unit();
        inputs.push_back(v);
    }
    // Matters when count is smaller than the corners and grid points together: the loop above adds
    // nothing and the list is cut to size.
    inputs.resize(std::size_t(count));
    return inputs;
}

Vectors LittleCmsOutputs(const Bytes& icc, const Vectors& inputs) {
    const colour::Lut16Table t = ReadLinkTable(icc);
    const Format in = FormatFor(t.inputSpace, t.inputs);
    const Format out = FormatFor(t.outputSpace, t.outputs);

    std::unique_ptr<void, decltype(&cmsCloseProfile)> profile(
        cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size())), &cmsCloseProfile);
    if (!profile) throw std::runtime_error("Little CMS cannot open the link");
    // A 16-bit or optimised transform would resample the link; over double
    // buffers without optimisation Little CMS runs the lut16 itself.
    std::unique_ptr<void, decltype(&cmsDeleteTransform)> transform(
        cmsCreateTransform(profile.get(), in.type, nullptr, out.type, INTENT_PERCEPTUAL,
                           cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE),
        &cmsDeleteTransform);
    if (!transform) throw std::runtime_error("Little CMS cannot make a transform of the link");

    // Pixels lie one after another with their channels together; cmsDoTransform counts pixels, not
    // doubles.
    std::vector<double> buffer(inputs.size() * std::size_t(t.inputs));
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        for (int k = 0; k < t.inputs; ++k)
            buffer[i * std::size_t(t.inputs) + std::size_t(k)] = ToBuffer(inputs[i][std::size_t(k)], k, in.scale);
    }
    std::vector<double> result(inputs.size() * std::size_t(t.outputs));
    cmsDoTransform(transform.get(), buffer.data(), result.data(), cmsUInt32Number(inputs.size()));

    Vectors outputs(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        for (int k = 0; k < t.outputs; ++k)
            outputs[i].push_back(FromBuffer(result[i * std::size_t(t.outputs) + std::size_t(k)], k, out.scale));
    }
    return outputs;
}

Difference LargestDifference(const colour::Lut16Evaluator& ours, const Vectors& inputs, const Vectors& theirs) {
    Difference d;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const std::vector<double> mine = ours.Evaluate(inputs[i]);
        for (std::size_t k = 0; k < mine.size(); ++k) {
            const double diff = std::fabs(mine[k] - theirs[i][k]);
            // Only a strictly larger difference replaces the last, so the first of equal ones is
            // reported.
            if (diff > d.largest) d = {diff, i, int(k)};
        }
    }
    return d;
}

}  // namespace colourtest
