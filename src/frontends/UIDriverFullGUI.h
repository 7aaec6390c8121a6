#pragma once
// The wizard front end, the default mode. This build has no wizard window:
// Run says so on standard error and fails the start, so the installer ends
// with exit code 4; Alert shows nothing (there is no window to show it in).
//
// Threads: main thread only.

#include "engine/UIDriver.h"

class UIDriverFullGUI : public UIDriver {
 public:
  explicit UIDriverFullGUI(InstallerEngine& engine) : UIDriver(engine) {}

  // Writes one line on standard error and returns false.
  bool Run() override;
};
