// The publisher's locks, collection properties, database simulation, exit
// code and log methods.

#include <set>
#include <sstream>
#include <stdexcept>

#include "bridge/BrelinJSPublisherUtilities.h"
#include "bridge/BrelinMutationAccess.h"
#include "database/VuskInterface.h"
#include "engine/InstallerEngine.h"
#include "engine/ThreadOperation.h"
#include "foundation/ChangeDiffTypeImpl.h"
#include "foundation/CollectionUtils.h"
#include "foundation/JSONUtilities.h"
#include "foundation/Logger.h"
#include "foundation/NamedLock.h"
#include "payload/BrelinConstants.h"
#include "payload/NOLTConstants.h"
#include "payload/VUSKQueryUtilities.h"

using namespace BrelinJSPublisherUtilities;

namespace {

std::string Error(JSResult code) { return MakeJSONErrorObj(code, {}); }

// StoreCollectionProperties looks only at whether the marker can be read, not at its text, so this
// value matters to no branch there.
const char kMarkerValue[] = "1";

// A collection property store that failed part-way: nothing of it may reach
// the database, since the caller is told it failed.
std::string AbandonStore(VUSKSessionPtr& session) {
  // Callers return this answer directly, so the session has to be ended here on their behalf.
  session.Rollback();
  session.Close();
  return Error(kJSResultVUSKError);
}

}  // namespace

// Takes the named lock once per publisher. The field is filled only after a successful acquire, so
// a failed attempt leaves it empty and the script may try again. A second request while the field
// is set is answered with kJSResultUnknownError without asking the system. No script method gives
// a lock back; it stays with the field.
std::string BrelinMutationAccess::AcquireLock(std::string const& name,
                                              std::shared_ptr<NamedLock>& lock,
                                              std::vector<std::string> const& args) {
  if (!args.empty()) return Error(kJSResultInvalidArgumentCount);
  if (lock) return Error(kJSResultUnknownError);
  std::shared_ptr<NamedLock> acquired;
  if (!NamedLock::AcquireLock(name, acquired)) return Error(kJSResultUnknownError);
  lock = acquired;
  return MakeJSONSuccessObj();
}

// Asks by name and leaves fBootstrapperLock and fSetupLock alone, so the answer does not depend on
// which locks this publisher has taken itself.
std::string BrelinMutationAccess::IsLocked(std::string const& name,
                                           std::vector<std::string> const& args) {
  if (!args.empty()) return Error(kJSResultInvalidArgumentCount);
  JSONUtilities::JSONObject answer;
  answer.AddProperty("isLocked", NamedLock::IsLocked(name));
  std::ostringstream out;
  answer.Serialize(out);
  return out.str();
}

std::string BrelinMutationAccess::AcquireBootstrapperLock(std::vector<std::string> const& args) {
  return AcquireLock(BrelinConstants::kBootstrapperLockName, fBootstrapperLock, args);
}

std::string BrelinMutationAccess::AcquireSetupLock(std::vector<std::string> const& args) {
  return AcquireLock(BrelinConstants::kSetupLockName, fSetupLock, args);
}

std::string BrelinMutationAccess::IsBootstrapperLocked(std::vector<std::string> const& args) {
  return IsLocked(BrelinConstants::kBootstrapperLockName, args);
}

std::string BrelinMutationAccess::IsSetupLocked(std::vector<std::string> const& args) {
  return IsLocked(BrelinConstants::kSetupLockName, args);
}

// Arguments are the collection, a Bencoded dictionary and an optional mode number. The first store
// for a collection writes the whole dictionary and a marker; later stores change only listed
// names. For example, after a first store of A=1 and B=2, a second one with A=3 and C=4 changes A
// alone if only A is on the mutable list, and C is dropped without an error. Writes go through one
// session and count only once Commit succeeds.
std::string BrelinMutationAccess::StoreCollectionProperties(std::vector<std::string> const& args) {
  if (!fEngine || args.size() < 2) return Error(kJSResultInvalidArgumentCount);
  std::string const& collection = args[0];
  std::map<std::string, std::string> properties;
  if (!CollectionUtils::BencodedDictionaryToMap(args[1], properties))
    return Error(kJSResultInvalidBencoding);
  LogLine(LogAppender::kLogDebug, "Committing collection properties");

  VUSKSessionPtr session;
  if (!session.Open()) return Error(kJSResultUnknownError);

  // The mode is read only when there are exactly three arguments, and text that is no number falls
  // back to 0. In bootstrap mode only a mode of 1 stores anything: "1" goes on to the database,
  // while "0" or a missing mode ends below with success and nothing written.
  int mode = 0;
  if (args.size() == 3 && !QRN::ChangeDiffTypeImpl<std::string, int>::ChangeType(args[2], mode))
    mode = 0;
  if (fEngine->GetBootstrapping() && mode != 1) {
    LogLine(LogAppender::kLogInfo, "Collection properties are not stored in bootstrap mode");
    session.Close();
    return MakeJSONSuccessObj();
  }

  char const* marker = nullptr;
  vuskStatus const markerStatus =
      vuskGetCollectionData(session.session, collection.c_str(), kVuskDomainInstaller,
                            NOLTConstants::kPropCollectionPropertiesSet.c_str(), &marker);
  if (markerStatus == kVuskStatusNotFound) {
    // The first store for the collection: it takes the whole dictionary.
    if (vuskRemoveCollectionDomainData(session.session, collection.c_str(),
                                       kVuskDomainInstallProperties) != kVuskStatusSuccess)
      return AbandonStore(session);
    // The install properties domain was emptied just above, so after the commit it holds exactly
    // the names of this dictionary and no leftovers.
    for (auto const& [name, value] : properties) {
      if (vuskSetCollectionData(session.session, collection.c_str(), kVuskDomainInstallProperties,
                                name.c_str(), value.c_str()) != kVuskStatusSuccess)
        return AbandonStore(session);
    }
    // The marker is committed together with the properties. Committed separately, a failure in
    // between could leave a marker without properties, and every later store would then be limited
    // to the mutable names.
    if (vuskSetCollectionData(session.session, collection.c_str(), kVuskDomainInstaller,
                              NOLTConstants::kPropCollectionPropertiesSet.c_str(),
                              kMarkerValue) != kVuskStatusSuccess ||
        !session.Commit())
      return AbandonStore(session);
    session.Close();
    return MakeJSONSuccessObj();
  }
  // A marker that cannot be read says nothing about earlier stores: writing
  // either way could replace what the collection was installed with.
  if (markerStatus != kVuskStatusSuccess) return AbandonStore(session);

  LogLine(LogAppender::kLogInfo, "Only whitelisted mutable properties can be updated");
  // The loop runs over the mutable names and not over the dictionary, so a name outside the list
  // can never reach the database here. Mutable names missing from the dictionary keep their stored
  // value.
  for (std::string const& name : NOLTConstants::GetMutableSessionOrPayloadProperties()) {
    auto found = properties.find(name);
    if (found == properties.end()) continue;
    LogLine(LogAppender::kLogInfo, "Updating property " + name + " to " + found->second);
    if (vuskSetCollectionData(session.session, collection.c_str(), kVuskDomainInstallProperties,
                              name.c_str(), found->second.c_str()) != kVuskStatusSuccess)
      return AbandonStore(session);
  }
  if (!session.Commit()) return AbandonStore(session);
  session.Close();
  return MakeJSONSuccessObj();
}

// Opens the session that SimulateInstallPayload works in. It must come before any simulated
// operation, and a second open without a close in between is refused, which keeps the records
// simulated so far.
std::string BrelinMutationAccess::OpenVUSKSimulation(std::vector<std::string> const& args) {
  if (!args.empty()) return Error(kJSResultInvalidArgumentCount);
  if (fSimulationSession.isOpen) return Error(kJSResultSimulationStateError);
  if (!fSimulationSession.Open()) return Error(kJSResultUnknownError);
  return MakeJSONSuccessObj();
}

// Runs the database part of a payload operation against the open simulation session, without
// starting the install thread. The session check comes first, so even a malformed request gets the
// state error when no simulation is open. Later calls see the records of earlier ones, so scripts
// should simulate payloads in the order they would be installed. A std::runtime_error from parsing
// the request or building the operation ends in the catch below.
std::string BrelinMutationAccess::SimulateInstallPayload(std::vector<std::string> const& args) {
  try {
    if (!fSimulationSession.isOpen) return Error(kJSResultSimulationStateError);
    if (!fEngine) return Error(kJSResultOperationUnavailable);
    InstallPayloadData data(args, fLogger);
    std::shared_ptr<ThreadOperation> operation;
    if (!GetInstallOperation(data, operation)) return Error(kJSResultOperationUnavailable);

    VUSKQueryUtilities::PackageManagementOperationResult result;
    bool const applied = operation->DoVUSKPackageManagementOperations(fSimulationSession, result);
    // An install that meets an installed conflicting payload is refused with
    // the payloads that block it: that is the simulation's conflict answer,
    // not a failure to simulate.
    if (!applied && result.blockingPayloads.empty()) return Error(kJSResultOperationUnavailable);

    JSONUtilities::JSONObject answer;
    JSONUtilities::JSONObject* message = answer.AddObject("message");
    // One blocking payload is enough to turn the code into kOperationResultFailure3; an empty list
    // means the operation was applied. The three arrays are added in both cases, so scripts can
    // read them without checking the code first.
    message->AddProperty(
        "code", static_cast<int>(result.blockingPayloads.empty()
                                     ? PayloadOperationConstants::kOperationResultSuccess
                                     : PayloadOperationConstants::kOperationResultFailure3));
    JSONUtilities::JSONObject* results = message->AddObject("simulationResults");
    results->AddArray("conflicting", result.blockingPayloads);
    results->AddArray("upgraded", result.upgradedPayloads);
    results->AddArray("corrupted", result.remainingPayloads);
    std::ostringstream out;
    answer.Serialize(out);
    return out.str();
  } catch (std::runtime_error const&) {
    return Error(kJSResultInvalidArgumentCount);
  }
}

// Discards the simulated records by rolling back before closing. If the rollback fails the session
// stays open, so a later OpenVUSKSimulation is still refused and the close can be tried again.
std::string BrelinMutationAccess::CloseVUSKSimulation(std::vector<std::string> const& args) {
  if (!args.empty()) return Error(kJSResultInvalidArgumentCount);
  if (!fSimulationSession.isOpen) return Error(kJSResultSimulationStateError);
  if (!fSimulationSession.Rollback()) return Error(kJSResultUnknownError);
  fSimulationSession.Close();
  return MakeJSONSuccessObj();
}

std::string BrelinMutationAccess::SetWorkflowExitCode(std::vector<std::string> const& args) {
  if (args.size() != 1) return Error(kJSResultInvalidArgumentCount);
  if (!fEngine) return Error(kJSResultUnknownError);
  int code = 0;
  // The number is parsed before the engine is touched, so bad text leaves the earlier exit code in
  // place.
  if (!QRN::ChangeDiffTypeImpl<std::string, int>::ChangeType(args[0], code))
    return Error(kJSResultInvalidArgument);
  fEngine->SetExitCode(code);
  return MakeJSONSuccessObj();
}

std::string BrelinMutationAccess::Log(std::vector<std::string> const& args) {
  if (args.size() != 2) return Error(kJSResultInvalidArgumentCount);
  if (!fLogger) return Error(kJSResultNoLogger);
  int level = 0;
  // The rejected level and message are echoed in the error object, so the text the script wanted
  // to log is not lost.
  if (!QRN::ChangeDiffTypeImpl<std::string, int>::ChangeType(args[0], level))
    return MakeJSONErrorObj(kJSResultInvalidArgument, {{"level", args[0]}, {"message", args[1]}});
  fLogger->AppendToLog(static_cast<LogAppender::LogLevel>(level), args[1]);
  return "{}";
}
