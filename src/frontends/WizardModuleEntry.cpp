// The wizard module's one export, which the program finds by name (see
// WizardModuleLoader.h).

#include <type_traits>

#include "frontends/UIDriverFullGUI.h"
#include "frontends/WizardModuleLoader.h"

extern "C" __attribute__((visibility("default"))) UIDriver* VeltoMakeWizardDriver(
    InstallerEngine& engine) {
  static_assert(
      std::is_same_v<decltype(&VeltoMakeWizardDriver), WizardModuleLoader::EntryFunction>);
  return new UIDriverFullGUI(engine);
}
