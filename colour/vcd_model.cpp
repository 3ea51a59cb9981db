/*
 * Reads a VCD's PostScript text into tables, runs colours through them, and measures how far the
 * results lie from the device link's. ParseVcd fills a VcdTables, FromTables puts its colour table
 * into a Little CMS pipeline, and Evaluate goes through input curve, table and output curve.
 * CompareWithVcd sends the same inputs through link and VCD, first on a grid and then at random,
 * and OutputDistance turns each pair of results into one number.
 */
#include "colour/vcd_model.h"

#include <lcms2.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <random>
#include <stdexcept>

namespace colour {

namespace {

// A reader over the VCD text: each step finds a fixed text, or a number.
class Text {
public:
    // Only a view is kept, so the text must outlive the reader.
    explicit Text(std::string_view text) : text_(text) {}
    // Moves past the next occurrence of what.
    bool Find(std::string_view what) {
        // The search starts at the current place and a miss leaves it there. The reader goes
        // forwards only, so items must be asked for in the order of the text.
        const std::size_t at = text_.find(what, at_);
        if (at == std::string_view::npos) return false;
        at_ = at + what.size();
        return true;
    }
    // Only space, carriage return and line feed count as blank; a tab makes the next Number or
    // Take fail.
    void SkipBlanks() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\r' || text_[at_] == '\n')) ++at_;
    }
    // Reads a whole number, with a minus sign if there is one, and stops at the first other
    // character. On failure only the blanks have been passed, so the caller can try something else
    // there.
    bool Number(int* value) {
        SkipBlanks();
        const auto [end, error] = std::from_chars(text_.data() + at_, text_.data() + text_.size(), *value);
        if (error != std::errc()) return false;
        at_ = std::size_t(end - text_.data());
        return true;
    }
    bool Take(char c) {
        SkipBlanks();
        if (at_ >= text_.size() || text_[at_] != c) return false;
        ++at_;
        return true;
    }
    // The word up to the next blank or line end.
    std::string Word() {
        const std::size_t from = at_;
        while (at_ < text_.size() && text_[at_] != ' ' && text_[at_] != '\r' && text_[at_] != '\n') ++at_;
        return std::string(text_.substr(from, at_ - from));
    }
    // Hexadecimal digit pairs up to '>', blanks and line ends passed over.
    bool HexString(std::vector<uint8_t>* out) {
        if (!Take('<')) return false;
        // -1 means that no first digit is waiting for its partner.
        int high = -1;
        for (; at_ < text_.size(); ++at_) {
            const char c = text_[at_];
            if (c == '>') {
                ++at_;
                // A digit still waiting means an odd count, which is refused.
                return high < 0;
            }
            if (c == '\r' || c == '\n' || c == ' ') continue;
            const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (digit < 0) return false;
            if (high < 0) {
                high = digit;
            } else {
                // The digits 4 and F give 79. Bytes are added to what out already holds, which
                // lets ParseVcd join its strings by calling again.
                out->push_back(uint8_t(high << 4 | digit));
                high = -1;
            }
        }
        // The text ended before the closing '>'.
        return false;
    }

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

// The blank and bracket after the name are part of the search, so "/e1 [" does not stop at "/e10
// [".
bool Curve(Text& t, const std::string& name, std::array<int, 256>* curve) {
    if (!t.Find("/" + name + " [")) return false;
    for (int& v : *curve) {
        if (!t.Number(&v) || v < 0 || v > 1000) return false;
    }
    return t.Take(']');
}

// A VCD procedure: entry round(255 v) of the array, in thousandths.
// PostScript's round takes halves up.
double Lookup(const std::array<int, 256>& curve, double v) {
    // An input of 0.5 gives floor(127.5 + 0.5) = 128. The nearest entry is taken, with no
    // interpolation between entries.
    const double x = std::floor(255.0 * std::clamp(v, 0.0, 1.0) + 0.5);
    // Curve admits 0 to 1000, so the result lies in 0..1: an entry of 502 gives 0.502.
    return curve[std::size_t(std::clamp(x, 0.0, 255.0))] * 0.001;
}

// An empty worstAt marks that nothing was measured yet, so the first point is recorded even at
// distance 0. The sum stays with the caller, who divides it by points at the end.
void Measure(Difference* d, double distance, std::span<const double> at, double* sum) {
    *sum += distance;
    ++d->points;
    if (d->worstAt.empty() || distance > d->largest) {
        d->largest = distance;
        d->worstAt.assign(at.begin(), at.end());
    }
}

}  // namespace

// On failure why is set and *tables is left as it was, since everything is gathered in a local and
// moved out last.
bool ParseVcd(std::string_view text, VcdTables* tables, std::string* why) {
    auto fail = [&](const std::string& what) {
        *why = "not a VCD as the library writes it: " + what;
        return false;
    };
    VcdTables t;
    Text reader(text);
    // The sizes come last in the text; read them first from a second reader.
    {
        Text sizes(text);
        // One reader finds the width and then the grid sizes, so the width has to come first in
        // the text.
        if (!sizes.Find("/PrimaryInterpolationTableWidth") || !sizes.Number(&t.outputs))
            return fail("no /PrimaryInterpolationTableWidth");
        if (!sizes.Find("/PrimaryInterpolationTableSize [")) return fail("no /PrimaryInterpolationTableSize");
        // Number fails at the closing bracket, which ends the loop, and the count of numbers is
        // the count of inputs: "9 9 9 9 ]" gives 4 inputs of 9 points.
        for (int g; sizes.Number(&g);) {
            if (t.inputs > 0 && g != t.grid) return fail("grid sizes that differ by input");
            t.grid = g;
            ++t.inputs;
        }
        Text model(text);
        if (!model.Find("/SourceColorModel /")) return fail("no /SourceColorModel");
        t.colourModel = model.Word();
    }
    // Checked before anything is sized by these numbers. At most 15 channels also fit the
    // cmsMAXCHANNELS arrays of Evaluate.
    if (t.inputs < 1 || t.inputs > 15 || t.outputs < 1 || t.outputs > 15 || t.grid < 2 || t.grid > 255)
        return fail(std::to_string(t.inputs) + " inputs of " + std::to_string(t.grid) + " points and " +
                    std::to_string(t.outputs) + " outputs");
    t.encode.resize(std::size_t(t.inputs));
    t.decode.resize(std::size_t(t.outputs));
    // The main reader passes e1, e2 and so on, then the d curves, then the table, so the text must
    // hold them in that order.
    for (int k = 0; k < t.inputs; ++k) {
        if (!Curve(reader, "e" + std::to_string(k + 1), &t.encode[std::size_t(k)]))
            return fail("input curve " + std::to_string(k + 1) + " is not 256 numbers from 0 to 1000");
    }
    for (int k = 0; k < t.outputs; ++k) {
        if (!Curve(reader, "d" + std::to_string(k + 1), &t.decode[std::size_t(k)]))
            return fail("output curve " + std::to_string(k + 1) + " is not 256 numbers from 0 to 1000");
    }
    if (!reader.Find("/PrimaryInterpolationTable [")) return fail("no /PrimaryInterpolationTable");
    // 4 inputs of 9 points and 4 outputs need 4 * 9 * 9 * 9 * 9 = 26244 bytes.
    uint64_t expected = uint64_t(t.outputs);
    for (int k = 0; k < t.inputs; ++k) expected *= uint64_t(t.grid);
    if (expected > (uint64_t(1) << 31)) return fail("a table too large");
    // There is one string for each grid step of the first input. Joined in order they form one
    // table in which the first input varies slowest, the layout that Little CMS takes. Only the
    // total length is checked, not that of each string.
    for (int s = 0; s < t.grid; ++s) {
        if (!reader.HexString(&t.table)) return fail("table string " + std::to_string(s + 1) + " is not hexadecimal");
    }
    if (!reader.Take(']')) return fail("more table strings than grid points");
    if (t.table.size() != expected)
        return fail("the table holds " + std::to_string(t.table.size()) + " values, not " + std::to_string(expected));
    *tables = std::move(t);
    return true;
}

// The pipeline was allocated in the context, so it is freed first. Either may be null when
// FromTables gave up.
VcdModel::~VcdModel() {
    if (pipeline_ != nullptr) cmsPipelineFree(static_cast<cmsPipeline*>(pipeline_));
    if (context_ != nullptr) cmsDeleteContext(static_cast<cmsContext>(context_));
}

// The tables must be consistent as ParseVcd leaves them: Little CMS reads outputs times grid to
// the power of inputs words from the table, and its length is not checked here.
std::unique_ptr<VcdModel> VcdModel::FromTables(VcdTables tables, std::string* why) {
    std::unique_ptr<VcdModel> model(new VcdModel);
    model->tables_ = std::move(tables);
    // The argument has been moved from, so from here on the sizes are read through t.
    const VcdTables& t = model->tables_;
    cmsContext context = cmsCreateContext(nullptr, nullptr);
    model->context_ = context;
    std::vector<cmsUInt16Number> table(t.table.size());
    // A byte b of the string is b / 255, or b * 257 in 16 bits.
    for (std::size_t k = 0; k < table.size(); ++k) table[k] = cmsUInt16Number(t.table[k] * 257);
    // A null context or pipeline is carried along, so the single check below catches a failure at
    // any step.
    cmsPipeline* pipeline =
        context == nullptr ? nullptr : cmsPipelineAlloc(context, cmsUInt32Number(t.inputs), cmsUInt32Number(t.outputs));
    model->pipeline_ = pipeline;
    cmsStage* clut = pipeline == nullptr ? nullptr
                                         : cmsStageAllocCLut16bit(context, cmsUInt32Number(t.grid), cmsUInt32Number(t.inputs),
                                                                  cmsUInt32Number(t.outputs), table.data());
    // Once inserted, the stage belongs to the pipeline and is freed with it. The stage has its own
    // copy of the words, so the local table may go.
    if (clut == nullptr || !cmsPipelineInsertStage(pipeline, cmsAT_END, clut)) {
        *why = "Little CMS cannot hold the VCD's table";
        return nullptr;
    }
    return model;
}

// Both spans must have exactly the VCD's channel counts, or it throws before reading anything.
void VcdModel::Evaluate(std::span<const double> in, std::span<double> out) const {
    if (in.size() != std::size_t(tables_.inputs) || out.size() != std::size_t(tables_.outputs))
        throw std::invalid_argument("the VCD takes " + std::to_string(tables_.inputs) + " values and gives " +
                                    std::to_string(tables_.outputs));
    cmsFloat32Number from[cmsMAXCHANNELS] = {}, to[cmsMAXCHANNELS] = {};
    for (std::size_t k = 0; k < in.size(); ++k) from[k] = cmsFloat32Number(Lookup(tables_.encode[k], in[k]));
    // Between grid points Little CMS interpolates; the curves before and after it only pick
    // entries.
    cmsPipelineEvalFloat(from, to, static_cast<const cmsPipeline*>(pipeline_));
    for (std::size_t k = 0; k < out.size(); ++k) out[k] = Lookup(tables_.decode[k], double(to[k]));
}

// Allocates its result on each call; loops over many colours do better with the form above and one
// buffer.
std::vector<double> VcdModel::Evaluate(std::span<const double> in) const {
    std::vector<double> out(static_cast<std::size_t>(tables_.outputs));
    Evaluate(in, out);
    return out;
}

// Chooses the measure once. Lab and RGB are compared in dE2000, other spaces by their plain
// values, and unit_ names which it is.
OutputDistance::OutputDistance(uint32_t space) : space_(space) {
    if (space == kLabSpace) {
        unit_ = "dE2000";
    } else if (space == Signature("RGB ")) {
        unit_ = "dE2000";
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
        if (srgb != nullptr && lab != nullptr)
            toLab_ = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                        cmsFLAGS_NOCACHE);
        // The transform works without its profiles, so both are closed here whether or not it was
        // made.
        if (srgb != nullptr) cmsCloseProfile(srgb);
        if (lab != nullptr) cmsCloseProfile(lab);
        // Without a transform the RGB case falls back to plain differences, and the unit has to
        // say so.
        if (toLab_ == nullptr) unit_ = "output units";
    } else {
        unit_ = "output units";
    }
}

OutputDistance::~OutputDistance() {
    if (toLab_ != nullptr) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(toLab_));
}

double OutputDistance::operator()(std::span<const double> a, std::span<const double> b) const {
    if (space_ == kLabSpace && a.size() == 3 && b.size() == 3) {
        // Version 2 Lab: L* 100 at 0xFF00, a* and b* 0 at 0x8000.
        auto lab = [](std::span<const double> v) {
            // A v[0] equal to kV2PerV4 gives L* 100, and kV2PerV4 * 128 / 255 in the other two
            // gives 0.
            return cmsCIELab{v[0] / kV2PerV4 * 100.0, v[1] / kV2PerV4 * 255.0 - 128.0, v[2] / kV2PerV4 * 255.0 - 128.0};
        };
        const cmsCIELab x = lab(a), y = lab(b);
        return cmsCIE2000DeltaE(&x, &y, 1, 1, 1);
    }
    if (toLab_ != nullptr && a.size() == 3 && b.size() == 3) {
        cmsCIELab x, y;
        cmsDoTransform(static_cast<cmsHTRANSFORM>(toLab_), a.data(), &x, 1);
        cmsDoTransform(static_cast<cmsHTRANSFORM>(toLab_), b.data(), &y, 1);
        return cmsCIE2000DeltaE(&x, &y, 1, 1, 1);
    }
    // The largest gap in a single channel counts: (0.1, 0.5) against (0.2, 0.45) gives 0.1.
    // Channels that only one side has are left out.
    double largest = 0.0;
    for (std::size_t k = 0; k < a.size() && k < b.size(); ++k) largest = std::max(largest, std::fabs(a[k] - b[k]));
    return largest;
}

// The VCD must take as many inputs as the link, or its Evaluate throws on the first point.
VcdDifference CompareWithVcd(const LinkModel& link, const VcdModel& vcd, int gridPoints) {
    const OutputDistance distance(link.OutputSpace());
    VcdDifference result;
    result.unit = distance.unit();
    const int n = link.Inputs();
    std::vector<double> in(static_cast<std::size_t>(n)), a(static_cast<std::size_t>(link.Outputs())), b(static_cast<std::size_t>(vcd.Outputs()));
    // Link and VCD read the same in, which the loops below fill before each call; a and b are
    // reused for every point.
    auto one = [&](Difference* d, double* sum) {
        link.Evaluate(in, a);
        vcd.Evaluate(in, b);
        Measure(d, distance(a, b), in, sum);
    };

    double sum = 0.0;
    // At least two points, since g - 1 is a divisor below.
    const int g = std::max(gridPoints, 2);
    uint64_t nodes = 1;
    for (int k = 0; k < n && nodes <= (uint64_t(1) << 40); ++k) nodes *= uint64_t(g);
    // Thins a large grid to roughly 50000 points. 33 points on 4 inputs make 1185921 nodes, so the
    // step is 23 and 51562 are measured; 9 points make 6561, and all are.
    const uint64_t step = std::max<uint64_t>(1, nodes / 50000);
    for (uint64_t node = 0; node < nodes; node += step) {
        uint64_t rest = node;
        // The node number is read as digits in base g, the last input being the lowest. With g 9
        // and 3 inputs, node 100 has the digits 1, 2, 1 and gives 0.125, 0.25, 0.125.
        for (int k = n - 1; k >= 0; --k) {
            in[std::size_t(k)] = double(rest % uint64_t(g)) / double(g - 1);
            rest /= uint64_t(g);
        }
        one(&result.grid, &sum);
    }
    result.grid.mean = result.grid.points ? sum / double(result.grid.points) : 0.0;

    // Both passes add to the same sum, so it starts again for the random points.
    sum = 0.0;
    // The seed is fixed, so each run measures the same points and results can be compared.
    std::mt19937 random(4100u);
    for (int k = 0; k < 5000; ++k) {
        // Dividing by the generator's maximum lets both 0 and 1 occur. The standard fixes
        // mt19937's numbers, while those of its distributions may differ between libraries.
        for (double& x : in) x = double(random()) / double(std::mt19937::max());
        one(&result.random, &sum);
    }
    result.random.mean = sum / double(result.random.points);
    return result;
}

}  // namespace colour
