// The lut16 evaluator on synthetic tables from the ICC writer, against Little
// CMS running the same links: every input count it interpolates differently,
// a matrix, Lab on either side, tables without curves. The colour tables are
// hashed values, so that neighbouring points differ wildly and any other
// interpolation, axis order or stage order shows at once.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <limits>
#include <stdexcept>

#include "colour/lut16_eval.h"
#include "lut16_peer.h"
#include "support/icc_writer.h"

namespace {

using colour::Lut16Evaluator;
using colour::Lut16Table;
using testsupport::Bytes;
using testsupport::Lut16;

// In 0..1 units. Steep curves around hashed tables magnify Little CMS's
// 16-bit rounding beyond what a real link shows.
constexpr double kGoal = 0.0005;

struct SyntheticCase {
    const char* name;
    uint8_t inputs, outputs, grid;
    const char* inputSpace;
    const char* outputSpace;
    uint16_t inputEntries = 7;   // few entries, so that the curves bend between them
    uint16_t outputEntries = 5;
    std::array<double, 9> matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};

// Channel c's curve: a power curve whose exponent differs by channel, rising
// for inputs and falling for outputs.
std::vector<uint16_t> Curves(int channels, int entries, bool falling) {
    std::vector<uint16_t> v;
    for (int c = 0; c < channels; ++c) {
        for (int k = 0; k < entries; ++k) {
            const double x = double(k) / double(entries - 1);
            const double y = std::pow(x, 0.45 + 0.35 * c);
            v.push_back(uint16_t(std::lround(65535.0 * (falling ? 1.0 - y : y))));
        }
    }
    return v;
}

Bytes MakeLink(const SyntheticCase& c) {
    Lut16 lut = Lut16::Make(c.inputs, c.outputs, c.grid, c.inputEntries, c.outputEntries);
    lut.inputTables = Curves(c.inputs, c.inputEntries, false);
    lut.outputTables = Curves(c.outputs, c.outputEntries, true);
    Bytes table = lut.Build();
    for (std::size_t k = 0; k < 9; ++k) {  // the matrix, after type, reserved word and counts
        const uint32_t fixed = uint32_t(int32_t(std::lround(c.matrix[k] * 65536.0)));
        for (std::size_t b = 0; b < 4; ++b) table[12 + 4 * k + b] = uint8_t(fixed >> (24 - 8 * b));
    }
    testsupport::IccWriter w;
    w.Class("link").ColorSpace(c.inputSpace).Pcs(c.outputSpace).Desc(c.name).AddTag("A2B0", table);
    return w.Build();
}

class SyntheticLinks : public ::testing::TestWithParam<SyntheticCase> {};

TEST_P(SyntheticLinks, AgreeWithLittleCms) {
    const SyntheticCase& c = GetParam();
    const Bytes icc = MakeLink(c);
    const Lut16Evaluator ours(colourtest::ReadLinkTable(icc));
    const auto inputs = colourtest::ReproducibleInputs(c.inputs, c.grid, 1000);
    const auto theirs = colourtest::LittleCmsOutputs(icc, inputs);
    const auto d = colourtest::LargestDifference(ours, inputs, theirs);

    std::cout << "largest difference from Little CMS, " << c.name << ": " << d.largest << "\n";
    RecordProperty("largest_difference", std::to_string(d.largest));
    EXPECT_LE(d.largest, kGoal) << "input " << d.at << ", output channel " << d.channel;
}

const SyntheticCase kSynthetic[] = {
    {"gray_1_input", 1, 3, 9, "GRAY", "RGB "},
    {"2_inputs", 2, 3, 7, "2CLR", "RGB "},
    {"rgb_tetrahedral", 3, 4, 5, "RGB ", "CMYK"},
    {"rgb_matrix", 3, 4, 5, "RGB ", "CMYK", 7, 5, {0.8, 0.3, -0.1, 0.1, 0.7, 0.4, -0.2, 0.5, 0.9}},
    {"lab_output_trilinear", 3, 3, 5, "RGB ", "Lab "},
    {"lab_output_matrix", 3, 3, 6, "RGB ", "Lab ", 7, 5, {1.1, 0, 0, 0, 0.6, 0.2, 0, -0.3, 1}},
    {"lab_input", 3, 4, 5, "Lab ", "CMYK"},
    {"cmyk_4_inputs", 4, 3, 5, "CMYK", "RGB "},
    // A matrix in a 4-input table is not applied.
    {"cmyk_matrix_ignored", 4, 4, 4, "CMYK", "CMYK", 7, 5, {0.5, 0.5, 0, 0, 0.5, 0.5, 0.5, 0, 0.5}},
    {"5_inputs", 5, 4, 4, "5CLR", "CMYK"},
    {"6_inputs", 6, 3, 3, "6CLR", "RGB "},
    {"no_curves", 3, 4, 5, "RGB ", "CMYK", 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Lut16Eval, SyntheticLinks, ::testing::ValuesIn(kSynthetic),
                         [](const auto& test) { return std::string(test.param.name); });

// A consistent small table for the checks that need no peer.
Lut16Table SmallTable(int inputs, int outputs, int grid) {
    const Lut16 lut = Lut16::Make(uint8_t(inputs), uint8_t(outputs), uint8_t(grid), 2, 2);
    Lut16Table t;
    t.inputs = inputs;
    t.outputs = outputs;
    t.grid = grid;
    t.inputEntries = 2;
    t.outputEntries = 2;
    t.inputCurves = lut.inputTables;
    t.clut = lut.clut;
    t.outputCurves = lut.outputTables;
    t.inputSpace = colour::Signature("CMYK");
    t.outputSpace = colour::Signature("CMYK");
    return t;
}

TEST(Lut16Eval, RefusesInconsistentTables) {
    struct Bad {
        const char* what;
        void (*spoil)(Lut16Table&);
        const char* message;
    };
    const Bad cases[] = {
        {"no inputs", [](Lut16Table& t) { t.inputs = 0; }, "0 input channels"},
        {"16 outputs", [](Lut16Table& t) { t.outputs = 16; }, "16 output channels"},
        {"one grid point", [](Lut16Table& t) { t.grid = 1; }, "1 grid points"},
        {"one curve entry", [](Lut16Table& t) { t.inputEntries = 1; }, "input curves have 1 entries"},
        {"4097 curve entries", [](Lut16Table& t) { t.outputEntries = 4097; }, "output curves have 4097 entries"},
        {"short input curves", [](Lut16Table& t) { t.inputCurves.pop_back(); }, "input curves hold 7 values, not 8"},
        {"long output curves", [](Lut16Table& t) { t.outputCurves.push_back(0); }, "output curves hold 9 values"},
        {"short colour table", [](Lut16Table& t) { t.clut.pop_back(); }, "colour table holds 323 values"},
        // 255^15 x 15 values overflow 64 bits: the size must still be refused.
        {"huge counts", [](Lut16Table& t) {
             t.grid = 255, t.inputs = 15, t.outputs = 15;
             t.inputCurves.resize(30), t.outputCurves.resize(30);
         },
         "colour table"},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.what);
        Lut16Table t = SmallTable(4, 4, 3);
        ASSERT_EQ(Lut16Evaluator::Check(t), "");
        c.spoil(t);
        EXPECT_NE(Lut16Evaluator::Check(t).find(c.message), std::string::npos) << Lut16Evaluator::Check(t);
        EXPECT_THROW(Lut16Evaluator{t}, std::invalid_argument);
    }
}

TEST(Lut16Eval, ChecksTheVectorSizesAndClipsInputs) {
    const Lut16Evaluator link(SmallTable(3, 4, 5));
    std::vector<double> out(4);
    EXPECT_THROW(link.Evaluate(std::vector<double>{0.5, 0.5}, out), std::invalid_argument);
    std::vector<double> shortOut(3);
    EXPECT_THROW(link.Evaluate(std::vector<double>{0.5, 0.5, 0.5}, shortOut), std::invalid_argument);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(link.Evaluate(std::vector<double>{-0.5, nan, 2.0}), link.Evaluate(std::vector<double>{0.0, 0.0, 1.0}));
}

TEST(Lut16Eval, ReadsGridPointsExactly) {
    // Linear curves both ways: at a grid point the output is that point's
    // stored value, whichever interpolation the table gets. (With 4 points
    // every grid point is a 16-bit code: 0, 21845, 43690 and 65535.)
    Lut16Table t = SmallTable(4, 2, 4);
    t.outputCurves = {0, 65535, 0, 65535};
    const Lut16Evaluator link(t);
    const std::vector<double> at = {1.0 / 3.0, 1.0, 0.0, 2.0 / 3.0};  // points 1, 3, 0, 2
    const std::size_t index = (((1 * 4 + 3) * 4 + 0) * 4 + 2) * 2;
    const auto out = link.Evaluate(at);
    EXPECT_DOUBLE_EQ(out[0], t.clut[index] / 65535.0);
    EXPECT_DOUBLE_EQ(out[1], t.clut[index + 1] / 65535.0);
}

TEST(Lut16Eval, RampsRunFromZeroToTheirCorner) {
    const Lut16Evaluator link(SmallTable(4, 4, 5));
    const auto ramps = colour::Ramps(link, 11);
    ASSERT_EQ(ramps.size(), 1u + 4u + 6u);  // neutral, primaries, secondaries
    EXPECT_EQ(ramps[0].channels, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(ramps[2].channels, (std::vector<int>{1}));
    EXPECT_EQ(ramps[10].channels, (std::vector<int>{2, 3}));
    for (const auto& r : ramps) {
        ASSERT_EQ(r.at.size(), 11u);
        ASSERT_EQ(r.output.size(), 11u);
        EXPECT_EQ(r.output.front(), link.Evaluate(std::vector<double>{0, 0, 0, 0}));
        std::vector<double> corner(4, 0.0);
        for (int k : r.channels) corner[std::size_t(k)] = 1.0;
        EXPECT_EQ(r.output.back(), link.Evaluate(corner));
        EXPECT_DOUBLE_EQ(r.at[3], 0.3);
    }
    // One input has its neutral ramp only; two have no secondary beside it.
    EXPECT_EQ(colour::Ramps(Lut16Evaluator(SmallTable(1, 3, 5)), 2).size(), 1u);
    EXPECT_EQ(colour::Ramps(Lut16Evaluator(SmallTable(2, 3, 5)), 2).size(), 3u);
}

}  // namespace
