/*
 * Opens the wizard's shared library once, looks up its entry function and makes drivers with it.
 * Load keeps either the function or a reason for its absence, and MakeDriver turns a reason into a
 * substitute driver whose Run prints it and fails, so callers get a driver object in both cases.
 */
#include "frontends/WizardModuleLoader.h"

#include <iostream>
#include <mutex>

#include "engine/UIDriver.h"
#include "platform/MainBundle.h"
#include "platform/SharedLibrary.h"

namespace WizardModuleLoader {
namespace {

// Stands in for the wizard when its module is missing or does not load (no
// toolkit on this machine): the run fails like a wizard without a display.
class UnavailableWizard : public UIDriver {
 public:
  UnavailableWizard(InstallerEngine& engine, std::string reason)
      : UIDriver(engine), reason_(std::move(reason)) {}
  bool Run() override {
    std::cerr << "The installation wizard is not available: " << reason_ << std::endl;
    return false;
  }

 private:
  std::string reason_;
};

struct Loaded {
  EntryFunction entry = nullptr;
  std::string error;
};

Loaded const& Load() {
  // The outcome is kept whether it is good or bad: after a failed load, later calls return the
  // same error without trying again.
  static Loaded loaded;
  static std::once_flag once;
  std::call_once(once, [] {
    std::string const bundle = platform::MainBundle::Path();
    if (bundle.empty()) {
      loaded.error = "the installer bundle was not found";
      return;
    }
    std::string const path = ModulePath(bundle);
    std::shared_ptr<platform::SharedLibrary> library =
        platform::SharedLibrary::Open(path, loaded.error);
    if (!library) return;
    loaded.entry = reinterpret_cast<EntryFunction>(library->Symbol(kEntryName));
    // The library opened but lacks the exported name, so the error names the path that was tried.
    if (!loaded.entry) loaded.error = path + " has no wizard in it";
  });
  return loaded;
}

}  // namespace

std::string ModulePath(std::string const& bundlePath) {
  return bundlePath + "/Contents/PlugIns/" + kModuleName;
}

std::shared_ptr<UIDriver> MakeDriver(InstallerEngine& engine) {
  Loaded const& loaded = Load();
  if (!loaded.entry) return std::make_shared<UnavailableWizard>(engine, loaded.error);
  return std::shared_ptr<UIDriver>(loaded.entry(engine));
}

}  // namespace WizardModuleLoader
