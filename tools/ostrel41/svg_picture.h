// The pictures of a device link, each one SVG document.
//
// A link's picture: its input and output curves, the link along the neutral,
// primary and secondary ramps, its output over a slice of its inputs per
// output channel, and for CMYK output the total ink over that slice.
//
// A comparison: two transforms with the same channels (two links, or a link
// and what the printer makes of its VCD), their ramps drawn over each other
// and a map of their difference over the slice.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "colour/link_model.h"

namespace picture {

// Which two inputs a slice runs over (down and across, the picture's rows
// and columns), and where the other inputs stay. A one-input link's slice is
// a strip: across is -1.
struct Slice {
    int down = 0, across = 1;
    std::vector<double> at;  // every input's value in 0..1; down's and across's unused
};

// The slice over the first two inputs, the others at 0.
Slice DefaultSlice(int inputs);

// What a picture found over its slice, for the command to report.
struct Findings {
    int side = 0;  // points along each side of the slice
    // Total ink (CMYK output): the most, in percent, and the input where.
    bool ink = false;
    double mostInk = 0;
    std::vector<double> mostInkAt;
    // A comparison: the largest and mean difference and where the largest is.
    bool difference = false;
    std::string unit;
    double largest = 0, mean = 0;
    std::vector<double> worstAt;
};

// A transform a comparison draws, titled by its description (any bytes).
struct Side {
    std::string description;
    colour::Transform transform;
};

// How the libraries take a link that prints through a lut16 copy (a
// version 4 link): the original's ICC version and the copy's curve entries,
// which the picture names where Little CMS's own stages have others (a
// version 4 link's curves hold 2). version 0: the link prints as it is.
struct CopyFacts {
    double version = 0;
    int inputEntries = 0, outputEntries = 0;
};

// The link's picture as Little CMS runs it. description titles it; any
// bytes may stand in it. Every picture stays below 2 MB whatever the
// table's size: curves are drawn through a bounded number of samples, and
// slices through a bounded number of points.
std::string LinkSvg(const colour::LinkModel& link, const std::string& description, const Slice& slice,
                    Findings* findings = nullptr, const CopyFacts& copy = {});

// a against b, both with link's channels: what is compared (heading), the
// ramps of both and the map of distance(a, b) over the slice, in unit.
std::string ComparisonSvg(const colour::LinkModel& link, const std::string& heading, const Side& a, const Side& b,
                          const std::function<double(std::span<const double>, std::span<const double>)>& distance,
                          const std::string& unit, const Slice& slice, Findings* findings = nullptr);


// Text for XML character data and attribute values: invalid UTF-8, lone
// surrogates, noncharacters (U+FDD0 to U+FDEF, U+FFFE and U+FFFF of every
// plane) and control characters become U+FFFD, tabs and line breaks a
// blank, and & < > " ' references.
std::string XmlEscaped(const std::string& text);

}  // namespace picture
