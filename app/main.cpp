// The installer process: finds the installer parent folder, builds the one
// engine for it and returns the engine's exit code.

#include <csignal>
#include <string>
#include <vector>

#include "engine/InstallerEngine.h"
#include "foundation/FileSystemPath.h"
#include "platform/MainBundle.h"

#ifdef VELTO_FAULT_SEAMS
#include <cstdlib>
#include <stdexcept>

#include "engine/InstallerEngineTestHooks.h"
#include "scripting/ZvCore.h"

namespace {

// Only the fault-injection build reads this: VELTO_INJECT_FAULT names the
// fault that the start-up meets ("script-engine", "exception", or
// "exit-code=N" for a front end that set N).
void InjectFaults() {
  char const* fault = std::getenv("VELTO_INJECT_FAULT");
  if (!fault) return;
  std::string name = fault;
  if (name == "script-engine") {
    ZvCore::InitTerm::setInitFailureForTesting(true);
  } else if (name == "exception") {
    InstallerEngineTestHooks::SetBeforeFrontEndHook(
        [](InstallerEngine&) { throw std::runtime_error("injected fault"); });
  } else if (name.rfind("exit-code=", 0) == 0) {
    int code = std::atoi(name.c_str() + 10);
    InstallerEngineTestHooks::SetBeforeFrontEndHook(
        [code](InstallerEngine& engine) { engine.SetExitCode(code); });
  }
}

}  // namespace
#endif

int main(int argc, char** argv) {
  // A reader that goes away must not kill the installer halfway.
  std::signal(SIGPIPE, SIG_IGN);
#ifdef VELTO_FAULT_SEAMS
  InjectFaults();
#endif

  std::string parent;
  std::string bundle = platform::MainBundle::Path();
  if (!bundle.empty()) {
    std::string::size_type slash = bundle.rfind('/');
    parent = slash == 0 ? "/" : bundle.substr(0, slash);
  }

  static std::string const kParentOption = "--installerParent=";
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) {
    if (!argv[i]) continue;
    arguments.emplace_back(argv[i]);
    if (arguments.back().rfind(kParentOption, 0) == 0)
      parent = arguments.back().substr(kParentOption.size());
  }
  if (parent.empty()) return 5;

  int code = 5;
  try {
    FileSystemPath installerParent(parent);
    InstallerEngine engine(installerParent);
    code = engine.Main(arguments);
  } catch (std::exception const&) {
    // Only the path can throw here: Main catches everything else itself.
    return 5;
  }
  return code;
}
