// The installer process: finds the installer parent folder, builds the one
// engine for it and returns the engine's exit code.

#include <csignal>
#include <exception>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "InstallerComposition.h"
#include "actions/QIMEngine.h"
#include "actions/QIMPayloadRunners.h"
#include "engine/InstallerEngine.h"
#include "engine/PayloadRunners.h"
#include "foundation/FileSystemPath.h"
#include "frontends/WizardQuitCleanup.h"
#include "platform/MainBundle.h"
#include "platform/TerminationSignals.h"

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

namespace {

// What nobody reads: the quit clean-up without a log.
class SilentLog : public LogAppender {
 public:
  void AppendToLog(LogLevel, std::string const&) override {}
};

// The wizard's quit clean-up removes an unused session's own uninstall data
// with the install-action engine.
int UndoSession(QIMController& controller, LogAppender* log, std::string const& identifier,
                std::map<std::string, std::string> const& properties) {
  SilentLog silent;
  return QIMEngine::UninstallPayload(controller, log ? *log : silent, identifier, properties) ? 0
                                                                                              : 1;
}

// The shell sees only the low byte of the exit code: a failure whose low byte
// is 0 (256, 512, -256 ...) would read as success, so it exits 255 instead.
// The last line of output keeps the code itself.
int ProcessExitStatus(int code) {
  if (code != 0 && (code & 0xFF) == 0) return 255;
  return code & 0xFF;
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that goes away must not kill the installer halfway.
  std::signal(SIGPIPE, SIG_IGN);
  // A request to end waits for the running operation to roll back; the
  // engine and the front ends notice it on the main thread.
  platform::TerminationSignals::Install();
#ifdef VELTO_FAULT_SEAMS
  InjectFaults();
#endif

  // The default installer parent is the folder that holds the bundle.
  std::string bundle = platform::MainBundle::Path();
  if (bundle.empty()) return 5;
  std::string::size_type slash = bundle.rfind('/');
  std::string parent = slash == 0 ? "/" : bundle.substr(0, slash);

  static std::string const kParentOption = "--installerParent=";
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) {
    if (!argv[i]) continue;
    arguments.emplace_back(argv[i]);
    if (arguments.back().rfind(kParentOption, 0) == 0)
      parent = arguments.back().substr(kParentOption.size());
  }

  std::unique_ptr<FileSystemPath> installerParent;
  try {
    installerParent = std::make_unique<FileSystemPath>(parent);
  } catch (std::exception const&) {
    // Said with the first and last lines of every run, so a caller that
    // reads them sees why nothing ran.
    std::cout << "Begin Velto Setup" << std::endl
              << "The installer parent \"" << parent << "\" is not a valid absolute path."
              << std::endl
              << "End Velto Setup.  Exit code: 5" << std::endl;
    return 5;
  }
  InstallerEngine engine(*installerParent);
  InstallerComposition::Compose(engine);
  // The payload operations do not see the engine: their runners are the
  // process's (tests hand in scripted ones instead).
  PayloadRunners::SetInstance(std::make_shared<QIMPayloadRunners>());
  WizardQuitCleanup::SetSessionUndoer(&UndoSession);
  return ProcessExitStatus(engine.Main(arguments));
}
