#pragma once
// The silent front end: runs the install medium's workflow script
// ("resources/common/scripts/silentWorkflow.js" under the installer parent,
// after the page libraries "utils.js", "ContainerProxy.js" and
// "localization.js" of the same folder) in one script engine whose global
// functions are the installer's published methods. The workflow drives the
// installation and may set the exit code.
//
// Threads: main thread only; the workflow's waits keep the main thread's task
// queue turning.

#include "engine/UIDriver.h"

class UIDriverSilentJSWorkflow : public UIDriver {
 public:
  explicit UIDriverSilentJSWorkflow(InstallerEngine& engine) : UIDriver(engine) {}

  // False, with a line on standard output, without a payload session, without
  // the workflow file, or when the script fails; true when it ran through.
  bool Run() override;
};
