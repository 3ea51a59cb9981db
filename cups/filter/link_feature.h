// Copies a PostScript job with the device link's feature in its document
// setup section. In cupsd every PostScript job passes pstops first, which has
// written each marked option's code there, the DeviceLink feature among them
// in its *OrderDependency place; the filter fills that feature. A job that
// skipped pstops (a client sent finished PostScript) gets the feature added.
#pragma once

#include <cstdio>
#include <functional>
#include <string_view>

namespace ostrel41cups {

// Writes the feature: its %%BeginFeature line, its code and %%EndFeature,
// each line ended. False when the output failed or the job was stopped.
using FeatureWriter = std::function<bool(std::FILE* out)>;

// Copies in to out and calls write once. Before the job's first page, the
// first feature of keyword (letter case ignored) is replaced, from its
// %%BeginFeature line to its %%EndFeature line. A job without one gets it
// guarded as pstops guards option code: before %%EndSetup, in a setup section
// of its own before the first page when it has none, after the first line of
// a job without DSC comments. The feature goes between a save and a restore
// of the depths of the operand and dictionary stacks, so that one failing
// part-way leaves neither stack as it was left. The rest is copied as it
// stands. False when reading, writing or write failed.
bool CopyWithFeature(std::FILE* in, std::FILE* out, std::string_view keyword, const FeatureWriter& write);

}  // namespace ostrel41cups
