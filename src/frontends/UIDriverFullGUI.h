#pragma once
// The wizard front end, the default mode. Run makes sure the payload session
// exists, finds the payloads' single language with the medium's language
// script, relaunches the installer with administrator rights or in that
// language when it must, and runs the wizard window (WizardController) in
// the toolkit's application loop until the wizard ends.
//
// Threads: main thread only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/UIDriver.h"

class Logger;

class UIDriverFullGUI : public UIDriver {
 public:
  // What the wizard's windows share with the driver that started them.
  struct UIDriverFullGUIData {
    static InstallerEngine* sInstallerEngine;  // set by the driver's constructor
    static bool sGUIInitialized;               // the toolkit has been started
  };

  // Runs the installer again with administrator rights (the privileged
  // runner of the platform layer, or a test's).
  class RelaunchRunner {
   public:
    virtual ~RelaunchRunner() = default;
    // 0 authorized, 1 cancelled by the user, 2 failure.
    virtual int PreAuthorize() = 0;
    // Runs `command` with `arguments` and waits for it; false when it could
    // not be run, else true with its wait status (waitpid form).
    virtual bool Execute(std::string const& command, std::vector<std::string> const& arguments,
                         int& waitStatus) = 0;
    // Whether the command runs under the privilege helper, whose own answers
    // share the exit codes 126 and 127 with the command's: a process that is
    // root runs the command itself.
    virtual bool ThroughHelper(bool runsAsRoot) { return !runsAsRoot; }
  };

  // Whether and how to relaunch, from the raw arguments (argv[0] first).
  struct RelaunchPlan {
    bool relaunch = false;
    bool inLanguage = false;             // the payload language differs from the interface's
    std::vector<std::string> arguments;  // the new process's arguments, argv[0] left out
  };

  explicit UIDriverFullGUI(InstallerEngine& engine);

  // A cancel question (status code 0) as a modal yes/no dialog: 1 yes, 2 no,
  // anything else 0; every other prompt 0. Returns what storing it returned.
  bool operator()(UserInterfaceMessagePrompt* prompt) override;
  // False without a payload session or without a display (the engine then
  // exits with 4); otherwise runs the wizard until it ends and returns true.
  // A relaunch ends this process inside Run with the relaunch's exit code.
  bool Run() override;
  // Starts the toolkit when needed and shows a modal alert; false when no
  // alert could be shown (no display).
  bool Alert(std::string const& title, std::string const& body,
             std::string const& buttonLabel) override;

  // The relaunch decision. `uiLanguage` and `payloadLanguage` are empty when
  // unknown; a language relaunch adds "-AppleLanguages" and "(<language>)".
  static RelaunchPlan PlanRelaunch(std::vector<std::string> const& rawArguments, bool runsAsRoot,
                                   std::string const& uiLanguage,
                                   std::string const& payloadLanguage);
  // Runs the plan through `runner` and gives this process's exit code: 0 when
  // the user cancelled, 4 when authorization or the run failed, else the
  // relaunched installer's own exit code (when it ran under the privilege
  // helper, the helper's refusal, 126, counts as cancelled and 127 as failed;
  // a death by signal always as failed).
  static int Relaunch(RelaunchRunner& runner, RelaunchPlan const& plan, std::string const& command,
                      bool runsAsRoot, Logger* logger);
  // The exit code when this process must end for a relaunch, nullopt when it
  // runs on. Uses the runner set for tests, else the platform's.
  static std::optional<int> RespawnAndAuthorizeIfNeeded(InstallerEngine& engine);
  static void SetRelaunchRunnerForTesting(std::shared_ptr<RelaunchRunner> runner);
  // The language that the medium's language script finds for the session,
  // stored as the engine locale when not empty.
  static void EvaluateLanguageScripts(InstallerEngine& engine);

 private:
  struct UIDriverFullGUIPrivate {};
  std::shared_ptr<UIDriverFullGUIPrivate> fData;
};
