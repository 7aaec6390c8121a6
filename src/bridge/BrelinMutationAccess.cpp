// The publisher's table, the payload operation methods and the methods that
// follow and answer the install thread. The locks, collection properties,
// simulation, exit code and log methods are in BrelinMutationAccessState.cpp,
// the deployment files in BrelinMutationAccessDeployment.cpp.

#include "bridge/BrelinMutationAccess.h"

#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>

#include "bridge/BrelinJSPublisherUtilities.h"
#include "database/VUSKSessionPtr.h"
#include "engine/InstallPayloadOperation.h"
#include "engine/InstallThirdPartyPayloadOperation.h"
#include "engine/InstallerEngine.h"
#include "engine/LocalFileSourceProvider.h"
#include "engine/ModifyInstalledPayloadOperation.h"
#include "engine/ModifyInstalledThirdPartyPayloadOperation.h"
#include "engine/ThirdPartyPayloadSupportUtilites.h"
#include "engine/ThreadOperation.h"
#include "engine/ThreadPayloadOperationState.h"
#include "foundation/ChangeDiffTypeImpl.h"
#include "foundation/CollectionUtils.h"
#include "foundation/JSONUtilities.h"
#include "foundation/Logger.h"
#include "foundation/NOLTMessage.h"
#include "foundation/NamedLock.h"
#include "foundation/ThreadUtils.h"
#include "payload/DataAccessUtilities.h"
#include "payload/NOLTConstants.h"
#include "payload/PayloadAccessor.h"
#include "payload/PayloadSessionManager.h"
#include "payload/ProxyFileDataStore.h"
#include "payload/ThirdPartyComponent.h"
#include "payload/VUSKQueryUtilities.h"
#include "platform/MainThreadQueue.h"

using namespace BrelinJSPublisherUtilities;

namespace {

// For failures that need no detail beyond the code; a caller with something to report, such as a
// rejected value, calls MakeJSONErrorObj with extras itself.
std::string Error(JSResult code) { return MakeJSONErrorObj(code, {}); }

std::string Serialize(JSONUtilities::JSONObject const& object) {
  std::ostringstream out;
  object.Serialize(out);
  return out.str();
}

// The match is exact and case-sensitive, so "Install" is refused. On false the output is left as
// it was, which may be uninitialized, so callers must not read it.
bool ParseAction(std::string const& text, PayloadOperationConstants::InstallAction& action) {
  if (text == "install") {
    action = PayloadOperationConstants::kActionInstall;
  } else if (text == "remove") {
    action = PayloadOperationConstants::kActionRemove;
  } else if (text == "repair") {
    action = PayloadOperationConstants::kActionRepair;
  } else {
    return false;
  }
  return true;
}

// A script that polls the install thread waits for it on the main thread, and
// the install thread may be waiting for work it handed to the main thread
// (Finder refreshes): each poll runs that work first.
void ServeMainThreadWork() { platform::MainThreadQueue::ServePending(); }

}  // namespace

// Takes its arguments by position: the VeltoCode, the action word, then an optional Bencoded
// dictionary of properties. With two arguments the properties stay empty. Bad input is reported by
// throwing std::runtime_error, since a constructor has no return value, and InstallPayload catches
// it and turns it into an error reply. A fourth argument, the wait flag, is left for
// InstallPayload to read.
BrelinMutationAccess::InstallPayloadData::InstallPayloadData(std::vector<std::string> const& args,
                                                             Logger* logger)
    : action(PayloadOperationConstants::kActionInstall) {
  if (args.size() < 2) throw std::runtime_error("Invalid arguments for payload operation");
  VeltoCode = args[0];
  if (VeltoCode.empty()) throw std::runtime_error("Invalid VeltoCode");
  if (!ParseAction(args[1], action)) throw std::runtime_error("Unsupported payload operation");
  if (args.size() >= 3) {
    if (!CollectionUtils::BencodedDictionaryToMap(args[2], properties))
      throw std::runtime_error("Invalid Bencoding for parameters");
    if (logger) {
      logger->AppendToLog(LogAppender::kLogDebug, "BEGIN Payload Properties");
      for (auto const& [key, value] : properties)
        logger->AppendToLog(LogAppender::kLogDebug, key + "=" + value);
      logger->AppendToLog(LogAppender::kLogDebug, "END Payload Properties");
    }
  }
}

// The engine is mandatory and is checked before anything is registered; the logger may be null,
// which LogLine and InstallPayloadData both allow for. Each registration ties the name a script
// uses to a member function that takes the argument strings and returns a JSON reply.
BrelinMutationAccess::BrelinMutationAccess(InstallerEngine* engine, Logger* logger)
    : fLogger(logger), fEngine(engine) {
  if (!fEngine)
    throw std::runtime_error("InstallerEngine instance not provided to BrelinMutationAccess ctor");
  RegisterJSMemberMethod("Log", &BrelinMutationAccess::Log);
  RegisterJSMemberMethod("InstallPayload", &BrelinMutationAccess::InstallPayload, {2});
  RegisterJSMemberMethod("InstallBootstrapper", &BrelinMutationAccess::InstallBootstrapper, {1});
  RegisterJSMemberMethod("GetInstallStatus", &BrelinMutationAccess::GetInstallStatus);
  RegisterJSMemberMethod("PostInstallThreadMessage",
                         &BrelinMutationAccess::PostInstallThreadMessage);
  RegisterJSMemberMethod("PostInstallThreadMessageResult",
                         &BrelinMutationAccess::PostInstallThreadMessageResult);
  RegisterJSMemberMethod("PeekInstallThreadMessage",
                         &BrelinMutationAccess::PeekInstallThreadMessage);
  RegisterJSMemberMethod("StoreCollectionProperties",
                         &BrelinMutationAccess::StoreCollectionProperties, {1});
  RegisterJSMemberMethod("OpenVUSKSimulation", &BrelinMutationAccess::OpenVUSKSimulation);
  RegisterJSMemberMethod("SimulateInstallPayload", &BrelinMutationAccess::SimulateInstallPayload,
                         {2});
  RegisterJSMemberMethod("CloseVUSKSimulation", &BrelinMutationAccess::CloseVUSKSimulation);
  RegisterJSMemberMethod("SetWorkflowExitCode", &BrelinMutationAccess::SetWorkflowExitCode);
  RegisterJSMemberMethod("AcquireBootstrapperLock", &BrelinMutationAccess::AcquireBootstrapperLock);
  RegisterJSMemberMethod("AcquireSetupLock", &BrelinMutationAccess::AcquireSetupLock);
  RegisterJSMemberMethod("IsBootstrapperLocked", &BrelinMutationAccess::IsBootstrapperLocked);
  RegisterJSMemberMethod("IsSetupLocked", &BrelinMutationAccess::IsSetupLocked);
  RegisterJSMemberMethod("SaveDeploymentFiles", &BrelinMutationAccess::SaveDeploymentFiles, {1, 2});
}

// The explicit resets fix the release order, setup lock first and bootstrapper lock second,
// whatever order the members are declared in. A simulation that is still open at this point is
// discarded.
BrelinMutationAccess::~BrelinMutationAccess() {
  fSetupLock.reset();
  fBootstrapperLock.reset();
  if (fSimulationSession.isOpen) {
    // Closing commits: simulated records must never reach the database.
    fSimulationSession.Rollback();
    fSimulationSession.Close();
  }
}

void BrelinMutationAccess::LogLine(int level, std::string const& text) {
  if (fLogger) fLogger->AppendToLog(static_cast<LogAppender::LogLevel>(level), text);
}

// Picks the operation for a request without starting it. Remove and repair always modify what is
// installed; an install does so too when some collection already holds the payload, and otherwise
// builds a real install from media. For example, "install" with one holder gives
// ModifyInstalledPayloadOperation even for a third-party payload, while "remove" of that payload
// gives the third-party variant. On false the operation is null, because it is reset first and
// assigned only just before a true return.
bool BrelinMutationAccess::GetInstallOperation(InstallPayloadData const& data,
                                               std::shared_ptr<ThreadOperation>& operation) {
  operation.reset();
  std::shared_ptr<PayloadSessionManager> session = fEngine->GetPayloadSessionManager();
  if (!session) return false;
  std::shared_ptr<PayloadAccessor> payload =
      session->GetPayloadAccessorForVeltoCode(data.VeltoCode);
  if (!payload) return false;

  std::string const sessionKey = session->GetSessionKey();
  FileSystemPath const installerParent = fEngine->GetInstallerParentPath();
  std::string code, productName, productVersion, buildIdentifier;
  // This fills in the code that the holders query below searches for. An empty session key is
  // refused here because every operation built further down carries it.
  if (!DataAccessUtilities::GetPayloadPropertiesFromAccesssor(payload, code, productName,
                                                              productVersion, buildIdentifier) ||
      sessionKey.empty()) {
    return false;
  }
  FileSystemPath const sourcePath = payload->mediaSource.GetPath();
  std::string const source = sourcePath.AsUTF8String();

  // Asked through the simulation while it is open, so that what was simulated
  // counts; otherwise through a session of this call that changes nothing.
  VUSKSessionPtr ownSession;
  VUSKSessionPtr* query = &fSimulationSession;
  if (!fSimulationSession.isOpen) {
    if (!ownSession.Open()) return false;
    query = &ownSession;
  }
  std::set<std::string> holders;
  bool const asked =
      VUSKQueryUtilities::GetInstallingCollectionsFromVeltoCode(query->session, code, holders);
  // Only a session opened by this call is ended here; the simulation has to stay open for later
  // calls. It is done before the query result is checked, so a failed query also leaves no session
  // open.
  if (query == &ownSession) {
    ownSession.Rollback();
    ownSession.Close();
  }
  if (!asked) return false;

  // The flag starts as false, so the payload is handled as an ordinary one unless the call sets
  // it.
  bool thirdParty = false;
  ThirdPartyPayloadSupportUtilites::IsThirdPartyPayload(payload->proxyStore, thirdParty);

  // Remove and repair are settled before the holders and the media type are looked at, so neither
  // can turn them down. They get the source path as text and not a file provider.
  if (data.action != PayloadOperationConstants::kActionInstall) {
    if (thirdParty) {
      PayloadProxy::ThirdPartyComponent component = payload->proxyStore->ThirdPartyComponentData();
      operation = std::make_shared<ModifyInstalledThirdPartyPayloadOperation>(
          data.VeltoCode, sessionKey, data.action, source, component, fEngine);
    } else {
      operation = std::make_shared<ModifyInstalledPayloadOperation>(data.VeltoCode, sessionKey,
                                                                    data.action, source);
    }
    return true;
  }
  if (!holders.empty()) {
    // Installed already: only this session's records change.
    operation = std::make_shared<ModifyInstalledPayloadOperation>(
        data.VeltoCode, sessionKey, PayloadOperationConstants::kActionInstall, source);
    return true;
  }
  // Only an install that must read the payload's files gets this far, so the media type limits
  // nothing else: a payload on other media can still be removed, repaired or added to this
  // session's records.
  PayloadMediaSource::MediaType const media = payload->mediaSource.GetMediaType();
  if (media != PayloadMediaSource::kMediaTypeLocal &&
      media != PayloadMediaSource::kMediaTypeRemovable) {
    return false;
  }
  LocalFileSourceProvider provider(sourcePath);
  if (thirdParty) {
    operation = std::make_shared<InstallThirdPartyPayloadOperation<LocalFileSourceProvider>>(
        payload, sessionKey, installerParent, provider, data.properties, fEngine);
  } else {
    operation = std::make_shared<InstallPayloadOperation<LocalFileSourceProvider>>(
        payload, sessionKey, installerParent, provider, data.properties);
  }
  return true;
}

// Blocks the calling script until the engine no longer reports a running operation, and leaves the
// last status read in state for the reply. The script cannot answer questions while it is blocked,
// so each one raised meanwhile is answered here with 0; otherwise the install thread could wait
// for an answer that never comes.
bool BrelinMutationAccess::WaitForInstallOperation(ThreadPayloadOperationState& state) {
  if (!fEngine) return false;
  for (;;) {
    bool running = false;
    if (!fEngine->GetInstallThreadStatus(running, state) || !running) return true;
    // The question left unanswered at this look, if any.
    std::optional<std::string> stuck;
    // Answers everything queued before sleeping, as one answer may be followed by another
    // question. The stuck id starts empty on each outer pass, so a refused question is tried once
    // per pass and not in a tight loop.
    for (;;) {
      bool pending = false;
      std::string id, json;
      if (!fEngine->PeekInstallThreadMessage(pending, id, json) || !pending) break;
      LogLine(LogAppender::kLogWarning,
              "Waiting for payload operation to complete when message was posted.  Message:");
      LogLine(LogAppender::kLogWarning, json);
      LogLine(LogAppender::kLogWarning, "Returning unsupported value due to blocking semantics");
      // A question that cannot be answered stays at the head of the queue:
      // asking again would only spin.
      if (!fEngine->PostInstallThreadMessageResult(id, 0)) {
        stuck = id;
        break;
      }
    }
    // The next look comes when the operation ends or asks another question,
    // and at the latest after the poll interval, so nobody waits out a sleep
    // for an operation that has already ended.
    ThreadUtils::ThreadSleepUntil(NOLTConstants::kSilentMessagePollInterval, [this, &stuck] {
      // These looks fill throwaway variables. The caller's state is written only by the status
      // call at the top of the outer loop, which runs again after the sleep and makes the final
      // decision.
      bool stillRunning = false, pending = false;
      ThreadPayloadOperationState ignored;
      std::string id, json;
      if (!fEngine->GetInstallThreadStatus(stillRunning, ignored) || !stillRunning) return true;
      // An empty optional differs from every string, so with nothing stuck any pending question
      // ends the sleep. If question "7" is stuck and still at the head, it does not, and the full
      // interval passes before the next try.
      return fEngine->PeekInstallThreadMessage(pending, id, json) && pending && id != stuck;
    });
    LogLine(LogAppender::kLogInfo, "Checking bootstrapper progress");
  }
}

// Adds the status message as a nested object with its code and arguments. The percentage is not
// included; GetInstallStatus adds that itself.
void BrelinMutationAccess::ThreadPayloadOpStateToJSON(JSONUtilities::JSONObject& object,
                                                      ThreadPayloadOperationState const& state) {
  JSONUtilities::JSONObject* message = object.AddObject("message");
  message->AddProperty("code", state.statusMessage.Code());
  message->AddObject("args")->AddPropertyMap(state.statusMessage.Arguments());
}

// Called once the engine has accepted the operation, so success here means started, not finished.
// A null flag, text that does not convert to a number, or "0" replies at once; "1" waits for the
// end and adds the final status message. Here success is the string "1", unlike the number in
// MakeJSONSuccessObj.
std::string BrelinMutationAccess::AnswerStarted(std::string const* waitFlag) {
  JSONUtilities::JSONObject answer;
  answer.AddProperty<std::string>("success", "1");
  int wait = 0;
  if (waitFlag && QRN::ChangeDiffTypeImpl<std::string, int>::ChangeType(*waitFlag, wait) &&
      wait != 0) {
    ThreadPayloadOperationState state;
    if (!WaitForInstallOperation(state)) return Error(kJSResultOperationWaitFailed);
    ThreadPayloadOpStateToJSON(answer, state);
  }
  return Serialize(answer);
}

// Arguments are the VeltoCode, the action, the Bencoded properties and the wait flag. The flag
// counts only when there are exactly four arguments, so a caller who wants to wait must pass a
// dictionary as well. A request for which no operation can be built and one the engine turns down
// get the same code.
std::string BrelinMutationAccess::InstallPayload(std::vector<std::string> const& args) {
  if (!fEngine) return Error(kJSResultOperationUnavailable);
  try {
    InstallPayloadData data(args, fLogger);
    std::shared_ptr<ThreadOperation> operation;
    if (!GetInstallOperation(data, operation)) return Error(kJSResultOperationUnavailable);
    if (!fEngine->InstallPayload(operation)) return Error(kJSResultOperationUnavailable);
    return AnswerStarted(args.size() == 4 ? &args[3] : nullptr);
  } catch (std::runtime_error const&) {
    return Error(kJSResultInvalidArgumentCount);
  }
}

// Arguments are the action, the Bencoded properties and an optional wait flag. Unlike
// InstallPayload, the dictionary is required, so the flag sits in third place and counts only when
// there are exactly three arguments.
std::string BrelinMutationAccess::InstallBootstrapper(std::vector<std::string> const& args) {
  if (args.size() < 2) return Error(kJSResultInvalidArgumentCount);
  LogLine(LogAppender::kLogInfo, "Installing Bootstrapper");
  std::map<std::string, std::string> properties;
  if (!CollectionUtils::BencodedDictionaryToMap(args[1], properties)) {
    LogLine(LogAppender::kLogError, "Invalid Bencoded dictionary:");
    LogLine(LogAppender::kLogError, args[1]);
    return Error(kJSResultInvalidBencoding);
  }
  // emplace does not overwrite, so a value the script supplied under this key stays. The same
  // holds for the record option below.
  properties.emplace(NOLTConstants::kPropConfiguringBootstrapper, "1");

  // Carries the record option from the engine's arguments into the properties, but only in UI mode
  // 0. In other modes it is dropped with a warning and the install still goes ahead; with no
  // argument map the step is skipped.
  if (std::shared_ptr<InstallerEngine::StringMap> options = fEngine->GetArgumentMap()) {
    auto record = options->find(NOLTConstants::kPropRecordOption);
    if (record == options->end()) {
      LogLine(LogAppender::kLogInfo, "--record option not specified");
    } else if (fEngine->GetUIMode() != 0) {
      LogLine(LogAppender::kLogWarning, "--record option only valid for full UI mode installs");
    } else {
      LogLine(LogAppender::kLogInfo, "Adding record flag --record=" + record->second);
      properties.emplace(NOLTConstants::kPropRecordOption, record->second);
    }
  }

  // The action is checked after the dictionary, so when both are bad the script is told about the
  // Bencoding. The variable has no value until ParseAction succeeds.
  PayloadOperationConstants::InstallAction action;
  if (!ParseAction(args[0], action)) return Error(kJSResultInvalidArgument);
  if (!fEngine->InstallBootstrapper(action, properties))
    return Error(kJSResultOperationUnavailable);
  return AnswerStarted(args.size() == 3 ? &args[2] : nullptr);
}

// The running flag, percentage and message come from a single status call, so they describe the
// same moment. Arguments are checked first, so a malformed call runs no main-thread work.
std::string BrelinMutationAccess::GetInstallStatus(std::vector<std::string> const& args) {
  if (!args.empty()) return Error(kJSResultInvalidArgumentCount);
  ServeMainThreadWork();
  bool running = false;
  ThreadPayloadOperationState state;
  if (!fEngine || !fEngine->GetInstallThreadStatus(running, state))
    return Error(kJSResultUnknownError);
  JSONUtilities::JSONObject answer;
  answer.AddProperty("isRunning", running);
  answer.AddProperty("percentComplete", state.percentComplete);
  ThreadPayloadOpStateToJSON(answer, state);
  return Serialize(answer);
}

// Accepts only zero and negative message numbers. "5" or text that is not a number is refused, and
// the reply repeats the rejected text as invalidMessage; "-1" is passed on to the engine.
std::string BrelinMutationAccess::PostInstallThreadMessage(std::vector<std::string> const& args) {
  if (args.size() != 1) return Error(kJSResultInvalidArgumentCount);
  int message = 0;
  if (!QRN::ChangeDiffTypeImpl<std::string, int>::ChangeType(args[0], message) || message >= 1)
    return MakeJSONErrorObj(kJSResultInvalidArgument, {{"invalidMessage", args[0]}});
  if (!fEngine->PostThreadMessage(NOLTMessage(message))) return Error(kJSResultUnknownError);
  return "{}";
}

// Takes the question's id, as given by PeekInstallThreadMessage, and the answer as an unsigned
// number. It goes through PostUserAnswer, which can reject an answer that was not offered, whereas
// WaitForInstallOperation posts its 0 by another engine call.
std::string BrelinMutationAccess::PostInstallThreadMessageResult(
    std::vector<std::string> const& args) {
  if (args.size() != 2) return Error(kJSResultInvalidArgumentCount);
  if (!fEngine) return Error(kJSResultUnknownError);
  unsigned long answer = 0;
  if (!QRN::ChangeDiffTypeImpl<std::string, unsigned long>::ChangeType(args[1], answer))
    return Error(kJSResultInvalidArgument);
  // An answer that was not offered is the script's mistake and gets the invalid argument code.
  // When nothing is waiting, the case leaves the switch and ends in the unknown error below.
  switch (fEngine->PostUserAnswer(args[0], answer)) {
    case UIThreadOperationManager::UserAnswer::kStored:
      return "{}";
    case UIThreadOperationManager::UserAnswer::kNotOffered:
      return Error(kJSResultInvalidArgument);
    case UIThreadOperationManager::UserAnswer::kNotWaiting:
      break;
  }
  return Error(kJSResultUnknownError);
}

// An empty object means that no question is pending, which is not an error, so a script can keep
// polling. When there is one, messageID must be handed back as the first argument of
// PostInstallThreadMessageResult.
std::string BrelinMutationAccess::PeekInstallThreadMessage(std::vector<std::string> const& args) {
  if (!args.empty()) return Error(kJSResultInvalidArgumentCount);
  ServeMainThreadWork();
  bool pending = false;
  std::string id, json;
  if (!fEngine || !fEngine->PeekInstallThreadMessage(pending, id, json))
    return Error(kJSResultUnknownError);
  if (!pending) return "{}";
  // The question's JSON goes in as it is: it is already an object.
  return "{\"messageID\": \"" + id + "\",\"data\":" + json + "}";
}
