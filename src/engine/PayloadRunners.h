#pragma once
// What the payload operations call to have one install, repair or removal
// carried out by the install-action engine, which lives in a library above
// this one. The composition root (the installer's main, or a test) hands in
// the concrete runners once with SetInstance before any operation runs; the
// operations reach them through Instance().
//
// Each run returns 0 on success and 1 on failure or cancellation; `status`
// receives 0 (succeeded), 1 (cancelled by the user) or 2 (failed), and the
// runner sets the operation's status message to that code and logs the
// outcome through the operation.
//
// Ownership: the caller keeps every argument alive until the run returns.
// Threads: runs are made on the install thread that runs `operation`;
// SetInstance and Instance may be called from any thread (a run keeps the
// runners it started with, even when they are replaced meanwhile).

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/FileSystemPath.h"

class ThreadOperation;
class UIThreadOperationManager;
class UserInterfaceMessagePrompt;

class PayloadRunners {
 public:
  using StringMap = std::map<std::string, std::string>;

  virtual ~PayloadRunners() = default;

  // Installs the payload image at `payloadImage` with `properties` as the
  // engine's session properties.
  virtual int InstallPayload(FileSystemPath const& payloadImage, StringMap const& properties,
                             ThreadOperation& operation, UIThreadOperationManager& prompts,
                             std::vector<UserInterfaceMessagePrompt>& promptList,
                             unsigned long& status) = 0;
  // Repairs an installed payload from the image at `payloadImage` with its
  // stored install properties.
  virtual int RepairPayload(FileSystemPath const& payloadImage, StringMap const& properties,
                            ThreadOperation& operation, UIThreadOperationManager& prompts,
                            std::vector<UserInterfaceMessagePrompt>& promptList,
                            unsigned long& status) = 0;
  // Removes an installed payload through the uninstall data saved for
  // `identifier` (a payload code) or, when that is empty, for the property
  // "sessionID" of `properties`.
  virtual int UninstallPayload(std::string const& identifier, StringMap const& properties,
                               ThreadOperation& operation, UIThreadOperationManager& prompts,
                               std::vector<UserInterfaceMessagePrompt>& promptList,
                               unsigned long& status) = 0;

  // Ends one run: logs "<verb> succeeded.", "<verb> was cancelled." or "<verb>
  // failed." through the operation at DEBUG, sets `status` to 0, 1 or 2 and the
  // operation's status message to that code, and gives the run's return value.
  // A run that did not succeed counts as cancelled when `cancelRequested`.
  static int FinishRun(ThreadOperation& operation, bool succeeded, bool cancelRequested,
                       std::string const& verb, unsigned long& status);

  // Replaces the process's runners; an empty pointer removes them.
  static void SetInstance(std::shared_ptr<PayloadRunners> runners);
  // The process's runners. Without any, the result is runners whose every run
  // fails honestly: an ERROR line, the failure line of its kind, status 2.
  static std::shared_ptr<PayloadRunners> Instance();
};
