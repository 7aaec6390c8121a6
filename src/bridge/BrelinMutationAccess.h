#pragma once
// The publisher of every script method that changes state: payload operations
// on the install thread (start, follow, cancel, answer its questions), the
// cross-process locks of one installer session and one bootstrapper, the
// install properties of a collection, a simulation of payload operations on an
// uncommitted installed-products session, the silent workflow's exit code,
// logging from scripts, and the pair of deployment files of the user's choices.
// The wizard page, the silent workflow and the language scripts reach it.
//
// Every method takes its arguments as text and answers JSON text (see
// BrelinJSPublisherUtilities for the error objects and codes).
//
// Ownership: the engine and the logger are not owned; both must outlive the
// publisher. The locks this publisher takes are held until it is destroyed (or
// the process ends). Threads: main thread only; no locks of its own. The
// install thread is reached only through the engine.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bridge/JSMethodPublisher.h"
#include "database/VUSKSessionPtr.h"
#include "payload/PayloadOperationConstants.h"

class InstallerEngine;
class Logger;
class NamedLock;
class ThreadOperation;
class ThreadPayloadOperationState;
namespace JSONUtilities {
class JSONObject;
}

class BrelinMutationAccess : public JSMethodPublisher<BrelinMutationAccess> {
 public:
  // The parsed arguments of a payload operation request: code, action
  // ("install", "repair" or "remove") and an optional Bencoded dictionary.
  struct InstallPayloadData {
    // Throws std::runtime_error "Invalid arguments for payload operation"
    // (fewer than two arguments), "Invalid VeltoCode" (empty code),
    // "Unsupported payload operation" (another action) or "Invalid Bencoding
    // for parameters". Logs the properties at DEBUG when `logger` is set.
    InstallPayloadData(std::vector<std::string> const& args, Logger* logger);

    std::string VeltoCode;
    PayloadOperationConstants::InstallAction action;
    std::map<std::string, std::string> properties;
  };

  // Throws std::runtime_error "InstallerEngine instance not provided to
  // BrelinMutationAccess ctor" for a null engine. `logger` may be null;
  // nothing is logged then.
  BrelinMutationAccess(InstallerEngine* engine, Logger* logger);
  // Lets go of the setup lock, then of the bootstrapper lock, then rolls the
  // simulation back when it is open.
  ~BrelinMutationAccess() override;
  BrelinMutationAccess(BrelinMutationAccess const&) = delete;
  BrelinMutationAccess& operator=(BrelinMutationAccess const&) = delete;

  // Script methods, in the order of their ids.
  std::string Log(std::vector<std::string> const& args);
  std::string InstallPayload(std::vector<std::string> const& args);
  std::string InstallBootstrapper(std::vector<std::string> const& args);
  std::string GetInstallStatus(std::vector<std::string> const& args);
  std::string PostInstallThreadMessage(std::vector<std::string> const& args);
  std::string PostInstallThreadMessageResult(std::vector<std::string> const& args);
  std::string PeekInstallThreadMessage(std::vector<std::string> const& args);
  std::string StoreCollectionProperties(std::vector<std::string> const& args);
  std::string OpenVUSKSimulation(std::vector<std::string> const& args);
  std::string SimulateInstallPayload(std::vector<std::string> const& args);
  std::string CloseVUSKSimulation(std::vector<std::string> const& args);
  std::string SetWorkflowExitCode(std::vector<std::string> const& args);
  std::string AcquireBootstrapperLock(std::vector<std::string> const& args);
  std::string AcquireSetupLock(std::vector<std::string> const& args);
  std::string IsBootstrapperLocked(std::vector<std::string> const& args);
  std::string IsSetupLocked(std::vector<std::string> const& args);
  std::string SaveDeploymentFiles(std::vector<std::string> const& args);

  // Empties `operation`, then builds the payload operation of the request:
  // repair and removal of a recorded payload, a records-only install of a
  // payload that a collection already holds, or the install of a payload
  // (native or third party) from its source. False when the payload is not in
  // the session, its proxy does not describe it, the session has no key or
  // the database cannot be asked. While the simulation is open the database
  // is asked through it, so earlier simulated records count. Exceptions of the
  // third party operations' constructors pass through.
  bool GetInstallOperation(InstallPayloadData const& data,
                           std::shared_ptr<ThreadOperation>& operation);

  // Polls the install thread every two seconds, answering each of its
  // questions with 0 (nobody is there to see them), until it stops; `state` is
  // its last record. The main thread's queue is served while it sleeps.
  bool WaitForInstallOperation(ThreadPayloadOperationState& state);

  // Adds "message": {"code": <status code>, "args": {<named arguments>}}.
  static void ThreadPayloadOpStateToJSON(JSONUtilities::JSONObject& object,
                                         ThreadPayloadOperationState const& state);

 private:
  std::string AcquireLock(std::string const& name, std::shared_ptr<NamedLock>& lock,
                          std::vector<std::string> const& args);
  std::string IsLocked(std::string const& name, std::vector<std::string> const& args);
  // Steps shared by both install methods once the operation is started: the
  // success member and, when `waitFlag` holds a non-zero integer, the final
  // state of the operation.
  std::string AnswerStarted(std::string const* waitFlag);
  void LogLine(int level, std::string const& text);

  Logger* fLogger;
  InstallerEngine* fEngine;
  VUSKSessionPtr fSimulationSession;
  std::shared_ptr<NamedLock> fBootstrapperLock;
  std::shared_ptr<NamedLock> fSetupLock;
};
