// A device link as Little CMS runs it: what the hosts evaluate, draw and
// sample. Little CMS reads the file (a lut16 table, a version 4 'mAB '
// table, anything it reads), and evaluates the link's A2B0 transform over
// doubles without optimisation, as its own transicc does.
//
// Values on both sides are in lut16 units: a channel's 16-bit encoding
// divided by 65535, as a lut16 table stores it, with Lab in the version 2
// encoding (L* 100 at 0xFF00). The libraries translate lut16 tables, so these
// are the numbers a VCD carries, whatever table the original link holds.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <optional>
#include <string>
#include <vector>

namespace colour {

// An ICC signature from its four characters, as the file stores it.
constexpr uint32_t Signature(const char (&four)[5]) {
    return uint32_t(uint8_t(four[0])) << 24 | uint32_t(uint8_t(four[1])) << 16 |
           uint32_t(uint8_t(four[2])) << 8 | uint32_t(uint8_t(four[3]));
}
constexpr uint32_t kLabSpace = Signature("Lab ");
constexpr uint32_t kLut16Type = Signature("mft2");

// A set of curves sampled for a picture: entries is what the table holds
// (0 where the curve is no table), samples[channel] the curve at evenly
// spaced inputs from 0 to 1.
struct CurveSamples {
    int entries = 0;
    std::vector<std::vector<double>> samples;
};

// Version 2 Lab (a lut16's) against version 4 Lab (Little CMS's pipelines):
// the same numbers on 0xFF00 and 0xFFFF, a factor 256/257.
inline constexpr double kV2PerV4 = 65280.0 / 65535.0;

// A header's dateTimeNumber: its six fields as numbers.
struct DateTime {
    uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// The date as people read it: "2024-05-21 10:00:00".
std::string DateText(const DateTime& when);

// What the profile's header and tag table say.
struct ProfileFacts {
    double version = 0;       // 4.3, 2.1
    uint32_t intent = 0;      // the header's rendering intent
    uint32_t creator = 0;     // the creator's signature
    std::optional<DateTime> created;  // the creation date, where the header has one
    std::string profileId;    // 32 hexadecimal digits; empty when all zero
    struct Tag {
        uint32_t signature = 0, type = 0, size = 0;
    };
    std::vector<Tag> tags;
};

class LinkModel {
public:
    // The device link in bytes; null, with why, when Little CMS cannot read
    // it as a device link or cannot make its transform.
    static std::unique_ptr<LinkModel> FromIcc(std::span<const unsigned char> bytes, std::string* why);
    ~LinkModel();
    LinkModel(const LinkModel&) = delete;
    LinkModel& operator=(const LinkModel&) = delete;

    int Inputs() const { return inputs_; }
    int Outputs() const { return outputs_; }
    uint32_t InputSpace() const { return inputSpace_; }
    uint32_t OutputSpace() const { return outputSpace_; }
    // The type of the A2B0 tag ('mft2' for lut16, 'mAB ' for version 4 links).
    uint32_t TableType() const { return tableType_; }
    bool IsLut16() const { return tableType_ == kLut16Type; }
    // The ICC version of the header, as 4.3 or 2.1.
    double Version() const { return version_; }
    // The points along each input of the link's colour table (the largest,
    // where the inputs differ); 0 when the link has no colour table.
    int GridPoints() const { return gridPoints_; }
    ProfileFacts Facts() const;
    // The description as Little CMS reads it (a 'desc' or an 'mluc' text),
    // empty when there is none.
    std::string Description() const;

    // in holds Inputs() values and out Outputs(), in lut16 units; inputs
    // outside 0..1 are clipped to it (NaN counts as 0).
    void Evaluate(std::span<const double> in, std::span<double> out) const;
    std::vector<double> Evaluate(std::span<const double> in) const;

    // The curves of the transform's first and last stage, as Little CMS
    // holds them, sampled at samples points (at least 2); none when that
    // stage is no set of curves.
    CurveSamples InputCurves(int samples) const;
    CurveSamples OutputCurves(int samples) const;
    // The stages between those curves (all stages where there are none),
    // over 0..1 values as Little CMS holds them between stages: what a lut16
    // copy samples between the curves it takes over. in and out hold the
    // channel counts of the first and last curves.
    void EvaluateBetweenCurves(std::span<const double> in, std::span<double> out) const;

private:
    struct Handles;
    LinkModel() = default;

    std::unique_ptr<Handles> handles_;
    int inputs_ = 0, outputs_ = 0, gridPoints_ = 0;
    uint32_t inputSpace_ = 0, outputSpace_ = 0, tableType_ = 0;
    double version_ = 0;
};

// The link along a ramp from all inputs at 0 to the corner where the ramp's
// channels are 1 and the others stay 0.
struct Ramp {
    std::vector<int> channels;                // the inputs that rise together, by index
    std::vector<double> at;                   // the ramp's positions, 0 to 1
    std::vector<std::vector<double>> output;  // the link's output at each position
};

// A transform of inputs values to its outputs, in lut16 units: a link as
// Little CMS runs it, or a VCD by our model of the printer.
using Transform = std::function<std::vector<double>(std::span<const double>)>;

// The neutral ramp (every input rising), then each input alone (the
// primaries), then each pair of inputs (the secondaries), each sampled at
// steps evenly spaced positions (at least 2).
std::vector<Ramp> Ramps(int inputs, const Transform& transform, int steps);
std::vector<Ramp> Ramps(const LinkModel& link, int steps);

}  // namespace colour
