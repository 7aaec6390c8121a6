#include "frontends/UIDriverFullGUI.h"

#include <iostream>

bool UIDriverFullGUI::Run() {
  std::cerr << "The installation wizard is not built yet; use --mode=terminal or --mode=silent."
            << std::endl;
  return false;
}
