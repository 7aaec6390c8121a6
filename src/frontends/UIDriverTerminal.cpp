/*
 * Prints the engine's parent path and properties, and reports success even when the engine has no
 * property map, in which case just the heading appears.
 */
#include "frontends/UIDriverTerminal.h"

#include <iostream>

#include "engine/InstallerEngine.h"

bool UIDriverTerminal::Run() {
  std::cout << "Installer Parent Path: " << fEngine.GetInstallerParentPath().AsUTF8String()
            << std::endl;
  std::cout << "Installation properties:" << std::endl;
  if (std::shared_ptr<InstallerEngine::StringMap> properties = fEngine.GetPropertyMap()) {
    for (auto const& [key, value] : *properties)
      std::cout << "\t" << key << " = " << value << std::endl;
  }
  return true;
}
