// Copies a PostScript job and puts the filter's own setup code into its
// document setup section, leaving everything else as it was.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace ostrel41cups {

// Writes the filter's setup code; false when the output failed.
using SetupWriter = std::function<bool(std::FILE* out)>;

// Copies in to out and calls write once, inside the document setup section:
// where the first feature of one of ownKeywords stood (so the PPD's order
// among the job's features holds), otherwise just before %%EndSetup. The
// features of ownKeywords that the job carries (an earlier filter wrote the
// PPD's code for them) are left out, with the "[{" and "} stopped cleartomark"
// around them, so each option's code is in the job once; one without its
// %%EndFeature ends with its guard, or is kept when that cannot be told.
// A DSC job without a setup section gets one before its first page, or before
// the first code outside its prolog (an EPS file's drawing); a job without
// DSC comments gets the code after its first line. Control-Ds and PJL before
// the PostScript stay first, the data of %%BeginData and %%BeginBinary is
// copied as it stands, and the filter's lines never join a job's last line
// that has no line end. False when reading or writing failed.
bool CopyWithSetup(std::FILE* in, std::FILE* out, const std::vector<std::string>& ownKeywords,
                   const SetupWriter& write);

}  // namespace ostrel41cups
