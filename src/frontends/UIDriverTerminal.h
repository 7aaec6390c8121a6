#pragma once
// The terminal front end: lists the installer parent folder and the engine's
// installation properties on standard output. It cannot fail.
//
// Threads: main thread only.

#include <memory>

#include "engine/UIDriver.h"

class UIDriverTerminal : public UIDriver {
 public:
  explicit UIDriverTerminal(InstallerEngine& engine) : UIDriver(engine) {}

  // Writes "Installer Parent Path: <path>", "Installation properties:" and one
  // line per property in key order (a tab, the key, " = ", the value), each
  // flushed; returns true.
  bool Run() override;

  class UIDriverTerminalData {};

 private:
  std::shared_ptr<UIDriverTerminalData> fData;  // stays empty
};
