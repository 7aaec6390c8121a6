#pragma once
// Stands in for the Gestalt Manager of CoreServices (Gestalt(selector,
// &response)), for the selectors this system reads:
// - 'sysv': the OS version as the Mac encodes it, each decimal number in a
//   hexadecimal digit group: 0x1046 for 10.4.6; the minor and third numbers are
//   capped at 9 (10.4.11 gives 0x1049), as the Mac caps them;
// - 'sys1', 'sys2', 'sys3': the three numbers of the version, uncapped;
// - 'sysa': the processor family, 10 for Intel (x86 and x86-64), 2 for PowerPC;
// - 'ppcf' (PowerPC feature flags) is not answered: an Intel Mac answers it
//   only under PowerPC emulation, which this platform does not offer.
//
// SIMULATION: Linux has no Mac version, so the version is read from the system
// root's "System/Library/CoreServices/SystemVersion.plist" (its "ProductVersion"
// string), read again on every call. Without that file, or with a version that
// is not one to three decimal numbers, the version selectors report an error,
// so a plain Linux "/" honestly fails the installer's OS check. The processor
// family comes from uname(2).
//
// Thread-safety: any thread may call.

#include <cstdint>

#include "platform/FourCharCode.h"
#include "platform/MacErrors.h"

namespace platform {

inline constexpr uint32_t kGestaltSystemVersion = FourCharCode('s', 'y', 's', 'v');
inline constexpr uint32_t kGestaltSystemVersionMajor = FourCharCode('s', 'y', 's', '1');
inline constexpr uint32_t kGestaltSystemVersionMinor = FourCharCode('s', 'y', 's', '2');
inline constexpr uint32_t kGestaltSystemVersionBugFix = FourCharCode('s', 'y', 's', '3');
inline constexpr uint32_t kGestaltSysArchitecture = FourCharCode('s', 'y', 's', 'a');
inline constexpr uint32_t kGestaltPowerPCProcessorFeatures = FourCharCode('p', 'p', 'c', 'f');

inline constexpr int32_t kGestaltPowerPC = 2;
inline constexpr int32_t kGestaltIntel = 10;

// The Gestalt Manager's own error numbers.
inline constexpr OSStatus kGestaltUnknownErr = -5550;        // the fact cannot be had
inline constexpr OSStatus kGestaltUndefSelectorErr = -5551;  // selector not answered here

// kNoErr with the answer in `response`, or an error with `response` untouched.
OSStatus Gestalt(uint32_t selector, int32_t* response);

}  // namespace platform
