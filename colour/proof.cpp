/*
 * Turns rows of device pixels into sRGB rows for a proof, its reference and their difference, and
 * gathers dE2000 and ink figures on the way. Make builds the Little CMS transforms and the tables;
 * Row cuts a row into runs, Look finds each run's colour in the table, and Work fills the slot on
 * a miss. An Entry and its colorants share one slot number across two arrays. Row changes the
 * table and the running figures, so one Proof takes one call at a time. The link and the VCD are
 * held by pointer and must outlive it.
 */
#include "colour/proof.h"

#include <lcms2.h>

#include "colour/channels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

namespace colour {

namespace {

// The colours kept: a table indexed by a hash of the pixel, each slot
// holding the last colour that fell on it.
constexpr std::size_t kCacheSlots = std::size_t(1) << 16;
// The dE2000 histogram that the 95th percentile is read from: steps of
// 0.01 up to 100, then one slot for everything beyond.
constexpr double kHistogramStep = 0.01;
// 10000 steps of 0.01 make 100; index 10000 is the slot for everything beyond, so the histogram is
// allocated with one more.
constexpr std::size_t kHistogramSlots = 10000;
// Version 2 Lab, as a lut16 table carries it: L* 100 at 0xFF00, a* and b*
// 0 at 0x8000.
constexpr double kV2LabL = 65535.0 / 652.80;
constexpr double kV2LabAB = 65535.0 / 256.0;
constexpr double kGrayGamma = 2.2;

// The clamp comes before the cast, so a value outside 0..1 ends at 0 or 65535 instead of wrapping;
// 0.5 gives 32768.
uint16_t Sixteen(double v) { return uint16_t(std::lround(std::clamp(v, 0.0, 1.0) * 65535.0)); }

uint8_t Mix(uint8_t a, uint8_t b, double t) { return uint8_t(std::lround(double(a) + (double(b) - double(a)) * t)); }

}  // namespace

// Five stops make four equal stretches. With d 7.5 on a scale of 20, t is 1.5: halfway from stop 1
// to stop 2, which is {255, 185, 0}. A scale of zero or less gives white.
std::array<uint8_t, 3> DifferenceColour(double d, double scale) {
    static constexpr std::array<std::array<uint8_t, 3>, 5> kStops = {{
        {255, 255, 255}, {255, 230, 0}, {255, 140, 0}, {220, 0, 0}, {90, 0, 90}}};
    const double t = std::clamp(scale > 0.0 ? d / scale : 0.0, 0.0, 1.0) * double(kStops.size() - 1);
    // At the scale's end t is 4; k is held at 3 so that k + 1 stays inside the table, and f
    // becomes 1, which gives the last stop exactly.
    const std::size_t k = std::min(std::size_t(t), kStops.size() - 2);
    const double f = t - double(k);
    return {Mix(kStops[k][0], kStops[k + 1][0], f), Mix(kStops[k][1], kStops[k + 1][1], f),
            Mix(kStops[k][2], kStops[k + 1][2], f)};
}

// Pixels with the same x + y share a diagonal; three diagonals in each eight are painted, so the
// proof shows through the other five.
bool InInkOverlayStripe(int64_t x, int64_t y) { return (x + y) % 8 < 3; }

// A colour as it was worked: valid while key holds the pixel plus one. All
// bits zero is an empty slot.
struct Proof::Entry {
    uint32_t key = 0;
    std::array<uint8_t, 3> proof{}, reference{}, difference{};
    // ink is in percent and stays 0 unless the output is CMYK.
    double delta = 0.0, ink = 0.0;
};

struct Proof::Handles {
    cmsContext context = nullptr;
    // The colorants to Lab (doubles), and the input without the link to Lab.
    cmsHTRANSFORM colorantsToLab = nullptr, inputToLab = nullptr, labToScreen = nullptr;
    // When the colorants are Lab already, colorantsToLab stays null and Work decodes them by
    // arithmetic.
    bool labOutput = false;
    // The transforms were made in the context, so they go first. Members still null after a Make
    // that stopped early are skipped.
    ~Handles() {
        for (cmsHTRANSFORM t : {colorantsToLab, inputToLab, labToScreen}) {
            if (t != nullptr) cmsDeleteTransform(t);
        }
        if (context != nullptr) cmsDeleteContext(context);
    }
};

// Defined here, where Handles is complete: unique_ptr cannot delete a type that is only declared,
// as it is in the header.
Proof::~Proof() = default;

// The tables come from calloc, so they must go back through free and not delete[].
void Proof::Free::operator()(void* p) const { std::free(p); }

namespace {

// Closes its profile on every way out of Make. It cannot be copied, since two owners would close
// one handle twice.
struct Profile {
    cmsHPROFILE p = nullptr;
    explicit Profile(cmsHPROFILE profile) : p(profile) {}
    ~Profile() {
        if (p != nullptr) cmsCloseProfile(p);
    }
    Profile(const Profile&) = delete;
    Profile& operator=(const Profile&) = delete;
};

cmsHPROFILE GrayProfile(cmsContext context) {
    cmsToneCurve* curve = cmsBuildGamma(context, kGrayGamma);
    if (curve == nullptr) return nullptr;
    cmsHPROFILE p = cmsCreateGrayProfileTHR(context, cmsD50_xyY(), curve);
    // The profile holds its own copy of the curve, so the curve is freed whether or not the
    // profile was made.
    cmsFreeToneCurve(curve);
    return p;
}

// The profile that shows a device space of n channels on screen: the
// printer profile for CMYK, sRGB for RGB, gamma 2.2 for gray; null for a
// space it cannot show.
cmsHPROFILE ShowingProfile(cmsContext context, uint32_t space, int channels, cmsHPROFILE printer) {
    // This handle is the caller's own, while the branches below create a new one. Callers
    // therefore compare the result with printer before closing it.
    if (space == Signature("CMYK") && channels == 4) return printer;
    if (space == Signature("RGB ") && channels == 3) return cmsCreate_sRGBProfileTHR(context);
    if (space == Signature("GRAY") && channels == 1) return GrayProfile(context);
    return nullptr;
}

// Every other space falls through to gray. That holds only because ShowingProfile has turned down
// the spaces it cannot show before this is called.
cmsUInt32Number Format16(int channels, uint32_t space) {
    if (space == Signature("CMYK")) return TYPE_CMYK_16;
    if (space == Signature("RGB ")) return TYPE_RGB_16;
    (void)channels;
    return TYPE_GRAY_16;
}

cmsUInt32Number Format8(uint32_t space) {
    if (space == Signature("CMYK")) return TYPE_CMYK_8;
    if (space == Signature("RGB ")) return TYPE_RGB_8;
    return TYPE_GRAY_8;
}

}  // namespace

// A link or profile that cannot serve gives null with why, but a failed table allocation throws
// bad_alloc. The VCD must have the link's channel counts: they are not compared here, and
// VcdModel::Evaluate throws when they differ.
std::unique_ptr<Proof> Proof::Make(const LinkModel& link, const VcdModel* vcd, std::span<const unsigned char> printerProfile,
                                   double inkLimit, std::string* why) {
    const uint32_t in = link.InputSpace(), out = link.OutputSpace();
    // Signature and channel count must agree, because Work reads inputs_ bytes of a pixel while
    // the transform reads as many as Format8 says.
    const bool inputKnown = (in == Signature("GRAY") && link.Inputs() == 1) ||
                            (in == Signature("RGB ") && link.Inputs() == 3) ||
                            (in == Signature("CMYK") && link.Inputs() == 4);
    if (!inputKnown) {
        *why = "a page is rendered in gray, RGB or CMYK: the link takes " + SpaceName(in);
        return nullptr;
    }
    std::unique_ptr<Proof> proof(new Proof);
    proof->link_ = &link;
    proof->vcd_ = vcd;
    proof->inputs_ = link.Inputs();
    proof->outputs_ = link.Outputs();
    proof->cmykOutput_ = out == Signature("CMYK") && link.Outputs() == 4;
    proof->inkLimit_ = inkLimit;
    proof->handles_ = std::make_unique<Handles>();
    Handles& h = *proof->handles_;
    h.context = cmsCreateContext(nullptr, nullptr);
    if (h.context == nullptr) {
        *why = "Little CMS cannot start";
        return nullptr;
    }
    // Declared after proof, so on an early return it closes before the context it was opened in is
    // deleted.
    Profile printer(nullptr);
    // CMYK on either side needs the profile: as input for the reference, as output for the
    // colorants. For other links printerProfile is not read and may be empty.
    if (in == Signature("CMYK") || out == Signature("CMYK")) {
        if (printerProfile.size() > UINT32_MAX ||
            (printer.p = cmsOpenProfileFromMemTHR(h.context, printerProfile.data(), cmsUInt32Number(printerProfile.size()))) == nullptr) {
            *why = "Little CMS cannot read the printer profile";
            return nullptr;
        }
        if (cmsGetColorSpace(printer.p) != cmsSigCmykData) {
            *why = "the printer profile is not a CMYK profile";
            return nullptr;
        }
    }
    Profile lab(cmsCreateLab4ProfileTHR(h.context, nullptr));
    Profile srgb(cmsCreate_sRGBProfileTHR(h.context));
    // Lab reaches the screen in 16 bits, which Little CMS turns into one
    // table: far quicker than its floating-point path, and finer than the
    // screen's 8 bits.
    h.labToScreen = cmsCreateTransformTHR(h.context, lab.p, TYPE_Lab_16, srgb.p, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);

    h.labOutput = out == kLabSpace && link.Outputs() == 3;
    if (!h.labOutput) {
        cmsHPROFILE shows = ShowingProfile(h.context, out, link.Outputs(), printer.p);
        if (shows == nullptr) {
            *why = "the proof shows CMYK, RGB, gray or Lab colorants: the link gives " + SpaceName(out) + " (" +
                   std::to_string(link.Outputs()) + " channels)";
            return nullptr;
        }
        h.colorantsToLab = cmsCreateTransformTHR(h.context, shows, Format16(link.Outputs(), out), lab.p, TYPE_Lab_DBL,
                                                 INTENT_RELATIVE_COLORIMETRIC, 0);
        // A finished transform no longer needs its profiles. The printer profile is left to its
        // guard, and is needed again below when the input is CMYK too.
        if (shows != printer.p) cmsCloseProfile(shows);
    }
    cmsHPROFILE shows = ShowingProfile(h.context, in, link.Inputs(), printer.p);
    h.inputToLab = cmsCreateTransformTHR(h.context, shows, Format8(in), lab.p, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    if (shows != printer.p && shows != nullptr) cmsCloseProfile(shows);
    // A null colorantsToLab is a failure only when the output is not Lab.
    if (h.labToScreen == nullptr || h.inputToLab == nullptr || (!h.labOutput && h.colorantsToLab == nullptr)) {
        *why = "Little CMS cannot make the transforms to the screen";
        return nullptr;
    }
    // Slots are used straight from zeroed memory without a constructor, and freed without a
    // destructor, so Entry must stay a plain type.
    static_assert(std::is_trivially_copyable_v<Entry>);
    proof->cache_.reset(static_cast<Entry*>(std::calloc(kCacheSlots, sizeof(Entry))));
    // Slot s owns the outputs_ words from s * outputs_ on; Work and Row both find them that way.
    proof->colorants_.reset(static_cast<uint16_t*>(std::calloc(kCacheSlots * std::size_t(proof->outputs_), sizeof(uint16_t))));
    if (proof->cache_ == nullptr || proof->colorants_ == nullptr) throw std::bad_alloc();
    proof->histogram_.assign(kHistogramSlots + 1, 0);
    proof->figures_.ink = proof->cmykOutput_;
    return proof;
}

// Fills one slot: colorants, both screen colours, dE2000 and ink. entry must point into cache_,
// since its distance from the start gives the place in colorants_.
void Proof::Work(const uint8_t* pixel, Entry* entry) {
    const Handles& h = *handles_;
    double in[cmsMAXCHANNELS] = {}, linkOut[cmsMAXCHANNELS] = {}, vcdOut[cmsMAXCHANNELS] = {};
    for (int k = 0; k < inputs_; ++k) in[k] = double(pixel[k]) / 255.0;
    const std::span<const double> input(in, std::size_t(inputs_));
    // Needed with a VCD as well, because the link's result is then the reference.
    link_->Evaluate(input, std::span<double>(linkOut, std::size_t(outputs_)));
    if (vcd_ != nullptr) vcd_->Evaluate(input, std::span<double>(vcdOut, std::size_t(outputs_)));
    const double* shown = vcd_ != nullptr ? vcdOut : linkOut;
    uint16_t* kept = &colorants_[std::size_t(entry - cache_.get()) * std::size_t(outputs_)];
    for (int k = 0; k < outputs_; ++k) kept[k] = Sixteen(shown[k]);

    auto toLab = [&h, this](const double* colorants, cmsCIELab* lab) {
        if (h.labOutput) {
            lab->L = colorants[0] * kV2LabL;
            // A zero a* is 32768 / 65535 here; times 65535 / 256 that is 128, and less 128 it is
            // 0.
            lab->a = colorants[1] * kV2LabAB - 128.0;
            lab->b = colorants[2] * kV2LabAB - 128.0;
            return;
        }
        uint16_t words[cmsMAXCHANNELS] = {};
        for (int k = 0; k < outputs_; ++k) words[k] = Sixteen(colorants[k]);
        cmsDoTransform(h.colorantsToLab, words, lab, 1);
    };
    cmsCIELab shownLab{}, referenceLab{};
    toLab(shown, &shownLab);
    if (vcd_ != nullptr) {
        toLab(linkOut, &referenceLab);
    } else {
        // The page's bytes go to Lab directly, passing the link by.
        cmsDoTransform(h.inputToLab, pixel, &referenceLab, 1);
    }
    cmsUInt16Number encoded[2][3];
    // cmsFloat2LabEncoded writes the version 4 coding that TYPE_Lab_16 expects, not the version 2
    // coding of a lut16. Only the screen colours use these rounded words; delta is taken from the
    // doubles.
    cmsFloat2LabEncoded(encoded[0], &shownLab);
    cmsFloat2LabEncoded(encoded[1], &referenceLab);
    cmsDoTransform(h.labToScreen, encoded[0], entry->proof.data(), 1);
    cmsDoTransform(h.labToScreen, encoded[1], entry->reference.data(), 1);
    entry->delta = double(cmsCIE2000DeltaE(&referenceLab, &shownLab, 1.0, 1.0, 1.0));
    entry->difference = DifferenceColour(entry->delta, DifferenceScale());
    double ink = 0.0;
    // Colorants of 1.0, 0.5, 0.25 and 0 make 175 percent.
    for (int k = 0; cmykOutput_ && k < outputs_; ++k) ink += shown[k] * 100.0;
    entry->ink = ink;
}

// The reference holds until the next call, which may put another colour in the same slot.
const Proof::Entry& Proof::Look(const uint8_t* pixel) {
    uint32_t key = 0;
    // Make admits at most four inputs, so the bytes fit and each colour has its own key: 10, 20,
    // 30 gives 0x0A141E. A match is therefore exact, not merely a shared hash.
    for (int k = 0; k < inputs_; ++k) key = key << 8 | pixel[k];
    // The product is taken in 64 bits and its bits 16 to 31 choose one of the 65536 slots.
    const std::size_t slot = std::size_t((uint64_t(key) * 0x9E3779B1u) >> 16) & (kCacheSlots - 1);
    Entry& entry = cache_[slot];
    // key + 1 cannot be 0 for three inputs or fewer; for four, the one
    // colour whose key wraps is worked each time.
    if (entry.key != key + 1u || key == UINT32_MAX) {
        entry.key = key + 1u;
        Work(pixel, &entry);
    }
    return entry;
}

// Rows may come in any order, but the place reported for the largest difference is the first in
// call order. Each buffer asked for must hold the whole width.
void Proof::Row(std::span<const uint8_t> in, int64_t y, const ProofRow& out) {
    const std::size_t n = std::size_t(inputs_), m = std::size_t(outputs_);
    const std::size_t width = in.size() / n;
    // A page's pixels come in runs of one colour: each run is looked up and
    // counted once.
    for (std::size_t x = 0, end = 0; x < width; x = end) {
        const uint8_t* pixel = &in[x * n];
        // end starts one past x, so each pass takes at least one pixel and the outer loop moves
        // on.
        for (end = x + 1; end < width && std::memcmp(&in[end * n], pixel, n) == 0;) ++end;
        const Entry& e = Look(pixel);
        const std::size_t run = end - x;
        if (out.colorants != nullptr) {
            const uint16_t* c = &colorants_[std::size_t(&e - cache_.get()) * m];
            for (std::size_t i = x; i < end; ++i) std::memcpy(out.colorants + i * m, c, m * sizeof *c);
        }
        // Ink equal to the limit does not count as over: 300 at a limit of 300 stays unmarked.
        const bool over = InkOverlay() && e.ink > inkLimit_;
        if (out.proof != nullptr) {
            for (std::size_t i = x; i < end; ++i) {
                // The stripe depends on the column, so the choice is made per pixel although the
                // run has one colour.
                const auto& rgb = over && InInkOverlayStripe(int64_t(i), y) ? kInkOverlayColour : e.proof;
                std::memcpy(out.proof + 3 * i, rgb.data(), 3);
            }
        }
        for (std::size_t i = x; out.reference != nullptr && i < end; ++i) std::memcpy(out.reference + 3 * i, e.reference.data(), 3);
        for (std::size_t i = x; out.difference != nullptr && i < end; ++i) std::memcpy(out.difference + 3 * i, e.difference.data(), 3);

        const double d = e.delta;
        sum_ += d * double(run);
        // A difference of 0.014 falls in slot 1; 100 and more falls in the last slot.
        histogram_[std::min(std::size_t(d / kHistogramStep), kHistogramSlots)] += run;
        // largestX below 0 means nothing is recorded yet, so the first run is taken even at a
        // difference of 0. Later ties leave the place as it is.
        if (d > figures_.largest || figures_.largestX < 0) {
            figures_.largest = d;
            figures_.largestX = int64_t(x);
            figures_.largestY = y;
            figures_.largestInput.assign(n, 0.0);
            for (std::size_t k = 0; k < n; ++k) figures_.largestInput[k] = double(pixel[k]) / 255.0;
        }
        if (cmykOutput_) {
            // The most ink is kept even without a limit; overInkLimit then stays 0, as over is
            // false.
            figures_.mostInk = std::max(figures_.mostInk, e.ink);
            if (over) figures_.overInkLimit += run;
        }
        figures_.pixels += run;
    }
}

// Works on a copy, so it can be called between rows and Row can carry on afterwards. With no
// pixels it returns before the division.
ProofFigures Proof::Figures() const {
    ProofFigures f = figures_;
    if (f.pixels == 0) return f;
    f.mean = sum_ / double(f.pixels);
    // The 95th percentile: the upper edge of the step where 95 % of the
    // pixels are reached, never above the largest.
    const uint64_t wanted = (f.pixels * 95 + 99) / 100;
    // wanted is rounded up: 200 pixels ask for 190, 10 ask for all 10, and a single pixel for 1,
    // so an empty first slot cannot end the search.
    uint64_t seen = 0;
    for (std::size_t k = 0; k < histogram_.size(); ++k) {
        seen += histogram_[k];
        if (seen >= wanted) {
            // If every pixel lies at 0.012, slot 1 has its upper edge at 0.02, and the cap brings
            // the answer back to 0.012.
            f.percentile95 = std::min(double(k + 1) * kHistogramStep, f.largest);
            break;
        }
    }
    return f;
}

}  // namespace colour
