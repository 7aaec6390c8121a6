#pragma once
// Stands in for CoreGraphics' size of the main display (CGDisplayPixelsWide
// and CGDisplayPixelsHigh of CGMainDisplayID).
//
// On Linux the size is the preferred mode of the first connected display
// connector that the kernel lists in "/sys/class/drm" (connectors in name
// order; the first line of a connector's "modes" is its preferred mode).
//
// SIMULATION: a system root may declare the main display in
// "<root>/etc/simulated-display.conf", one line "width=W height=H"; the
// declaration wins over what the kernel lists, so tests and headless machines
// can stand for a Mac with a screen. Without either there is no display, and
// the answer says so.
//
// Thread-safety: any thread may call; nothing is cached.

#include <string_view>

namespace platform {

// True with the size in pixels; false when no display is declared or
// connected (both left untouched).
bool MainDisplaySize(unsigned int& width, unsigned int& height);

// Parses a declaration text ("width=W height=H", in any order); false when a
// number is missing, not decimal or 0. Exposed for tests.
bool ParseDisplayDeclaration(std::string_view text, unsigned int& width, unsigned int& height);

}  // namespace platform
