/*
 * Opens a device link from memory with Little CMS and reports its header facts, samples its outer
 * curves and evaluates it, either whole or only between those curves. FromIcc prepares all the
 * handles that the const methods use, so a caller gets either a complete model or null with a
 * reason. The whole transform works in lut16 units and rescales Lab on the way in and out, while
 * the middle stages take and give Little CMS's own values. Ramps needs only a function from inputs
 * to outputs, so it can draw other transforms as well as a link.
 */
#include "colour/link_model.h"

#include <lcms2.h>
#include <lcms2_plugin.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace colour {

namespace {

// Little CMS's messages of one context, the last one kept.
void KeepMessage(cmsContext context, cmsUInt32Number, const char* text) {
    // The user data is the message string of one link's Handles, so links do not mix their errors.
    // A newer message replaces the older one.
    if (auto* kept = static_cast<std::string*>(cmsGetContextUserData(context)); kept != nullptr && text != nullptr)
        *kept = text;
}

// NaN fails the first comparison and so becomes 0; testing for v < 0 instead would let it through.
double Clip(double v) { return v >= 0.0 ? (v <= 1.0 ? v : 1.0) : 0.0; }

// Doubles of n channels, passed as they are: Little CMS then neither scales
// nor checks the colour space.
cmsUInt32Number DoubleFormat(int channels) {
    // A byte count of 0 is Little CMS's mark for 8-byte doubles, because the size field of its
    // format word has only three bits and cannot hold 8.
    return cmsUInt32Number(FLOAT_SH(1) | COLORSPACE_SH(PT_ANY) | CHANNELS_SH(channels) | BYTES_SH(0));
}

const cmsStage* FirstOrLast(const cmsPipeline* lut, bool last) {
    const cmsStage* stage = cmsPipelineGetPtrToFirstStage(lut);
    if (!last) return stage;
    // Stages are linked forwards only, so the last one is found by walking the list. An empty
    // pipeline gives null for either end.
    for (const cmsStage* s = stage; s != nullptr; s = cmsStageNext(s)) stage = s;
    return stage;
}

}  // namespace

// Owns everything opened for one link. It lives on the heap, so the address of message that the
// context holds stays the same for the model's whole life.
struct LinkModel::Handles {
    std::string message;  // the context's user data
    cmsContext context = nullptr;
    cmsHPROFILE profile = nullptr;
    cmsHTRANSFORM transform = nullptr;
    cmsPipeline* pipeline = nullptr;  // the A2B0 transform, as Little CMS reads the tag
    cmsPipeline* between = nullptr;   // its stages between the first and the last curves
    ~Handles() {
        // The context goes last because the other objects were made in it. The null tests let this
        // run after FromIcc has stopped halfway.
        if (between != nullptr) cmsPipelineFree(between);
        if (pipeline != nullptr) cmsPipelineFree(pipeline);
        if (transform != nullptr) cmsDeleteTransform(transform);
        if (profile != nullptr) cmsCloseProfile(profile);
        if (context != nullptr) cmsDeleteContext(context);
    }
};

// Defined here, where Handles is a complete type, because unique_ptr must see all of it to delete
// it.
LinkModel::~LinkModel() = default;

std::unique_ptr<LinkModel> LinkModel::FromIcc(std::span<const unsigned char> bytes, std::string* why) {
    // The constructor is private, so std::make_unique cannot call it.
    std::unique_ptr<LinkModel> link(new LinkModel);
    link->handles_ = std::make_unique<Handles>();
    Handles& h = *link->handles_;
    h.context = cmsCreateContext(nullptr, &h.message);
    if (h.context == nullptr) {
        *why = "Little CMS cannot start";
        return nullptr;
    }
    cmsSetLogErrorHandlerTHR(h.context, KeepMessage);
    // Adds Little CMS's last message, if there is one, to the reason. The return also destroys
    // link, and with it whatever Handles has opened so far.
    auto fail = [&](const std::string& what) {
        *why = what + (h.message.empty() ? "" : " (Little CMS: " + h.message + ")");
        return nullptr;
    };
    // Little CMS takes the size as 32 bits; without this test the cast below would silently
    // shorten a larger input.
    if (bytes.size() > UINT32_MAX) return fail("the file is too large for Little CMS");
    // Little CMS copies the block when it opens it for reading, so bytes need not outlive this
    // call.
    h.profile = cmsOpenProfileFromMemTHR(h.context, bytes.data(), cmsUInt32Number(bytes.size()));
    if (h.profile == nullptr) return fail("Little CMS cannot read it as an ICC profile");
    if (cmsGetDeviceClass(h.profile) != cmsSigLinkClass) return fail("it is not a device link");
    if (!cmsIsTag(h.profile, cmsSigAToB0Tag)) return fail("it has no 'A2B0' tag");

    unsigned char type[4] = {};
    // A tag's data begins with its type signature, most significant byte first. It is read raw
    // because the pipeline made from the tag no longer tells which table type it came from. The
    // bytes of 'mft2' give 0x6D667432, the value IsLut16 looks for.
    if (cmsReadRawTag(h.profile, cmsSigAToB0Tag, type, sizeof type) < sizeof type) return fail("its 'A2B0' tag cannot be read");
    link->tableType_ = uint32_t(type[0]) << 24 | uint32_t(type[1]) << 16 | uint32_t(type[2]) << 8 | type[3];
    link->version_ = cmsGetProfileVersion(h.profile);
    link->inputSpace_ = uint32_t(cmsGetColorSpace(h.profile));
    // In a device link the header's PCS field names the space of the output side.
    link->outputSpace_ = uint32_t(cmsGetPCS(h.profile));

    const auto* tag = static_cast<const cmsPipeline*>(cmsReadTag(h.profile, cmsSigAToB0Tag));
    if (tag == nullptr) return fail("Little CMS cannot read its 'A2B0' tag");
    // The pipeline from cmsReadTag belongs to the profile and must not be freed here, so the model
    // keeps a copy of its own.
    h.pipeline = cmsPipelineDup(tag);
    if (h.pipeline == nullptr) return fail("Little CMS cannot read its 'A2B0' tag");
    link->inputs_ = int(cmsPipelineInputChannels(h.pipeline));
    link->outputs_ = int(cmsPipelineOutputChannels(h.pipeline));
    // The evaluation methods use fixed arrays of cmsMAXCHANNELS values, and this check keeps the
    // link's channel counts within them.
    if (link->inputs_ < 1 || link->inputs_ > cmsMAXCHANNELS || link->outputs_ < 1 || link->outputs_ > cmsMAXCHANNELS)
        return fail("its 'A2B0' transform has " + std::to_string(link->inputs_) + " inputs and " +
                    std::to_string(link->outputs_) + " outputs");
    for (const cmsStage* s = cmsPipelineGetPtrToFirstStage(h.pipeline); s != nullptr; s = cmsStageNext(s)) {
        if (cmsStageType(s) != cmsSigCLutElemType) continue;
        const auto* clut = static_cast<const _cmsStageCLutData*>(cmsStageData(s));
        // Takes the largest grid among the inputs of the first colour table: 17, 33 and 33 points
        // give 33. Later tables are not looked at.
        for (cmsUInt32Number k = 0; k < clut->Params->nInputs; ++k)
            link->gridPoints_ = std::max(link->gridPoints_, int(clut->Params->nSamples[k]));
        break;
    }

    {
        const cmsStage* first = FirstOrLast(h.pipeline, false);
        const cmsStage* last = FirstOrLast(h.pipeline, true);
        const bool inCurves = first != nullptr && cmsStageType(first) == cmsSigCurveSetElemType;
        // A lone set of curves counts as the input curves only, which leaves nothing between.
        // Without last != first it would be taken for both ends.
        const bool outCurves = last != nullptr && last != first && cmsStageType(last) == cmsSigCurveSetElemType;
        const cmsStage* from = inCurves ? cmsStageNext(first) : first;
        const cmsUInt32Number channelsIn = inCurves ? cmsStageOutputChannels(first) : cmsUInt32Number(link->inputs_);
        const cmsUInt32Number channelsOut = outCurves ? cmsStageInputChannels(last) : cmsUInt32Number(link->outputs_);
        h.between = cmsPipelineAlloc(h.context, channelsIn, channelsOut);
        if (h.between == nullptr) return fail("Little CMS cannot hold the link's stages");
        // Copies the stages from the first one after the input curves up to, but not including,
        // the output curves. For curves, table, curves that is the table alone; with no outer
        // curves it is every stage.
        for (const cmsStage* s = from; s != nullptr && !(outCurves && s == last); s = cmsStageNext(s)) {
            // A stage carries the link to its successor, so it can be in only one pipeline and has
            // to be duplicated.
            cmsStage* copy = cmsStageDup(const_cast<cmsStage*>(s));
            if (copy == nullptr) return fail("Little CMS cannot hold the link's stages");
            if (!cmsPipelineInsertStage(h.between, cmsAT_END, copy)) {
                cmsStageFree(copy);
                return fail("Little CMS cannot hold the link's stages");
            }
        }
    }

    // Over doubles, without optimisation: Little CMS runs the link's own
    // stages, where a 16-bit or optimised transform would resample them.
    h.transform = cmsCreateTransformTHR(h.context, h.profile, DoubleFormat(link->inputs_), nullptr,
                                        DoubleFormat(link->outputs_), INTENT_PERCEPTUAL,
                                        cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    if (h.transform == nullptr) return fail("Little CMS cannot make a transform of it");
    return link;
}

std::string LinkModel::Description() const {
    // Starts as all zeros, so the result is an empty string when Little CMS writes nothing. A
    // longer description is cut to fit.
    char text[1024] = {};
    cmsGetProfileInfoASCII(handles_->profile, cmsInfoDescription, cmsNoLanguage, cmsNoCountry, text, sizeof text);
    return text;
}

std::string DateText(const DateTime& when) {
    char text[48];  // six fields of at most five digits, and their separators
    // The fields are printed as stored, without a check that they form a real date. Even at five
    // digits each they need 36 bytes with separators and terminator.
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", unsigned(when.year), unsigned(when.month),
                  unsigned(when.day), unsigned(when.hour), unsigned(when.minute), unsigned(when.second));
    return text;
}

ProfileFacts LinkModel::Facts() const {
    ProfileFacts f;
    cmsHPROFILE p = handles_->profile;
    f.version = version_;
    f.intent = cmsGetHeaderRenderingIntent(p);
    f.creator = cmsGetHeaderCreator(p);
    struct tm when = {};
    // struct tm counts years from 1900 and months from 0, so May 2024 arrives as 124 and 4.
    // created stays empty when the call reports failure.
    if (cmsGetHeaderCreationDateTime(p, &when))
        f.created = DateTime{uint16_t(when.tm_year + 1900), uint16_t(when.tm_mon + 1), uint16_t(when.tm_mday),
                             uint16_t(when.tm_hour), uint16_t(when.tm_min), uint16_t(when.tm_sec)};
    cmsUInt8Number id[16] = {};
    cmsGetHeaderProfileID(p, id);
    // The outer loop only looks for a byte that is not zero. The first one found writes all 16
    // bytes as digits, and the break keeps them from being written again.
    for (cmsUInt8Number b : id) {
        if (b == 0) continue;
        for (cmsUInt8Number x : id) {
            static const char kDigits[] = "0123456789abcdef";
            f.profileId += kDigits[x >> 4];
            f.profileId += kDigits[x & 15];
        }
        break;
    }
    const cmsInt32Number count = cmsGetTagCount(p);
    for (cmsInt32Number k = 0; k < count; ++k) {
        ProfileFacts::Tag tag;
        const cmsTagSignature signature = cmsGetTagSignature(p, cmsUInt32Number(k));
        tag.signature = uint32_t(signature);
        // With no buffer the call returns just the tag's size.
        tag.size = cmsReadRawTag(p, signature, nullptr, 0);
        unsigned char type[4] = {};
        // A tag too short to hold a type signature is still listed, with type 0.
        if (tag.size >= 4 && cmsReadRawTag(p, signature, type, sizeof type) >= sizeof type)
            tag.type = uint32_t(type[0]) << 24 | uint32_t(type[1]) << 16 | uint32_t(type[2]) << 8 | type[3];
        f.tags.push_back(tag);
    }
    return f;
}

void LinkModel::Evaluate(std::span<const double> in, std::span<double> out) const {
    if (in.size() != std::size_t(inputs_))
        throw std::invalid_argument("the link takes " + std::to_string(inputs_) + " input values, not " +
                                    std::to_string(in.size()));
    if (out.size() != std::size_t(outputs_))
        throw std::invalid_argument("the link gives " + std::to_string(outputs_) + " output values, not " +
                                    std::to_string(out.size()));
    double from[cmsMAXCHANNELS] = {}, to[cmsMAXCHANNELS] = {};
    for (std::size_t k = 0; k < in.size(); ++k) {
        // Clipping comes before the Lab scaling, so 1.0 still reaches the transform as 257/256.
        // Lab white, 0xFF00 / 65535 or about 0.9961, becomes exactly full scale in the version 4
        // encoding; the output loop applies the inverse.
        from[k] = Clip(in[k]);
        if (inputSpace_ == kLabSpace) from[k] /= kV2PerV4;
    }
    cmsDoTransform(handles_->transform, from, to, 1);
    for (std::size_t k = 0; k < out.size(); ++k) out[k] = outputSpace_ == kLabSpace ? to[k] * kV2PerV4 : to[k];
}

void LinkModel::EvaluateBetweenCurves(std::span<const double> in, std::span<double> out) const {
    cmsFloat32Number from[cmsMAXCHANNELS] = {}, to[cmsMAXCHANNELS] = {};
    // Unlike Evaluate, this neither checks the sizes nor rescales Lab. Inputs the caller leaves
    // out count as 0, and values past cmsMAXCHANNELS are ignored.
    for (std::size_t k = 0; k < in.size() && k < cmsMAXCHANNELS; ++k) from[k] = cmsFloat32Number(Clip(in[k]));
    // With no stages between the curves, the values pass through unchanged.
    if (cmsPipelineStageCount(handles_->between) == 0) {
        std::copy(from, from + cmsMAXCHANNELS, to);
    } else {
        cmsPipelineEvalFloat(from, to, handles_->between);
    }
    for (std::size_t k = 0; k < out.size() && k < cmsMAXCHANNELS; ++k) out[k] = double(to[k]);
}

std::vector<double> LinkModel::Evaluate(std::span<const double> in) const {
    std::vector<double> out(static_cast<std::size_t>(outputs_));
    Evaluate(in, out);
    return out;
}

namespace {

CurveSamples SampleCurveStage(const cmsStage* stage, int samples) {
    CurveSamples result;
    if (stage == nullptr || cmsStageType(stage) != cmsSigCurveSetElemType) return result;
    // The step divides by samples - 1, so fewer than two points would divide by zero. Five samples
    // fall at 0, 0.25, 0.5, 0.75 and 1.
    samples = std::max(samples, 2);
    cmsToneCurve** curves = static_cast<const _cmsStageToneCurvesData*>(cmsStageData(stage))->TheCurves;
    const cmsUInt32Number channels = cmsStageOutputChannels(stage);
    for (cmsUInt32Number c = 0; c < channels; ++c) {
        // One figure stands for the whole set, the largest among its channels: tables of 256 and
        // 1024 entries give 1024.
        result.entries = std::max(result.entries, int(cmsGetToneCurveEstimatedTableEntries(curves[c])));
        std::vector<double> y;
        for (int s = 0; s < samples; ++s) {
            const double x = double(s) / double(samples - 1);
            y.push_back(double(cmsEvalToneCurveFloat(curves[c], cmsFloat32Number(x))));
        }
        result.samples.push_back(std::move(y));
    }
    return result;
}

}  // namespace

CurveSamples LinkModel::InputCurves(int samples) const {
    return SampleCurveStage(FirstOrLast(handles_->pipeline, false), samples);
}

CurveSamples LinkModel::OutputCurves(int samples) const {
    const cmsStage* first = FirstOrLast(handles_->pipeline, false);
    const cmsStage* last = FirstOrLast(handles_->pipeline, true);
    // A single stage is reported by InputCurves alone, matching the split made in FromIcc. An
    // empty pipeline also ends here, as both pointers are null.
    return last == first ? CurveSamples{} : SampleCurveStage(last, samples);
}

std::vector<Ramp> Ramps(const LinkModel& link, int steps) {
    return Ramps(link.Inputs(), [&link](std::span<const double> in) { return link.Evaluate(in); }, steps);
}

std::vector<Ramp> Ramps(int inputs, const Transform& transform, int steps) {
    steps = std::max(steps, 2);
    const int n = inputs;
    // The order of the sets is the order of the result. Three inputs give 1 + 3 + 3 = 7 ramps and
    // four give 1 + 4 + 6 = 11.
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
        // The set is moved out, which is why the loop takes it by non-const reference; sets is not
        // read again.
        r.channels = std::move(channels);
        for (int s = 0; s < steps; ++s) {
            const double t = double(s) / double(steps - 1);
            // All ramps share this vector. Without the clearing, the channels of the ramp before
            // would stay at 1 and spoil the next one.
            std::fill(in.begin(), in.end(), 0.0);
            for (int k : r.channels) in[std::size_t(k)] = t;
            r.at.push_back(t);
            r.output.push_back(transform(in));
        }
        ramps.push_back(std::move(r));
    }
    return ramps;
}

}  // namespace colour
