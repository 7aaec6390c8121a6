#pragma once
// Finds the wizard front end at run time. The wizard and the toolkit it
// draws with live in a module of their own inside the installer bundle
// (Contents/PlugIns), so that the terminal and silent front ends never map a
// toolkit library, and a machine without the toolkit still installs silently.
// The module resolves the installer's own code from the program that loads
// it, so it holds only the wizard and shares the program's state.
//
// Threads: main thread only.

#include <memory>
#include <string>

class InstallerEngine;
class UIDriver;

namespace WizardModuleLoader {

// The module's file name inside Contents/PlugIns.
inline constexpr char kModuleName[] = "VeltoWizard.so";
// The function the module exports: a new wizard driver, owned by the caller.
inline constexpr char kEntryName[] = "VeltoMakeWizardDriver";
using EntryFunction = UIDriver* (*)(InstallerEngine&);

// The module's path in the bundle at `bundlePath`.
std::string ModulePath(std::string const& bundlePath);

// The wizard driver for `engine`, from the module of the main bundle (loaded
// on the first call, kept for the process's life). When the module cannot be
// loaded, a driver that says why on standard error and fails to start, so
// the engine ends as it does without a display.
std::shared_ptr<UIDriver> MakeDriver(InstallerEngine& engine);

}  // namespace WizardModuleLoader
