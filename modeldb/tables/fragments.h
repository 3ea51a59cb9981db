// PostScript fragments that both editions of the model table share.
#pragma once

namespace modeldb::tables {

// Paper; padded with 33 blanks to the 89 characters of the other media fragments.
inline constexpr char kMediaPaper[] =
    "<< /MediaClass (Paper) /ManualFeed false                                 >> setpagedevice";
inline constexpr char kMediaOther[] =
    "<< /MediaPosition 1 /MediaClass null /TraySwitch false /ManualFeed false >> setpagedevice";

inline constexpr char kModeStandard[] =
    "<< /ProcessColorModel /DeviceCMYK /HWResolution [1200 600] /DeviceRenderingInfo currentpagedevice 1 index "
    "get 1 dict copy dup /ValuesPerColorComponent 2 put>> setpagedevice";
inline constexpr char kModePhoto[] =
    "<< /ProcessColorModel /DeviceCMYK /HWResolution [600 600] /DeviceRenderingInfo currentpagedevice 1 index "
    "get 1 dict copy dup /ValuesPerColorComponent 16 put>> setpagedevice";

inline constexpr char kMonochrome[] =
    "<< /DeviceRenderingInfo currentpagedevice 1 index get 1 dict copy dup /VirtualColorDevice << /Type 1 "
    "/ColorTransform /Gray >> put >> setpagedevice";

static_assert(sizeof(kMediaPaper) - 1 == 89);
static_assert(sizeof(kMediaOther) - 1 == 89);
static_assert(sizeof(kModeStandard) - 1 == 172);
static_assert(sizeof(kModePhoto) - 1 == 172);
static_assert(sizeof(kMonochrome) - 1 == 146);

// Masks of the three options; the same in both editions.
inline constexpr unsigned long long kMediaMask = 0x000000FF0000000FULL;
inline constexpr unsigned long long kModeMask = 0x00000F0000000000ULL;
inline constexpr unsigned long long kColorMask = 0x00FF000000000000ULL;

}  // namespace modeldb::tables
