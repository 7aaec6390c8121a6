/*
 * Turns a mode number into a driver: mode 0 goes through the module loader, the others are
 * constructed here.
 */
#include "frontends/FrontEndFactory.h"

#include "frontends/UIDriverSilentJSWorkflow.h"
#include "frontends/UIDriverTerminal.h"
#include "frontends/WizardModuleLoader.h"

namespace FrontEndFactory {

std::shared_ptr<UIDriver> MakeDriver(InstallerEngine& engine, int mode) {
  switch (mode) {
    case 0:
      return WizardModuleLoader::MakeDriver(engine);
    case 1:
      return std::make_shared<UIDriverTerminal>(engine);
    case 2:
      return std::make_shared<UIDriverSilentJSWorkflow>(engine);
    default:
      // Callers have to test for this before using the driver.
      return nullptr;
  }
}

}  // namespace FrontEndFactory
