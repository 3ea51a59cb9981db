// A soft proof: the pixels of a page, row by row, through a device link as
// Little CMS runs it (or through what the printer makes of the link's VCD),
// the printer's colorants shown on screen through a printer profile, and
// how far the result lies from a reference, in dE2000.
//
// Input pixels are 8-bit, in the link's input space (255 is 1.0 in lut16
// units: full ink for CMYK, white for RGB and gray). A page holds few
// colours against its pixels, so each colour is worked once and kept in a
// fixed table; memory does not grow with the page.
//
// Colours reach the screen relative colorimetric: the printer profile takes
// colorants to Lab, and Lab goes to sRGB, both with Little CMS's relative
// colorimetric intent (the paper shown as the screen's white).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "colour/link_model.h"
#include "colour/vcd_model.h"

namespace colour {

// The most toner the printer lays on one spot, in percent (each colorant
// at full counts 100), the default limit of the ink overlay.
constexpr double kPrinterInkLimitPercent = 300.0;

// The dE2000 that the difference map's scale spans: the page with the link
// against the page without it, and the VCD against the link (its tables'
// quantisation is far smaller). Larger differences take the scale's end.
constexpr double kLinkDifferenceScale = 20.0;
constexpr double kVcdDifferenceScale = 5.0;

struct ProofFigures {
    uint64_t pixels = 0;
    // dE2000 between the proof and its reference, over every pixel.
    double largest = 0.0, mean = 0.0, percentile95 = 0.0;
    int64_t largestX = -1, largestY = -1;  // the first pixel where the largest lies
    std::vector<double> largestInput;      // the page's colour there, 0..1
    // Total ink (CMYK output), in percent.
    bool ink = false;
    double mostInk = 0.0;
    uint64_t overInkLimit = 0;  // pixels above the limit
};

// What one row gives; a null pointer is a part not wanted.
struct ProofRow {
    uint16_t* colorants = nullptr;  // width * Outputs(): the printer's colorants, 65535 for 1.0
    uint8_t* proof = nullptr;       // width * 3 sRGB: the colorants on screen, the ink overlay on them
    uint8_t* reference = nullptr;   // width * 3 sRGB: the reference on screen
    uint8_t* difference = nullptr;  // width * 3 sRGB: the difference map
};

// The colour of the difference map for a dE2000 of d on a scale to scale:
// white at none, through yellow, orange and red to purple at the scale's end.
std::array<uint8_t, 3> DifferenceColour(double d, double scale);

// The overlay's colour where total ink passes the limit, in diagonal stripes.
constexpr std::array<uint8_t, 3> kInkOverlayColour = {0, 200, 255};
bool InInkOverlayStripe(int64_t x, int64_t y);

class Proof {
public:
    // link: the device link, whose input space (gray, RGB or CMYK) the page
    // is in. vcd: when given, the page goes through it and the reference is
    // the page through the link; else the reference is the page without the
    // link (RGB taken as sRGB, CMYK printed as it is). printerProfile: the
    // printer's output profile, for CMYK colorants (RGB output is shown as
    // sRGB, Lab as it is, gray with gamma 2.2). inkLimit: percent, 0 for no
    // overlay. Null, with why, when the link or profile cannot serve.
    static std::unique_ptr<Proof> Make(const LinkModel& link, const VcdModel* vcd,
                                       std::span<const unsigned char> printerProfile, double inkLimit,
                                       std::string* why);
    ~Proof();
    Proof(const Proof&) = delete;
    Proof& operator=(const Proof&) = delete;

    int Inputs() const { return inputs_; }
    int Outputs() const { return outputs_; }
    double DifferenceScale() const { return vcd_ != nullptr ? kVcdDifferenceScale : kLinkDifferenceScale; }
    bool InkOverlay() const { return inkLimit_ > 0.0 && cmykOutput_; }

    // Row y of the page: in holds Inputs() bytes per pixel.
    void Row(std::span<const uint8_t> in, int64_t y, const ProofRow& out);
    ProofFigures Figures() const;

private:
    struct Handles;
    struct Entry;
    Proof() = default;
    const Entry& Look(const uint8_t* pixel);
    void Work(const uint8_t* pixel, Entry* entry);

    const LinkModel* link_ = nullptr;
    const VcdModel* vcd_ = nullptr;
    std::unique_ptr<Handles> handles_;
    int inputs_ = 0, outputs_ = 0;
    bool cmykOutput_ = false;
    double inkLimit_ = 0.0;
    // Zeroed by the system as first touched (calloc): a page of few colours
    // never touches most of the table, and the tool starts without filling it.
    struct Free {
        void operator()(void* p) const;
    };
    std::unique_ptr<Entry[], Free> cache_;
    std::unique_ptr<uint16_t[], Free> colorants_;  // kCacheSlots * outputs_, as ProofRow gives them
    ProofFigures figures_;
    double sum_ = 0.0;
    std::vector<uint64_t> histogram_;
};

}  // namespace colour
