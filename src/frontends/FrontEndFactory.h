#pragma once
// Makes the front end of a UI mode; app/ hands this to the installer engine
// as its UI driver factory.

#include <memory>

class InstallerEngine;
class UIDriver;

namespace FrontEndFactory {

// 0 the wizard, 1 the terminal listing, 2 the silent workflow; an empty
// pointer for any other mode. The driver keeps a reference to `engine`. The
// wizard comes from its module (WizardModuleLoader), loaded on first use.
std::shared_ptr<UIDriver> MakeDriver(InstallerEngine& engine, int mode);

}  // namespace FrontEndFactory
