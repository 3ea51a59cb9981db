// Until the job-setup folder lands: the several-feature call over the CUPS
// filter's one-feature routine (all features in one guarded feature).
// Removed when jobsetup/setup_features.h is merged.
#pragma once

#include <cstdio>
#include <span>
#include <string>

#include "filter/link_feature.h"

namespace ostrel41jobs {

using FeatureWriter = ostrel41cups::FeatureWriter;

struct SetupFeature {
    std::string keyword;
    FeatureWriter write;
};

inline bool CopyWithFeatures(std::FILE* in, std::FILE* out, std::span<const SetupFeature> features) {
    return ostrel41cups::CopyWithFeature(in, out, features.empty() ? "DeviceLink" : features.back().keyword,
                                         [&](std::FILE* o) {
                                             for (const SetupFeature& f : features)
                                                 if (!f.write(o)) return false;
                                             return true;
                                         });
}

}  // namespace ostrel41jobs
