/*
 * Supplies the defaults a front end inherits: a null prompt is refused, any other gets the unknown
 * response, and no alert is shown.
 */
#include "engine/UIDriver.h"

#include "engine/InstallerEngine.h"
#include "foundation/UserInterfaceMessagePrompt.h"

bool UIDriver::operator()(UserInterfaceMessagePrompt* prompt) {
  if (!prompt) return false;
  return prompt->SetUserResponseOption(NOLTUIRequest::kResponseUnknown);
}

bool UIDriver::Run() { return fEngine.BeginInstallation(); }

bool UIDriver::Alert(std::string const&, std::string const&, std::string const&) { return false; }
