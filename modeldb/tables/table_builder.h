// Builds a full PM_Printer record at compile time from a compact description,
// with the fixed filler of spare option and value slots. Both editions of the
// table go through this one builder.
#pragma once

#include <cstdint>
#include <span>

#include "modeldb/model_records.h"
#include "modeldb/tables/fragments.h"

namespace modeldb::tables {

struct ValueDesc {
    const char* Name;
    const char* Key;
    uint64_t Code;
    const char* PS;                   // fragment, or the prefix when Transform is set
    const char* Transform = nullptr;  // colour-correction transform name
};

struct OptionDesc {
    const char* Name;
    const char* Key;
    uint64_t Mask;
    std::span<const ValueDesc> Values;
};

struct PrinterDesc {
    const char* Name;
    const char* ManufacturerTag;
    const char* ModelTag;
    std::span<const OptionDesc> Options;
};

// A colour-correction fragment is this prefix, the transform name and this suffix.
inline constexpr char kTransformPrefix[] =
    "<< /DeviceRenderingInfo << /Type 2 /VirtualColorDevice << /Type 3 /ColorTransform /";
inline constexpr char kTransformSuffix[] = " >> >> >> setpagedevice";

namespace detail {

template <std::size_t N>
constexpr void CopyText(char (&field)[N], const char* text) {
    std::size_t i = 0;
    for (; text[i] != '\0'; ++i) {
        if (i + 1 >= N) throw "text does not fit its field";
        field[i] = text[i];
    }
    for (; i < N; ++i) field[i] = '\0';
}

template <std::size_t N>
constexpr std::size_t AppendText(char (&field)[N], std::size_t at, const char* text) {
    for (std::size_t i = 0; text[i] != '\0'; ++i, ++at) {
        if (at + 1 >= N) throw "text does not fit its field";
        field[at] = text[i];
    }
    field[at] = '\0';
    return at;
}

constexpr void CopyTag(char (&tag)[4], const char* text) {
    for (int i = 0; i < 4; ++i) tag[i] = text[i];
}

constexpr void FillValue(PM_Value& v, const char* name, const char* key, uint64_t code, const char* ps,
                         const char* transform) {
    CopyText(v.Info.Name, name);
    CopyText(v.Info.Key, key);
    v.Info.Code = code;
    v.Info.Flag = 0;
    for (auto& r : v.Info.Reserved) r = 0;
    CopyText(v.PS, "");
    std::size_t len = AppendText(v.PS, 0, ps);
    if (transform != nullptr) {
        len = AppendText(v.PS, len, transform);
        len = AppendText(v.PS, len, kTransformSuffix);
    }
    v.Info.PSLength = uint32_t(len);
}

// A spare slot holds "%!" in its fragment field, never delivered: PSLength is 0.
constexpr void FillSpareValue(PM_Value& v) {
    FillValue(v, "NoValue", "NoKey", 0, "%!", nullptr);
    v.Info.PSLength = 0;
}

constexpr void FillOptionHead(PM_Option& o, const char* name, const char* key, uint64_t mask, uint32_t count) {
    CopyText(o.Info.Name, name);
    CopyText(o.Info.Key, key);
    o.Info.Flag = 1;
    for (auto& r : o.Info.Reserved) r = 0;
    o.Info.ValueCount = count;
    o.Info.Mask = mask;
}

}  // namespace detail

constexpr PM_Printer BuildPrinter(const PrinterDesc& desc) {
    PM_Printer p{};
    detail::CopyText(p.Name, desc.Name);
    p.FamilyCount = 0;
    detail::CopyTag(p.ManufacturerTag, desc.ManufacturerTag);
    detail::CopyTag(p.ModelTag, desc.ModelTag);
    if (desc.Options.size() > kMaxOptions) throw "too many options";
    // The printer queries find media class, output mode and colour correction
    // by identifier: an edition that moved them would answer for another option.
    if (desc.Options.size() <= kColorCorrectionOption || desc.Options[kMediaClassOption].Mask != kMediaMask ||
        desc.Options[kOutputModeOption].Mask != kModeMask || desc.Options[kColorCorrectionOption].Mask != kColorMask)
        throw "media class, output mode and colour correction are not at their identifiers";
    p.OptionCount = uint16_t(desc.Options.size());
    for (uint32_t oi = 0; oi < kMaxOptions; ++oi) {
        PM_Option& o = p.Options[oi];
        if (oi < desc.Options.size()) {
            const OptionDesc& od = desc.Options[oi];
            if (od.Values.size() > kMaxValues) throw "too many values";
            detail::FillOptionHead(o, od.Name, od.Key, od.Mask, uint32_t(od.Values.size()));
        } else {
            detail::FillOptionHead(o, "NoOption", "NoKey", 0, 0);
        }
        for (uint32_t vi = 0; vi < kMaxValues; ++vi) {
            if (vi < o.Info.ValueCount) {
                const ValueDesc& vd = desc.Options[oi].Values[vi];
                if ((vd.Code & ~o.Info.Mask) != 0) throw "value code outside its option mask";
                detail::FillValue(o.Values[vi], vd.Name, vd.Key, vd.Code, vd.PS, vd.Transform);
            } else {
                detail::FillSpareValue(o.Values[vi]);
            }
        }
    }
    return p;
}

}  // namespace modeldb::tables
