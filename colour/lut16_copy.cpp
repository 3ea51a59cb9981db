#include "colour/lut16_copy.h"

#include "common/check_words.h"
#include "icc/icc_reader.h"

#include <lcms2.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace colour {

namespace {

// The largest colour table a copy samples. Real links stay well inside (17
// points on four inputs, 33 or 65 on three; 129 on three is 2.1 million
// points, 17 MB); a link that claims 255 points on three inputs would take
// 16.6 million evaluations (8 s) and 133 MB, and its VCD would be larger
// than any printer's memory.
constexpr uint64_t kLargestTableBytes = uint64_t(32) << 20;
constexpr uint64_t kLargestTablePoints = uint64_t(1) << 22;
constexpr std::size_t kCurveEntries = 4096;     // the most a lut16 curve holds

// Whether the reader found no lut16 where the 'A2B0' tag points (and not
// that the file could not be read).
class NotFound final : public icc::LinkEvents {
public:
    void SeekFailed(uint32_t) override {}
    void ReadFailed(uint32_t, uint32_t) override {}
    void Lut16NotFound() override { lut16NotFound = true; }
    void BadColorModel() override {}
    void BadLut16() override {}
    bool lut16NotFound = false;
};

// Owners of Little CMS's handles.
struct Context {
    cmsContext id = cmsCreateContext(nullptr, nullptr);
    ~Context() {
        if (id != nullptr) cmsDeleteContext(id);
    }
};
struct Profile {
    cmsHPROFILE h;
    ~Profile() {
        if (h != nullptr) cmsCloseProfile(h);
    }
};
struct Pipeline {
    cmsPipeline* p;
    ~Pipeline() {
        if (p != nullptr) cmsPipelineFree(p);
    }
};
struct Mlu {
    cmsMLU* m;
    ~Mlu() {
        if (m != nullptr) cmsMLUfree(m);
    }
};

uint64_t Power(uint64_t base, int exponent) {
    uint64_t r = 1;
    for (int k = 0; k < exponent && r <= kLargestTableBytes; ++k) r *= base;  // stops once past any cap
    return r;
}

}  // namespace

bool NeedsLut16Copy(std::span<const unsigned char> bytes) {
    icc::MemorySource source(bytes.data(), bytes.size());
    return NeedsLut16Copy(source);
}

bool NeedsLut16Copy(icc::Source& source) {
    // The libraries' own reader decides: a device link whose header the
    // catalogue takes, and whose lut16 their reader does not find.
    const icc::HeaderSearch search = icc::FindHeader(source);
    if (!search.accepted() || search.last().header.deviceClass != ostrel::kIccLink) return false;
    NotFound events;
    icc::LinkReader reader(source, events);
    return !reader.Locate(search.last().position) && events.lut16NotFound;
}

int CopyGridPoints(const LinkModel& link) {
    if (link.GridPoints() > 0) return std::clamp(link.GridPoints(), 2, 255);
    return link.Inputs() <= 3 ? 33 : link.Inputs() == 4 ? 17 : 9;
}

bool MakeLut16Copy(const LinkModel& link, int gridPoints, const std::string& description, Lut16Copy* copy,
                   std::string* why) {
    const int g = gridPoints > 0 ? gridPoints : CopyGridPoints(link);
    if (g < 2 || g > 255) {
        *why = "a lut16 table holds 2 to 255 grid points, not " + std::to_string(g);
        return false;
    }
    const int n = link.Inputs(), o = link.Outputs();
    const uint64_t nodes = Power(uint64_t(g), n);
    if (nodes > kLargestTablePoints || nodes * uint64_t(o) * 2 > kLargestTableBytes) {
        *why = "a table of " + std::to_string(g) + " points on each of " + std::to_string(n) + " inputs has " +
               (nodes > kLargestTableBytes ? "more than " + std::to_string(kLargestTableBytes) : std::to_string(nodes)) +
               " points; a copy samples at most " + std::to_string(kLargestTablePoints) + " points and " +
               std::to_string(kLargestTableBytes >> 20) + " MB";
        return false;
    }

    // The copy takes over the link's first and last curves as its input and
    // output curves, and samples what lies between them (for linkicc's
    // links, the colour table alone, at its own points). Its Lab is version 2
    // Lab, where the link's is version 4 Lab (256/257 of it): its curves
    // carry the one into the other.
    const bool labInput = link.InputSpace() == kLabSpace, labOutput = link.OutputSpace() == kLabSpace;
    const CurveSamples first = link.InputCurves(int(kCurveEntries)), last = link.OutputCurves(int(kCurveEntries));
    const bool inputCurves = labInput || !first.samples.empty(), outputCurves = labOutput || !last.samples.empty();
    auto curveValue = [](const CurveSamples& curves, int channel, double x) {
        if (curves.samples.empty()) return x;
        const std::vector<double>& y = curves.samples[std::size_t(channel)];
        const double at = std::clamp(x, 0.0, 1.0) * double(y.size() - 1);
        const std::size_t lower = std::min(std::size_t(at), y.size() - 1), upper = std::min(lower + 1, y.size() - 1);
        return y[lower] + (y[upper] - y[lower]) * (at - double(lower));
    };
    auto encoded = [](double v) { return cmsUInt16Number(std::lround(std::clamp(v, 0.0, 1.0) * 65535.0)); };

    // The samples, the first input varying slowest as in the file.
    std::vector<cmsUInt16Number> table(std::size_t(nodes) * std::size_t(o));
    std::vector<double> in(static_cast<std::size_t>(n)), out(static_cast<std::size_t>(o));
    for (uint64_t node = 0; node < nodes; ++node) {
        uint64_t rest = node;
        for (int k = n - 1; k >= 0; --k) {
            in[std::size_t(k)] = double(rest % uint64_t(g)) / double(g - 1);
            rest /= uint64_t(g);
        }
        link.EvaluateBetweenCurves(in, out);
        for (int c = 0; c < o; ++c) table[std::size_t(node) * std::size_t(o) + std::size_t(c)] = encoded(out[std::size_t(c)]);
    }

    const Context context;
    const Profile profile{cmsCreateProfilePlaceholder(context.id)};
    const Pipeline pipeline{cmsPipelineAlloc(context.id, cmsUInt32Number(n), cmsUInt32Number(o))};
    const Mlu text{cmsMLUalloc(context.id, 1)};
    if (context.id == nullptr || profile.h == nullptr || pipeline.p == nullptr || text.m == nullptr) {
        *why = "Little CMS cannot make the copy";
        return false;
    }
    // Version 2: Little CMS writes the A2B0 transform as a lut16 table and
    // the description as a 'desc' text.
    cmsSetProfileVersion(profile.h, 2.4);
    cmsSetDeviceClass(profile.h, cmsSigLinkClass);
    cmsSetColorSpace(profile.h, cmsColorSpaceSignature(link.InputSpace()));
    cmsSetPCS(profile.h, cmsColorSpaceSignature(link.OutputSpace()));
    cmsSetHeaderRenderingIntent(profile.h, INTENT_PERCEPTUAL);
    // count curves of kCurveEntries entries, entry e of channel k at f(k, x).
    auto curveStage = [&](int count, auto f) -> cmsStage* {
        std::vector<cmsToneCurve*> curves;
        std::vector<cmsUInt16Number> values(kCurveEntries);
        for (int k = 0; k < count; ++k) {
            for (std::size_t e = 0; e < kCurveEntries; ++e) values[e] = encoded(f(k, double(e) / double(kCurveEntries - 1)));
            curves.push_back(cmsBuildTabulatedToneCurve16(context.id, cmsUInt32Number(kCurveEntries), values.data()));
        }
        const bool built = std::find(curves.begin(), curves.end(), nullptr) == curves.end();
        cmsStage* stage = built ? cmsStageAllocToneCurves(context.id, cmsUInt32Number(count), curves.data()) : nullptr;
        for (cmsToneCurve* c : curves) {
            if (c != nullptr) cmsFreeToneCurve(c);
        }
        return stage;
    };
    auto insert = [&](cmsStage* stage) {
        if (stage == nullptr) return false;
        if (cmsPipelineInsertStage(pipeline.p, cmsAT_END, stage)) return true;
        cmsStageFree(stage);
        return false;
    };
    if (inputCurves && !insert(curveStage(n, [&](int k, double x) {
            return curveValue(first, k, labInput ? std::min(1.0, x / kV2PerV4) : x);
        }))) {
        *why = "Little CMS cannot make the copy's curves";
        return false;
    }
    cmsStage* clut = cmsStageAllocCLut16bit(context.id, cmsUInt32Number(g), cmsUInt32Number(n), cmsUInt32Number(o),
                                            table.data());
    cmsUInt32Number size = 0;
    if (!insert(clut) ||
        (outputCurves && !insert(curveStage(o, [&](int k, double y) {
             return curveValue(last, k, y) * (labOutput ? kV2PerV4 : 1.0);
         }))) ||
        !cmsMLUsetASCII(text.m, cmsNoLanguage, cmsNoCountry, description.c_str()) ||
        !cmsWriteTag(profile.h, cmsSigProfileDescriptionTag, text.m) ||
        !cmsWriteTag(profile.h, cmsSigAToB0Tag, pipeline.p) || !cmsSaveProfileToMem(profile.h, nullptr, &size)) {
        *why = "Little CMS cannot write the copy";
        return false;
    }
    copy->icc.assign(size, 0);
    if (!cmsSaveProfileToMem(profile.h, copy->icc.data(), &size)) {
        *why = "Little CMS cannot write the copy";
        return false;
    }
    copy->icc.resize(size);
    // Little CMS dates the header when it makes the profile. The copy takes
    // the original's date instead (zero where it has none), so that the same
    // link always makes the same bytes, whoever makes it and when. A version 2
    // header carries no profile ID that the date would enter.
    const DateTime when = link.Facts().created.value_or(DateTime{});
    const uint16_t date[6] = {when.year, when.month, when.day, when.hour, when.minute, when.second};
    constexpr std::size_t kDateAt = 24;  // the header's dateTimeNumber: six big-endian 16-bit fields
    if (copy->icc.size() >= kDateAt + 12) {
        for (std::size_t i = 0; i < 6; ++i) {
            copy->icc[kDateAt + 2 * i] = static_cast<unsigned char>((date[i] >> 8) & 0xFF);
            copy->icc[kDateAt + 2 * i + 1] = static_cast<unsigned char>(date[i] & 0xFF);
        }
    }
    copy->gridPoints = g;
    return true;
}

CopyAccuracy MeasureCopy(const LinkModel& original, const LinkModel& copy, int gridPoints) {
    CopyAccuracy a;
    const int n = original.Inputs();
    double sum = 0.0;
    std::vector<double> in(static_cast<std::size_t>(n));
    auto measure = [&] {
        const std::vector<double> x = original.Evaluate(in), y = copy.Evaluate(in);
        for (std::size_t c = 0; c < x.size(); ++c) {
            const double d = std::fabs(x[c] - y[c]);
            sum += d;
            if (d > a.largest) {
                a.largest = d;
                a.worstAt = in;
            }
        }
        ++a.points;
    };
    // The cell centres: of every cell up to 20,000 cells, else of cells
    // spread evenly through the grid.
    const int cells = std::max(gridPoints - 1, 1);
    const uint64_t total = Power(uint64_t(cells), n);
    const uint64_t step = std::max<uint64_t>(1, total / 20000);
    for (uint64_t cell = 0; cell < total; cell += step) {
        uint64_t rest = cell;
        for (int k = n - 1; k >= 0; --k) {
            in[std::size_t(k)] = (double(rest % uint64_t(cells)) + 0.5) / double(cells);
            rest /= uint64_t(cells);
        }
        measure();
    }
    std::mt19937 random(20241217u);
    for (int k = 0; k < 2000; ++k) {
        for (double& x : in) x = double(random()) / double(std::mt19937::max());
        measure();
    }
    a.mean = sum / double(a.points * uint64_t(original.Outputs()));
    return a;
}

}  // namespace colour
