#pragma once
// The one process-wide engine: it turns the command line into options and a UI
// mode, checks that the machine can run the installer, starts the script-engine
// libraries, builds the front end of the mode with the prompt queue of the
// install thread, and runs the front end. While the front end runs, the front
// ends and the script methods reach the payload session, the install thread
// and the options through the engine.
//
// Ownership: the engine owns, through shared pointers, the option and property
// maps, the payload session, the UI driver, the current install thread, the
// prompt queue and list, the script-engine guard and the engine locale.
// Main empties the UI driver and releases the payload session at its end,
// and only after an operation still running then has been cancelled and has
// ended (FinishRunningOperation), so nothing the thread uses (the session,
// the logs, the databases) goes while it runs. The install thread also shares
// what it uses (its operation, the prompt queue and list), so an engine
// destroyed without Main frees nothing the thread still needs.
//
// Threads: every member is called on the main thread (by Main, the front ends
// and the script methods). The engine has no lock; the install thread never
// calls it.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/FileSystemPath.h"
#include "foundation/NOLTMessage.h"
#include "foundation/UIThreadOperationManager.h"
#include "payload/PayloadOperationConstants.h"

class Logger;
class PayloadSessionManager;
class ThreadOperation;
class ThreadPayloadOperation;
class ThreadPayloadOperationState;
class ProxyScriptRunner;
class UIDriver;
class UserInterfaceMessagePrompt;
class ZSInitManager;

class InstallerEngine {
 public:
  using StringMap = std::map<std::string, std::string>;

  // The exit code of a run whose front end ended while an operation ran,
  // when that operation was then cancelled (or failed) rather than complete.
  static constexpr int kExitOperationNotCompleted = 14;
  // A run ended by a termination signal exits with this plus its number.
  static constexpr int kExitSignalBase = 128;

  // The engine for the installer parent folder (the folder that holds the
  // application bundle). Builds nothing else: the option map stays empty until
  // Main, the property map is created empty.
  explicit InstallerEngine(FileSystemPath const& installerParent);

  // The front end of a UI mode (0 full GUI, 1 terminal, 2 silent) for this
  // engine, or an empty pointer when that mode has none. The front ends live
  // above the engine, so app/ hands their maker in before Main.
  using UIDriverFactory = std::function<std::shared_ptr<UIDriver>(InstallerEngine&, int mode)>;
  void SetUIDriverFactory(UIDriverFactory factory) { fUIDriverFactory = std::move(factory); }
  // The evaluator of third party proxy scripts (the script bridge's, handed
  // in by app/); null until set, and then proxy scripts cannot run. The
  // engine shares it.
  void SetProxyScriptRunner(std::shared_ptr<ProxyScriptRunner> runner) {
    fProxyScriptRunner = std::move(runner);
  }
  ProxyScriptRunner* GetProxyScriptRunner() const { return fProxyScriptRunner.get(); }
  // Releases the payload session first. An install thread that still runs
  // keeps what it uses alive by itself.
  ~InstallerEngine();
  InstallerEngine(InstallerEngine const&) = delete;
  InstallerEngine& operator=(InstallerEngine const&) = delete;

  // The whole run: returns the process exit code (0 success, 1 bad "mode", 2
  // unknown UI mode, 3 script engine failed, 4 front end failed, 5 no front
  // end, 9 OS too old, 10 unsupported root volume, 12 database integrity,
  // 13 media optimisation failed, 14 the front end ended while an operation
  // ran and that operation did not complete, 128 + the signal number when a
  // termination signal ended the run, 9999 unexpected exception, or what the
  // front end set with SetExitCode). Writes its progress lines to standard
  // output. Call once.
  int Main(std::vector<std::string> const& rawArguments);

  // Replaces the option map by the options of `arguments` (every argument
  // that begins with "--": the key up to the first "=", the value after it;
  // the first occurrence of a key wins) and takes the UI mode from "mode".
  // False, with the mode left as it was, for a "mode" that is not one of
  // "gui", "GUI", "terminal", "Terminal", "silent", "Silent".
  bool ProcessArgumentVector(std::vector<std::string> const& arguments);

  std::vector<std::string> GetRawArguments() const { return fRawArguments; }
  // Shared, not copied; empty pointer before Main parsed the arguments.
  std::shared_ptr<StringMap> GetArgumentMap() const { return fArgumentMap; }
  std::shared_ptr<StringMap> GetPropertyMap() const { return fPropertyMap; }
  FileSystemPath GetInstallerParentPath() const { return fInstallerParentPath; }
  // 0 full GUI, 1 terminal, 2 silent.
  int GetUIMode() const { return fUIMode; }
  void SetExitCode(int code) { fExitCode = code; }
  void SetSessionInitialized(bool initialized) { fSessionInitialized = initialized; }
  bool GetSessionInitialized() const { return fSessionInitialized; }
  void SetEngineLocale(std::string const& locale);
  // Copies the locale into `locale` when one was set; leaves it unchanged
  // otherwise.
  void GetEngineLocale(std::string& locale) const;

  // Whether the most recent operation started was the bootstrapper's: set by
  // InstallBootstrapper, cleared by InstallPayload and BeginInstallation,
  // each only when it starts (or, for BeginInstallation, when nothing runs).
  bool GetBootstrapping() const { return fBootstrapping; }

  // The payload session, created on first use from the installer parent and
  // refreshed from the installed-products database; an empty pointer when it
  // cannot be created (the next call tries again). The engine shares it.
  std::shared_ptr<PayloadSessionManager> GetPayloadSessionManager();
  std::shared_ptr<PayloadSessionManager> InitializePayloadSessionManager();
  // Lets every payload of the session choose where it is, starting from the
  // source path recorded for the session (else the installer parent). False
  // without a session.
  bool UpdatePayloadMediaData();

  // Starts `operation` on a new install thread and takes it out of the
  // argument. False, with the argument and any running thread untouched, while
  // an install thread runs or for an empty operation.
  bool InstallPayload(std::shared_ptr<ThreadOperation>& operation);
  // Installs (action 0, the medium's "Bootstrapper.dmg" with `properties`)
  // or removes (action 2) the bootstrapper of the session named by
  // "sessionID" in `properties` (else the payload session's key) on a new
  // install thread. With a session id in `properties`, the application log
  // moves to the bootstrapper's own session log first, and the install
  // thread writes there too. Sets the bootstrapping flag when it starts.
  // False, with any running thread untouched, while an install thread runs,
  // for repair, without a session id or without the image; otherwise whether
  // the thread started.
  bool InstallBootstrapper(PayloadOperationConstants::InstallAction action,
                           StringMap const& properties);
  // The bootstrapper's install properties; false (and `out` empty) without a
  // payload session.
  bool GetBootstrapperInstallParams(StringMap& out);
  // The "mediaOptimize" run; returns its exit code (0, 3 or 13).
  int DoMediaOptimizationWorkflow();
  // Makes sure the payload session exists unless an install thread runs;
  // false in every case (the base front end's Run answers this).
  bool BeginInstallation();

  // Ends an operation that still runs as a Yes to its cancel question would
  // (the thread gets the cancel message; its cancel question is answered Yes
  // here, every other question with no answer) and waits, serving the
  // main-thread queue, until the install thread has ended. Returns true when
  // an operation was running and did not complete (it rolled back or failed);
  // false when none ran or it completed after all. Later starts are refused.
  // Main calls it before tearing anything down; a front end calls it before
  // its own quit clean-up. Main thread.
  bool FinishRunningOperation();
  // Whether the run is ending: FinishRunningOperation was called or a
  // termination signal has arrived. No operation starts then.
  bool IsEnding() const;

  // Queues `message` for the running install thread; false when none runs.
  bool PostThreadMessage(NOLTMessage message);
  // Whether the install thread runs and a copy of its state record; false,
  // with both arguments untouched, when no install thread was ever started.
  bool GetInstallThreadStatus(bool& running, ThreadPayloadOperationState& state);
  // The install thread's oldest question (its id and JSON); true without
  // effect when there is no prompt queue.
  bool PeekInstallThreadMessage(bool& pending, std::string& id, std::string& json);
  // Answers the oldest question when `id` is its id; true without effect when
  // there is no prompt queue.
  bool PostInstallThreadMessageResult(std::string const& id, unsigned long answer);
  // The same for the user's answer from a page or a script: one that is not
  // among the question's buttons is refused and the question stays waiting.
  // kStored without effect when there is no prompt queue.
  UIThreadOperationManager::UserAnswer PostUserAnswer(std::string const& id, unsigned long answer);

  // The platform half: the start-up checks, the bootstrapper's paths and the
  // media step.
  class InstallerEnginePlatformMethods {
   public:
    // 0, or the code of the first failing check: 9 OS older than 10.4.6 (or
    // unknown), 10 root volume not local, not writable, case-sensitive or not
    // queryable, 12 installed-products database integrity. The failing check
    // shows one alert through `driver` when it is not empty.
    static int ValidateBareMinimumOSRequirements(std::shared_ptr<UIDriver> driver);
    // `out` := `folder`/"Bootstrapper.dmg"; false when `folder` does not exist
    // or the image is missing.
    static bool GetBootstrapperPayloadPath(FileSystemPath const& folder, FileSystemPath& out);
    // `out` := the "VeltoCommon" folder, "Installers", `name`; false for an
    // empty or unsafe name or when the folder cannot be found.
    static bool GetBootstrapperINSTALLDIR(std::string const& name, FileSystemPath& out);
    static bool OptimizeForMedia(StringMap const& options,
                                 std::shared_ptr<PayloadSessionManager> const& session,
                                 StringMap const& parameters, Logger* logger);
  };

 private:
  bool StartInstallThread(std::shared_ptr<ThreadOperation>& operation);
  // The bootstrapper's install or removal operation for `sessionID`; empty
  // for repair or when the medium has no bootstrapper image.
  std::shared_ptr<ThreadOperation> MakeBootstrapperOperation(
      PayloadOperationConstants::InstallAction action, std::string const& sessionID,
      StringMap const& properties);
  int RunFrontEnd();
  // Once a termination signal has arrived: sends the running thread its
  // cancel message (once). The workflow's waits come through here.
  void NoticeTerminationSignal();
  // While ending: answers the thread's cancel question Yes (others with no
  // answer); true when a question was answered.
  bool AnswerQuestionWhileEnding();

  std::vector<std::string> fRawArguments;
  std::shared_ptr<StringMap> fArgumentMap;
  int fUIMode = 0;
  std::shared_ptr<PayloadSessionManager> fPayloadSession;
  FileSystemPath fInstallerParentPath;
  std::shared_ptr<StringMap> fPropertyMap;
  std::shared_ptr<UIDriver> fUIDriver;
  UIDriverFactory fUIDriverFactory;
  std::shared_ptr<ProxyScriptRunner> fProxyScriptRunner;
  std::shared_ptr<ThreadPayloadOperation> fInstallThread;
  std::shared_ptr<UIThreadOperationManager> fPromptQueue;
  std::shared_ptr<std::vector<UserInterfaceMessagePrompt>> fPromptList;
  std::shared_ptr<ZSInitManager> fScriptEngineGuard;
  std::shared_ptr<std::string> fEngineLocale;
  int fExitCode = 0;
  bool fSessionInitialized = false;
  bool fBootstrapping = false;
  bool fEnding = false;
  bool fCancelSent = false;
  bool fOperationCutShort = false;
};
