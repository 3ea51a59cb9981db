// A lut16 copy of a device link the libraries cannot translate as it is: a
// version 4 link (an 'mAB ' A2B0 table, linkicc's default) or any link that
// Little CMS reads. The copy is a version 2 device link with a lut16 A2B0
// table and the original's description, which the libraries translate as
// any other: its input and output curves are the link's first and last
// curves (at 4096 entries), its colour table what lies between them as
// Little CMS runs it, sampled on a grid (the link's own, so that both
// interpolate between the same points). Where the link has Lab on a side,
// its version 4 numbers go through the copy's curves into version 2 Lab.
//
// For hosts: the tool, the CUPS driver and filter, and Python through the
// tool. A host places the copy in its private staging folder under the
// original's name and hands that to the library.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "colour/link_model.h"
#include "icc/icc_reader.h"

namespace colour {

// Whether bytes hold a device link whose lut16 the libraries' reader does
// not find where its A2B0 tag points (a version 4 'mAB ' table, a lut8):
// one the libraries refuse and a copy can stand for. Reads the header and
// the header block only, through the libraries' reader (icc/).
bool NeedsLut16Copy(std::span<const unsigned char> bytes);
// The same for a file the reader reads where it lies (a host's open link),
// so that a link printed as it is is never read whole.
bool NeedsLut16Copy(icc::Source& source);

// The grid a copy of link is sampled on: the link's own where it has a
// colour table (at least 2, at most 255 points), else 33 points for up to
// three inputs, 17 for four and 9 for more.
int CopyGridPoints(const LinkModel& link);

struct Lut16Copy {
    std::vector<unsigned char> icc;  // the version 2 device link
    int gridPoints = 0;
};

// Samples link on gridPoints points along each input (0: CopyGridPoints).
// description goes into the copy's 'desc' tag. False, with why, when Little
// CMS cannot write the copy or the table would pass 4 million points or
// 32 MB (a grid no real link has, which would take seconds per job).
bool MakeLut16Copy(const LinkModel& link, int gridPoints, const std::string& description, Lut16Copy* copy,
                   std::string* why);

// How far a copy's answers (through Little CMS on the copy) lie from the
// original's, in lut16 units, over the centres of the copy's grid cells
// (where sampling errs most) and 2000 reproducible random points.
struct CopyAccuracy {
    double largest = 0.0;  // the largest difference of any output channel
    double mean = 0.0;     // the mean over points and channels
    std::vector<double> worstAt;  // the input that gave the largest
    uint64_t points = 0;
};
CopyAccuracy MeasureCopy(const LinkModel& original, const LinkModel& copy, int gridPoints);


}  // namespace colour
