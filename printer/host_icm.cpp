// Host image colour management: switching ICM off or on for a printer's
// device context, and setting the mode recorded before back. One recorded
// mode serves the whole library, whichever device the last switch named.
#include "printer/host_icm.h"
#include "common/trace_messages.h"

#include "clrinfo41.h"
#include "common/result_codes.h"
#include "platform/trace.h"
#include "profiles/library_state.h"
#include "platform/platform.h"

namespace printer {

using ostrel::TraceFormat;
using ostrel::TraceId;
namespace {

struct IcmTexts {
    const char* noDeviceContext;
    const char* mode;
    const char* notSet;
};

constexpr IcmTexts kDisable = {TraceFormat(TraceId::kDisableNoDevice), TraceFormat(TraceId::kDisableMode),
                               TraceFormat(TraceId::kDisableFailed)};
constexpr IcmTexts kEnable = {TraceFormat(TraceId::kEnableNoDevice), TraceFormat(TraceId::kEnableMode),
                              TraceFormat(TraceId::kEnableFailed)};
constexpr IcmTexts kRestore = {TraceFormat(TraceId::kRestoreNoDevice), TraceFormat(TraceId::kRestoreMode),
                               TraceFormat(TraceId::kRestoreFailed)};

// Records the device context's mode, then applies newMode (Disable, Enable);
// or applies the recorded mode (Restore, recordFirst false).
int32_t SwitchIcm(profiles::LibraryState& state, const char* device, int32_t newMode, bool recordFirst,
                  const IcmTexts& texts) {
    profiles::PMYSTUFF stuff = nullptr;
    if (state.Get(&stuff) != ostrel::kOk) return 0;
    const platform::DeviceContext dc = platform::CreateDeviceContext(device);
    if (dc == platform::kNoDeviceContext) {
        ostrel::Trace(texts.noDeviceContext, device != nullptr ? device : "");
        return 0;
    }
    if (recordFirst) stuff->savedIcmMode = platform::SetIcmMode(dc, platform::kIcmQuery);
    ostrel::Trace(texts.mode, int(stuff->savedIcmMode));
    const int32_t mode = recordFirst ? newMode : stuff->savedIcmMode;
    const bool set = platform::SetIcmMode(dc, mode) != 0;
    if (!set) ostrel::Trace(texts.notSet, int(mode));
    platform::DeleteDeviceContext(dc);
    return set ? 1 : 0;
}

}  // namespace

int32_t DisableHostIcm(profiles::LibraryState& state, const char* device) {
    return SwitchIcm(state, device, platform::kIcmOff, true, kDisable);
}

int32_t EnableHostIcm(profiles::LibraryState& state, const char* device) {
    return SwitchIcm(state, device, platform::kIcmOn, true, kEnable);
}

int32_t RestoreHostIcm(profiles::LibraryState& state, const char* device) {
    return SwitchIcm(state, device, 0, false, kRestore);
}

}  // namespace printer
