#pragma once
// The runners through which the payload operations hand one install, repair
// or removal to the install-action engine. Each runner is the engine's
// controller for that one run: it turns the engine's start, progress and
// completion into the operation's percent complete and, before every install
// action, drains the install thread's control messages (a cancellation
// request becomes a yes/no question to the user through the prompt queue, and
// the answer decides whether the engine goes on).
//
// Ownership: a runner is built on the install thread inside an operation's
// operator(), used once and destroyed there. It keeps references to its
// arguments (the operation, the prompt queue, the prompt list and, for the
// installer and the repairer, the image path and the properties); the caller
// keeps them alive until the runner is destroyed.
//
// Threads: the install thread that runs the operation, only.

#include <map>
#include <string>
#include <vector>

#include "actions/QIMController.h"
#include "foundation/FileSystemPath.h"

class ThreadOperation;
class UIThreadOperationManager;
class UserInterfaceMessagePrompt;

class BrelinQIMPayloadController : public QIMController {
 public:
  BrelinQIMPayloadController(ThreadOperation& operation, UIThreadOperationManager& prompts,
                             std::vector<UserInterfaceMessagePrompt>& promptList);
  ~BrelinQIMPayloadController() override;
  BrelinQIMPayloadController(const BrelinQIMPayloadController&) = delete;
  BrelinQIMPayloadController& operator=(const BrelinQIMPayloadController&) = delete;

  // Handles every pending control message of the operation's owning thread;
  // a cancellation request (code 0) asks the user, blocking until the main
  // thread answers or withdraws the question. False stops the engine.
  bool HandleControlMessages() override;
  // Percent complete 0, then the fraction (below 100), then 100.
  void InstallStarted() override;
  void InstallFractionComplete(double fraction) override;
  void InstallComplete(bool succeeded) override;

 protected:
  ThreadOperation& fOperation;
  UIThreadOperationManager& fPrompts;
  std::vector<UserInterfaceMessagePrompt>& fPromptList;
  // Set when the user confirmed a cancellation (or gave no usable answer to
  // the question); read once, after the engine has returned.
  bool fCancelRequested = false;
};

// Each of the three methods below runs its operation once and returns 0 on
// success and 1 on failure or cancellation. `status` receives 0 (success), 1
// (cancelled by the user) or 2 (failed); the operation's status message is set
// to that code without arguments, and the outcome is logged through the
// operation at DEBUG.

// The runners that work from a payload image at `payloadPath` with
// `properties`: the installer and the repairer.
class QIMPayloadImageController : public BrelinQIMPayloadController {
 public:
  QIMPayloadImageController(FileSystemPath const& payloadPath,
                            std::map<std::string, std::string> const& properties,
                            ThreadOperation& operation, UIThreadOperationManager& prompts,
                            std::vector<UserInterfaceMessagePrompt>& promptList);
  ~QIMPayloadImageController() override;

 protected:
  FileSystemPath const& fPayloadPath;
  std::map<std::string, std::string> const& fProperties;
};

// Installs the payload image with `properties` as the engine's session
// properties.
class QIMPayloadInstaller : public QIMPayloadImageController {
 public:
  using QIMPayloadImageController::QIMPayloadImageController;

  int InstallPayload(unsigned long& status);
};

// Repairs an installed payload from the image with `properties`, the
// payload's stored install properties.
class QIMPayloadRepairer : public QIMPayloadImageController {
 public:
  using QIMPayloadImageController::QIMPayloadImageController;

  int RepairPayload(unsigned long& status);
};

// Removes an installed payload by running its saved uninstall script and
// uninstall data, found by `payloadCode` or, when that is empty, by the
// property "sessionID" of `properties` (the bootstrapper's removal). Keeps
// copies of the code and the properties.
class QIMPayloadUninstaller : public BrelinQIMPayloadController {
 public:
  QIMPayloadUninstaller(std::string const& payloadCode, ThreadOperation& operation,
                        UIThreadOperationManager& prompts,
                        std::vector<UserInterfaceMessagePrompt>& promptList,
                        std::map<std::string, std::string> const& properties);
  ~QIMPayloadUninstaller() override;

  int UninstallPayload(unsigned long& status);

 private:
  std::string fPayloadCode;
  std::map<std::string, std::string> fProperties;
};
