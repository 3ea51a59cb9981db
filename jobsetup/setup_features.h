// Copies a PostScript job with features of a host's own in its document setup
// section: the CUPS filter's DeviceLink feature, and the printer application's
// option code and device link. In cupsd every PostScript job passes pstops
// first, which has written each marked option's code there, the DeviceLink
// feature among them in its *OrderDependency place; the filter fills that
// feature. A job that skipped pstops (a client sent finished PostScript, or
// the printer application's own conversion) gets the features added.
#pragma once

#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace ostrel41jobs {

// Writes the feature: its %%BeginFeature line, its code and %%EndFeature,
// each line ended. False when the output failed or the job was stopped.
using FeatureWriter = std::function<bool(std::FILE* out)>;

struct SetupFeature {
    std::string keyword;  // the main keyword, without '*'
    FeatureWriter write;
};

// Copies in to out and calls each feature's write once. Before the job's
// first page, the first feature of each keyword (letter case ignored) is
// replaced, from its %%BeginFeature line to its %%EndFeature line (one
// without %%EndFeature ends at its guard's "} stopped cleartomark"). The
// features a job lacks are added, in the order given, guarded as pstops
// guards option code: before %%EndSetup; in a setup section of their own
// before the first page when the job has none; in one before the first code
// outside the prolog when the job has neither setup section nor pages (an
// EPS file), so that they apply to its drawing; after the first line of a job
// without DSC comments. A ^D, or PJL (the universal exit language and @PJL
// lines), before the PostScript stays first, as the printer must read it
// before any PostScript. Counted data (%%BeginData, %%BeginBinary) is never
// read for comments. Each feature goes between a save and a restore of the
// depths of the operand and dictionary stacks, so that one failing part-way
// leaves neither stack as it was left. The rest is copied as it stands.
// False when reading, writing or a write failed.
bool CopyWithFeatures(std::FILE* in, std::FILE* out, std::span<const SetupFeature> features);

}  // namespace ostrel41jobs
