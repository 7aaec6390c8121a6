#include "frontends/UIDriverSilentJSWorkflow.h"

#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bridge/BrelinCommonZSEngine.h"
#include "bridge/BrelinDataAccess.h"
#include "bridge/BrelinMutationAccess.h"
#include "bridge/JSMethodPublisherGroup.h"
#include "engine/InstallerEngine.h"
#include "foundation/FileSystemPath.h"
#include "foundation/FileSystemUtils.h"
#include "foundation/LogFactory.h"
#include "payload/BrelinConstants.h"
#include "payload/PayloadSessionManager.h"
#include "platform/TerminationSignals.h"

namespace {

// The page libraries that the workflow builds on, in the order they load.
char const* const kLibraryScripts[] = {"utils.js", "ContainerProxy.js", "localization.js"};

bool ReadScript(FileSystemPath const& folder, std::string const& name, std::string& text) {
  FileSystemPath file = folder;
  file.AppendUTF8Segment(name);
  std::vector<unsigned char> bytes;
  if (!FileSystemUtils::LoadFileContents(file, bytes)) return false;
  text.assign(bytes.begin(), bytes.end());
  return true;
}

// While the workflow runs, a termination signal stops it before its next
// instruction; the engine's waits cancel the running operation meanwhile. The
// request is repeated while the signal stands, so an evaluation that was just
// starting cannot drop it.
class SignalWatch {
 public:
  explicit SignalWatch(BrelinCommonZSEngine& engine)
      : fEngine(engine), fThread([this] { Watch(); }) {}
  ~SignalWatch() {
    fStop.store(true);
    fThread.join();
  }
  SignalWatch(SignalWatch const&) = delete;
  SignalWatch& operator=(SignalWatch const&) = delete;

 private:
  void Watch() {
    while (!fStop.load()) {
      if (platform::TerminationSignals::WaitFor(std::chrono::milliseconds(50)) != 0) {
        fEngine.RequestTermination();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
  }

  BrelinCommonZSEngine& fEngine;
  std::atomic<bool> fStop{false};
  std::thread fThread;
};

}  // namespace

bool UIDriverSilentJSWorkflow::Run() {
  if (!fEngine.GetPayloadSessionManager()) {
    std::cout << "Unable to initialize the session manager" << std::endl;
    return false;
  }

  FileSystemPath scripts = fEngine.GetInstallerParentPath();
  scripts.AppendUTF8Segment("resources").AppendUTF8Segment("common").AppendUTF8Segment("scripts");
  std::string workflow;
  if (!ReadScript(scripts, "silentWorkflow.js", workflow)) {
    std::cout << "Unable to load silent workflow from " << scripts.AsUTF8String() << std::endl;
    return false;
  }

  // The methods published to the workflow: the data queries, then the
  // state-changing calls (the window requests stay out of this mode). The
  // group shares the publishers and outlives the script host built over it.
  Logger* logger = LogFactory::Instance()->GetLogger(BrelinConstants::kBrelinLog);
  std::vector<std::shared_ptr<JSMethodPublisherInterface>> publishers = {
      std::make_shared<BrelinDataAccess>(&fEngine, logger),
      std::make_shared<BrelinMutationAccess>(&fEngine, logger)};
  JSMethodPublisherGroup group(publishers);
  BrelinCommonZSEngine engine(group);

  std::string text;
  for (char const* library : kLibraryScripts) {
    std::string part;
    if (ReadScript(scripts, library, part)) text += part;
  }
  text += workflow;
  // The engine takes text up to its first NUL, as the script library does.
  std::string::size_type nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);

  if (int signal = platform::TerminationSignals::Received()) {
    std::cout << "Termination signal " << signal << " received; the workflow does not run"
              << std::endl;
    return false;
  }
  ZvCore::Variant value;
  std::string error;
  bool evaluated;
  {
    SignalWatch watch(engine);
    evaluated = engine.EvalScript(text, value, error);
  }
  if (!evaluated) {
    std::cout << "Javascript error in Zuvascript: " << error << std::endl;
    return false;
  }
  return true;
}
