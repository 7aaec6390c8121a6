/*
 * Drives a setup run from the command line to the exit code, and starts and watches the single
 * install thread. Main reads the options, runs the front end, and then waits for a running
 * operation before it tears down the driver and the payload session. The front end starts
 * operations through the install methods and polls for status and questions. Questions travel
 * through a prompt queue shared with the thread. The polling calls also notice termination
 * signals: the operation is then cancelled and its open questions are answered here.
 */
#include "engine/InstallerEngine.h"

#include <chrono>
#include <exception>
#include <iostream>
#include <iterator>
#include <mutex>
#include <stdexcept>

#include "database/VuskInterface.h"
#include "database/VuskSession.h"
#include "engine/DefaultSessionProperties.h"
#include "engine/InstallPayloadOperation.h"
#include "engine/InstallerEngineTestHooks.h"
#include "engine/LeftoverSweep.h"
#include "engine/LocalFileSourceProvider.h"
#include "engine/ThreadOperation.h"
#include "engine/ThreadPayloadOperation.h"
#include "engine/UIDriver.h"
#include "engine/UninstallBootstrapperOperation.h"
#include "foundation/ChangeDiffTypeImpl.h"
#include "foundation/LogBlocks.h"
#include "foundation/LogFactory.h"
#include "foundation/UIThreadOperationManager.h"
#include "foundation/UserInterfaceMessagePrompt.h"
#include "payload/BrelinConstants.h"
#include "payload/DataAccessUtilities.h"
#include "payload/NOLTConstants.h"
#include "payload/PayloadAccessor.h"
#include "payload/PayloadProxyFileConstants.h"
#include "payload/PayloadSessionManager.h"
#include "payload/ProxyFileDataStore.h"
#include "platform/MainThreadQueue.h"
#include "platform/TerminationSignals.h"
#include "scripting/ZSInitManager.h"

namespace {

// Feeds the options among [first, last) to `out` as (key, value) pairs: an
// argument is an option only when it begins with "--"; its key runs up to the
// first "=", its value follows it. Inserting through a map's inserter keeps the
// first occurrence of a key.
template <typename Iterator, typename Inserter>
void ArgumentsToArgumentKeyValuePairs(Iterator first, Iterator last, Inserter out) {
  // "--mode=silent" gives ("mode", "silent"), "--a=b=c" gives ("a", "b=c") and "--x" gives ("x",
  // ""). The search for "=" starts after the dashes, and an argument without them is skipped
  // silently.
  for (; first != last; ++first) {
    std::string const& argument = *first;
    if (argument.size() < 2 || argument.compare(0, 2, "--") != 0) continue;
    std::string::size_type equals = argument.find('=', 2);
    if (equals == std::string::npos)
      *out++ = std::make_pair(argument.substr(2), std::string());
    else
      *out++ = std::make_pair(argument.substr(2, equals - 2), argument.substr(equals + 1));
  }
}

void PrintLine(std::string const& text) { std::cout << text << std::endl; }

// The status code of a queued question, read from its JSON text (the value
// may be written as a number or as a string); -1 when the text has none.
long QuestionStatusCode(std::string const& json) {
  // A plain text search, not a JSON parser: it takes the first "statusCode" key, skips blanks,
  // colons and quotes, and reads digits. `"statusCode": "12"` gives 12; a negative number gives
  // -1, since "-" is neither skipped nor a digit.
  static std::string const kKey = "\"statusCode\"";
  std::string::size_type at = json.find(kKey);
  if (at == std::string::npos) return -1;
  at += kKey.size();
  while (at < json.size() && (json[at] == ' ' || json[at] == ':' || json[at] == '"')) ++at;
  long value = 0;
  bool digits = false;
  for (; at < json.size() && json[at] >= '0' && json[at] <= '9'; ++at) {
    digits = true;
    value = value * 10 + (json[at] - '0');
    // Checked after each digit, so the value cannot overflow however long the digit run is.
    if (value > 1000000) return -1;
  }
  return digits ? value : -1;
}

// A file name made from outside values must stay one name inside its folder.
bool IsSingleComponent(std::string const& name) {
  // A "/" would lead into another folder, and a null character would cut the name short once it is
  // used as a C string.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// `present` separates a key stored with an empty value from a missing key; both return an empty
// string.
std::string ValueOr(InstallerEngine::StringMap const& map, std::string const& key, bool& present) {
  auto found = map.find(key);
  present = found != map.end();
  return present ? found->second : std::string();
}

}  // namespace

namespace InstallerEngineTestHooks {
namespace {
std::function<void(InstallerEngine&)> gBeforeFrontEnd;
}
void SetBeforeFrontEndHook(std::function<void(InstallerEngine&)> hook) {
  gBeforeFrontEnd = std::move(hook);
}
}  // namespace InstallerEngineTestHooks

InstallerEngine::InstallerEngine(FileSystemPath const& installerParent)
    : fInstallerParentPath(installerParent), fPropertyMap(std::make_shared<StringMap>()) {}

// The engine's own handle goes first, then the shared manager is released.
InstallerEngine::~InstallerEngine() {
  fPayloadSession.reset();
  PayloadSessionManager::Release();
}

// Starts a new map on each call, so options from an earlier call do not linger. Without "mode" the
// UI mode stays as it was. Only the listed spellings count: "gui" and "GUI" are accepted, "Gui"
// gives false.
bool InstallerEngine::ProcessArgumentVector(std::vector<std::string> const& arguments) {
  fArgumentMap = std::make_shared<StringMap>();
  ArgumentsToArgumentKeyValuePairs(arguments.begin(), arguments.end(),
                                   std::inserter(*fArgumentMap, fArgumentMap->end()));
  auto mode = fArgumentMap->find("mode");
  if (mode == fArgumentMap->end()) return true;
  std::string const& value = mode->second;
  if (value == "gui" || value == "GUI")
    fUIMode = 0;
  else if (value == "terminal" || value == "Terminal")
    fUIMode = 1;
  else if (value == "silent" || value == "Silent")
    fUIMode = 2;
  else
    return false;
  return true;
}

void InstallerEngine::SetEngineLocale(std::string const& locale) {
  fEngineLocale = std::make_shared<std::string>(locale);
}

// Leaves `locale` untouched when none was set, so the caller's value serves as the default.
void InstallerEngine::GetEngineLocale(std::string& locale) const {
  if (fEngineLocale) locale = *fEngineLocale;
}

int InstallerEngine::Main(std::vector<std::string> const& rawArguments) {
  PrintLine("Begin Velto Setup");
  try {
    fRawArguments = rawArguments;
    // A bad mode does not return at once: exit code 1 keeps the front end from running, while the
    // options below and the teardown are still handled.
    if (!ProcessArgumentVector(fRawArguments)) fExitCode = 1;

    auto exitWorkflow = fArgumentMap->find(NOLTConstants::kPropExitWorkflow);
    if (exitWorkflow != fArgumentMap->end() && !exitWorkflow->second.empty()) {
      int value = 0;
      bool converted =
          QRN::ChangeDiffTypeImpl<std::string, int>::ChangeType(exitWorkflow->second, value);
      // Any value other than a number equal to 0 ends the run here with 0, before a front end or
      // session exists. "0" and an empty value let setup go on.
      if (!converted || value != 0) return 0;
    }

    auto optimize = fArgumentMap->find(NOLTConstants::kPropOptimizeMedia);
    // Media optimization replaces the front end altogether and does its own teardown, since it
    // returns before the common one below.
    if (optimize != fArgumentMap->end() && optimize->second == "1") {
      fExitCode = DoMediaOptimizationWorkflow();
      fPayloadSession.reset();
      PayloadSessionManager::Release();
      PrintLine("End Media Optimization.  Exit code: " + std::to_string(fExitCode));
      return fExitCode;
    }

    if (fExitCode == 0) fExitCode = RunFrontEnd();
  } catch (...) {
    // An exception from any step above becomes an exit code, so the waiting and teardown below
    // still happen.
    fExitCode = 9999;
  }
  // However the front end ended, the install thread must be done before the
  // driver, the session and the logs go.
  FinishRunningOperation();
  // A signal takes precedence over an operation that was cut short. Signal 15, for example, gives
  // kExitSignalBase + 15, whatever the front end returned.
  if (int signal = platform::TerminationSignals::Received()) {
    fExitCode = kExitSignalBase + signal;
    if (Logger* logger = LogFactory::Instance()->GetLogger(BrelinConstants::kBrelinLog))
      logger->AppendToLog(LogAppender::kLogWarning,
                          "Termination signal " + std::to_string(signal) + " ended the run.");
  } else if (fOperationCutShort)
    fExitCode = kExitOperationNotCompleted;
  // Destroyed only after the install thread has ended, because the prompt queue was built with a
  // raw pointer to the driver.
  fUIDriver.reset();
  PrintLine("End Velto Setup.  Exit code: " + std::to_string(fExitCode));
  if (fPayloadSession) {
    fPayloadSession.reset();
    PayloadSessionManager::Release();
  }
  return fExitCode;
}

// Steps from the choice of the front end to its run; returns the exit code.
int InstallerEngine::RunFrontEnd() {
  // Each step that fails has its own code: 2 for an unknown mode, the platform's code for an
  // unsuitable system, 3 for the script engine, 5 for no driver and 4 for a driver whose run
  // fails.
  std::cout << "UI mode: ";
  switch (fUIMode) {
    case 0:
      std::cout << "Full GUI";
      break;
    case 1:
      std::cout << "Terminal";
      break;
    case 2:
      std::cout << "Silent";
      break;
    default:
      std::cout << "Unknown" << std::endl;
      return 2;
  }
  // Without a factory the driver stays null; the system check and the script engine are still
  // tried before the run ends with 5.
  if (fUIDriverFactory) fUIDriver = fUIDriverFactory(*this, fUIMode);
  std::cout << std::endl;

  int code = InstallerEnginePlatformMethods::ValidateBareMinimumOSRequirements(fUIDriver);
  if (code != 0) return code;

  try {
    fScriptEngineGuard = std::make_shared<ZSInitManager>();
  } catch (...) {
    return 3;
  }

  // Must exist before the driver runs, because the install methods refuse to start an operation
  // without it.
  fPromptQueue = std::make_shared<UIThreadOperationManager>(fUIDriver.get());

  if (InstallerEngineTestHooks::gBeforeFrontEnd) InstallerEngineTestHooks::gBeforeFrontEnd(*this);
  if (!fUIDriver) return 5;
  if (!fUIDriver->Run()) return 4;
  // Read after the run, so an exit code set while the front end was active is the one returned.
  return fExitCode;
}

// Created on first use. A failed attempt leaves the member null, so the next call tries again and
// callers must test for null.
std::shared_ptr<PayloadSessionManager> InstallerEngine::GetPayloadSessionManager() {
  if (!fPayloadSession) InitializePayloadSessionManager();
  return fPayloadSession;
}

std::shared_ptr<PayloadSessionManager> InstallerEngine::InitializePayloadSessionManager() {
  // The silent workflow installs, so it needs every payload's full proxy file.
  PayloadProxyFileConstants::ProxyFileType type = fUIMode == 2
                                                      ? PayloadProxyFileConstants::kFullProxyFile
                                                      : PayloadProxyFileConstants::kEitherProxyFile;
  FileSystemPath parent = fInstallerParentPath;
  if (PayloadSessionManager::Initialize(parent, type)) {
    fPayloadSession = PayloadSessionManager::Instance();
    // Once per run, with the session log open and before any operation starts.
    static std::once_flag swept;
    // The flag is static, so the sweep runs once per process even when the session is initialized
    // again.
    std::call_once(swept, [] {
      if (Logger* logger = LogFactory::Instance()->GetLogger(BrelinConstants::kBrelinLog))
        LeftoverSweep::Run(*logger);
    });
  }
  // A session whose media data cannot be updated is dropped, so a session held here has passed
  // that step.
  if (fPayloadSession && !UpdatePayloadMediaData()) fPayloadSession.reset();
  return fPayloadSession;
}

// Prefers the source path recorded in the database for this session. If the database does not open
// or holds no path, the installer's parent folder is used and the update still runs.
bool InstallerEngine::UpdatePayloadMediaData() {
  if (!fPayloadSession) return false;
  FileSystemPath sourcePath = fInstallerParentPath;
  vuskiSession* session = nullptr;
  if (vuskOpenSession(&session) == 0 && session) {
    char const* stored = nullptr;
    std::string key = fPayloadSession->GetSessionKey();
    if (vuskGetCollectionData(session, key.c_str(), vuskDomain(0),
                              NOLTConstants::kPropSourcePath.c_str(), &stored) == 0 &&
        stored) {
      try {
        sourcePath = FileSystemPath(stored);
      } catch (std::exception const&) {
        // A recorded path that is not a valid full path is no source: keep
        // the installer parent.
      }
    }
    // Only read: nothing is pending, so closing commits nothing.
    vuskCloseSession(session);
  }
  return fPayloadSession->UpdatePayloadMediaData(
      fProxyScriptRunner.get(), sourcePath,
      LogFactory::Instance()->GetLogger(BrelinConstants::kBrelinLog));
}

// Takes the operation over: the caller's pointer is empty afterwards, whether or not the thread
// starts. Each start gets a new prompt list, while the queue is shared by all of them. Callers
// must have made sure that no other operation is running.
bool InstallerEngine::StartInstallThread(std::shared_ptr<ThreadOperation>& operation) {
  fPromptList = std::make_shared<std::vector<UserInterfaceMessagePrompt>>();
  // The thread shares the queue and the list, so they outlive this engine
  // when it goes first.
  auto thread = std::make_shared<ThreadPayloadOperation>(operation, fPromptQueue, fPromptList,
                                                         BrelinConstants::kBrelinLog);
  fInstallThread = thread;
  operation.reset();
  thread->SetUICallManager(fPromptQueue.get());
  return thread->Run();
}

// The bootstrapping flag tells the page's calls which kind of operation runs,
// so it follows only the starts: a refused start leaves it as it was.
bool InstallerEngine::InstallPayload(std::shared_ptr<ThreadOperation>& operation) {
  // Refused starts return before the operation is taken over, so the caller still holds it and may
  // try again.
  if (IsEnding()) return false;
  if (fInstallThread && fInstallThread->IsRunning()) return false;
  if (!operation || !fPromptQueue) return false;
  fBootstrapping = false;
  StartInstallThread(operation);
  return true;
}

bool InstallerEngine::InstallBootstrapper(PayloadOperationConstants::InstallAction action,
                                          StringMap const& properties) {
  // Tested before the log is touched, so a refused call does not redirect the log of an operation
  // that is running.
  if (IsEnding()) return false;
  if (fInstallThread && fInstallThread->IsRunning()) return false;

  bool hasSessionID = false;
  std::string sessionID = ValueOr(properties, NOLTConstants::kPropSessionID, hasSessionID);
  if (hasSessionID) {
    bool hasName = false, hasVersion = false;
    std::string name = ValueOr(properties, "AddRemoveInfoDisplayName", hasName);
    std::string version = ValueOr(properties, "AddRemoveInfoDisplayVersion", hasVersion);
    // Name "Foo" with version "1.2" gives "Foo 1.2.log", and the name alone "Foo.log". Without a
    // name the session ID is used and a version is ignored.
    std::string fileName = hasName ? name : sessionID;
    if (hasName && hasVersion) fileName += " " + version;
    fileName += ".log";
    std::string path;
    // A name that would leave the log folder is refused: the run goes on
    // with the log where it was.
    if (IsSingleComponent(fileName) &&
        PayloadSessionManager::PayloadSessionManagerPlatformMethods::GetLogfilePath(fileName,
                                                                                    path)) {
      Logger* logger = LogFactory::Instance()->GetLogger(BrelinConstants::kBrelinLog);
      if (logger) {
        logger->SetLevel(LogAppender::kLogDebug);
        // The properties are written only once the log has moved, so they land in the file named
        // above and not in the previous one.
        if (logger->SetLogfilePath(path)) {
          InfoLogHeader header(logger, "START - Install Bootstrapper Session");
          logger->AppendToLog(LogAppender::kLogInfo, "Install Properties:");
          for (auto const& [key, value] : properties)
            logger->AppendToLog(LogAppender::kLogInfo, "\t" + key + "=" + value);
        }
      }
    }
  }

  // Also reached when "sessionID" was given but empty. The payload session's key is the fallback,
  // and without any key nothing is started.
  if (sessionID.empty()) {
    std::shared_ptr<PayloadSessionManager> session = GetPayloadSessionManager();
    if (session) sessionID = session->GetSessionKey();
    if (sessionID.empty()) return false;
  }

  std::shared_ptr<ThreadOperation> operation =
      MakeBootstrapperOperation(action, sessionID, properties);
  // The operation is null for a repair, or for an install whose image is not found.
  if (!operation || !fPromptQueue) return false;
  fBootstrapping = true;
  return StartInstallThread(operation);
}

std::shared_ptr<ThreadOperation> InstallerEngine::MakeBootstrapperOperation(
    PayloadOperationConstants::InstallAction action, std::string const& sessionID,
    StringMap const& properties) {
  if (action == PayloadOperationConstants::kActionInstall) {
    // "/" is only a valid starting value for the path; it is used no further unless the lookup
    // replaces it and succeeds.
    FileSystemPath image("/");
    if (!InstallerEnginePlatformMethods::GetBootstrapperPayloadPath(fInstallerParentPath, image))
      return nullptr;
    LocalFileSourceProvider source(image);
    return std::make_shared<InstallPayloadOperation<LocalFileSourceProvider>>(
        sessionID, fInstallerParentPath, source, properties);
  }
  if (action == PayloadOperationConstants::kActionRemove)
    return std::make_shared<UninstallBootstrapperOperation>(sessionID);
  // The bootstrapper has nothing to repair.
  return nullptr;
}

// Builds the map in layers, later ones replacing earlier ones: defaults, install folder,
// add/remove information, product name. It does not create a payload session, so one must have
// been initialized; without it `out` is left empty and the answer is false.
bool InstallerEngine::GetBootstrapperInstallParams(StringMap& out) {
  out.clear();
  if (!fPayloadSession) return false;

  // The defaults come first so that everything set below replaces them.
  DefaultSessionProperties::Get(this, out);
  out[NOLTConstants::kPropConfiguringBootstrapper] = "1";
  FileSystemPath folder("/");
  bool haveFolder = InstallerEnginePlatformMethods::GetBootstrapperINSTALLDIR(
      fPayloadSession->GetSessionKey(), folder);
  // Without a folder, the record option and all the driver payload's details below are left out as
  // well, yet the method still answers true.
  if (haveFolder) {
    out[NOLTConstants::kVUSKPropINSTALLDIR] = folder.AsUTF8String();
    if (fArgumentMap) {
      auto record = fArgumentMap->find(NOLTConstants::kPropRecordOption);
      if (record != fArgumentMap->end()) out[NOLTConstants::kPropRecordOption] = record->second;
    }
  }

  std::string driverCode = fPayloadSession->GetDriverPayloadVeltoCode();
  std::shared_ptr<PayloadAccessor> accessor =
      fPayloadSession->GetPayloadAccessorForVeltoCode(driverCode);
  // All four must hold: the driver's proxy is the source of everything in this block.
  if (haveFolder && !driverCode.empty() && accessor && accessor->proxyStore) {
    PayloadProxy::ProxyFileDataStore& proxy = *accessor->proxyStore;
    std::vector<std::string> languages;
    bool independent = false;
    proxy.IsLanguageIndependent(independent);
    // A language-independent payload tries "en_US" first and then the supported languages.
    // Otherwise the payload's own languages come first and "en_US" is the last resort.
    if (independent) {
      languages.push_back("en_US");
      for (std::string const& language : NOLTConstants::GetAllSupportedLanguages())
        languages.push_back(language);
    } else {
      auto listed = std::back_inserter(languages);
      proxy.Languages().Get(listed);
      languages.push_back("en_US");
    }
    StringMap collected;
    // `collected` is kept between languages, so a partial result is filled up by the next one. The
    // search stops at the first language whose call gives a nonzero answer with at least two
    // entries gathered; one entry is not enough.
    for (std::string const& language : languages) {
      if (proxy.GetAddRemoveInfoForLanguage(driverCode, language, collected) != 0 &&
          collected.size() >= 2)
        break;
    }
    for (auto const& [key, value] : collected) out[key] = value;

    // The key is set only when the proxy gives an answer, so a missing key differs from "0".
    bool suppress = false;
    if (proxy.GetSuppressUninstallerForPlatform(PayloadProxyFileConstants::kPlatformCurrent,
                                                suppress))
      out["suppressUninstaller"] = suppress ? "1" : "0";
    out[NOLTConstants::kPropDriverPayloadCode] = driverCode;

    std::string code, productName, productVersion, build;
    if (DataAccessUtilities::GetPayloadPropertiesFromAccesssor(accessor, code, productName,
                                                               productVersion, build) &&
        !productName.empty())
      out["productName"] = productName;
    else
      out["productName"] = "Velto Setup";
  }
  // Covers a session without a driver payload, for which the block above was skipped; this
  // replaces a product name from the defaults.
  if (driverCode.empty()) out["productName"] = "Velto Setup";
  return true;
}

// Returns 0 on success, 13 when the session, the parameters or the optimization fails, and 3 for
// an exception, including one from starting the script engine.
int InstallerEngine::DoMediaOptimizationWorkflow() {
  try {
    fScriptEngineGuard = std::make_shared<ZSInitManager>();
    // Has to precede GetBootstrapperInstallParams, which reads the session member and refuses when
    // it is null.
    std::shared_ptr<PayloadSessionManager> session = GetPayloadSessionManager();
    Logger* logger = LogFactory::Instance()->GetLogger(BrelinConstants::kBrelinLog);
    InfoLogBlock block(logger, "Optimizing for media");
    if (!session) {
      if (logger)
        logger->AppendToLog(LogAppender::kLogFatal,
                            "Unable to initialize payload session for media optimization");
      return 13;
    }
    StringMap parameters;
    if (!GetBootstrapperInstallParams(parameters)) {
      if (logger)
        logger->AppendToLog(
            LogAppender::kLogFatal,
            "Unable to create bootstrapper parameter cache.  Verify the proxy files exist.");
      return 13;
    }
    // Works on a copy, so the engine's argument map is not changed by the optimization.
    StringMap options = fArgumentMap ? *fArgumentMap : StringMap();
    return InstallerEnginePlatformMethods::OptimizeForMedia(options, session, parameters, logger)
               ? 0
               : 13;
  } catch (...) {
    return 3;
  }
}

bool InstallerEngine::BeginInstallation() {
  if (fInstallThread && fInstallThread->IsRunning()) return false;
  fBootstrapping = false;
  GetPayloadSessionManager();
  return false;
}

// Looks at the signal directly as well, so a new start is refused even before a polling call has
// noticed the signal.
bool InstallerEngine::IsEnding() const {
  return fEnding || platform::TerminationSignals::Received() != 0;
}

// Called at the top of the polling calls, so a signal takes effect at the next poll and not inside
// a signal handler.
void InstallerEngine::NoticeTerminationSignal() {
  // `fCancelSent` is shared with FinishRunningOperation, so one operation is not sent the ending
  // cancel twice.
  if (fCancelSent || platform::TerminationSignals::Received() == 0) return;
  // Set even when nothing is running, so that later starts are refused.
  fEnding = true;
  if (!fInstallThread || !fInstallThread->IsRunning()) return;
  fCancelSent = true;
  Logger* logger = LogFactory::Instance()->GetLogger(BrelinConstants::kBrelinLog);
  if (logger)
    logger->AppendToLog(LogAppender::kLogWarning,
                        "Termination signal " +
                            std::to_string(platform::TerminationSignals::Received()) +
                            " received; cancelling the running operation.");
  fInstallThread->PostMessage(NOLTMessage(0));
}

// True only when a question was taken off the queue, which lets callers loop until none is left.
// Before the run is ending it does nothing, and questions stay with the front end.
bool InstallerEngine::AnswerQuestionWhileEnding() {
  if (!fEnding || !fPromptQueue) return false;
  bool pending = false;
  std::string id, json;
  fPromptQueue->PeekThreadMessage(pending, id, json);
  if (!pending) return false;
  // Status code 0 marks the cancel question, which gets a yes so that the operation really stops.
  // Any other question, or one without a readable code (-1), gets the unknown answer, which also
  // frees the waiting thread.
  unsigned long answer =
      QuestionStatusCode(json) == 0 ? NOLTUIRequest::kResponseYes : NOLTUIRequest::kResponseUnknown;
  return fPromptQueue->PopThreadMessage(id, answer);
}

// Returns true only when an operation was running and did not complete. One that finishes despite
// the cancel counts as completed and leaves the exit code alone.
bool InstallerEngine::FinishRunningOperation() {
  // Must be set before the loop below, since AnswerQuestionWhileEnding does nothing without it.
  fEnding = true;
  std::shared_ptr<ThreadPayloadOperation> thread = fInstallThread;
  if (!thread || !thread->IsRunning()) return false;
  Logger* logger = LogFactory::Instance()->GetLogger(BrelinConstants::kBrelinLog);
  if (logger) {
    int signal = platform::TerminationSignals::Received();
    logger->AppendToLog(LogAppender::kLogWarning,
                        (signal ? "Termination signal " + std::to_string(signal) + " received; t"
                                : std::string("T")) +
                            "he installer is ending while an operation runs; cancelling it and "
                            "waiting for it to end.");
  }
  if (!fCancelSent) {
    fCancelSent = true;
    thread->PostMessage(NOLTMessage(0));
  }
  // The operation may be blocked on a question or on a main thread task, so both are served here;
  // merely waiting could hang for good. After an answer the loop looks for the next question at
  // once, otherwise it serves tasks for up to 5 ms.
  while (thread->IsRunning()) {
    if (AnswerQuestionWhileEnding()) continue;
    // The thread may be waiting for a task of the main thread.
    platform::MainThreadQueue::ServeFor(std::chrono::milliseconds(5));
  }
  // Asked only after the thread has stopped, when the answer is final.
  bool completed = thread->OperationCompleted();
  if (!completed) fOperationCutShort = true;
  if (logger)
    logger->AppendToLog(LogAppender::kLogWarning, completed
                                                      ? "The running operation completed."
                                                      : "The running operation did not complete.");
  return !completed;
}

// A pending signal is handled first, so its cancel is posted ahead of the caller's message. False
// means no operation was there to receive it.
bool InstallerEngine::PostThreadMessage(NOLTMessage message) {
  NoticeTerminationSignal();
  if (!fInstallThread || !fInstallThread->IsRunning()) return false;
  fInstallThread->PostMessage(message);
  return true;
}

// `state` is written only when a status could be copied. `running` is set whenever a thread
// exists, even if the return value is false; without a thread both stay untouched.
bool InstallerEngine::GetInstallThreadStatus(bool& running, ThreadPayloadOperationState& state) {
  NoticeTerminationSignal();
  if (!fInstallThread) return false;
  ThreadPayloadOperationState copy;
  bool copied = fInstallThread->GetStatus(copy);
  if (copied) state = copy;
  running = fInstallThread->IsRunning();
  return copied;
}

// Without a queue it answers true and leaves the outputs untouched, so callers should preset
// `pending`. During an ending run the queue is emptied first, and the front end sees only a
// question that could not be answered here.
bool InstallerEngine::PeekInstallThreadMessage(bool& pending, std::string& id, std::string& json) {
  NoticeTerminationSignal();
  if (!fPromptQueue) return true;
  // An ending run answers the cancel question itself: nobody else may.
  while (AnswerQuestionWhileEnding()) {
  }
  return fPromptQueue->PeekThreadMessage(pending, id, json);
}

// A missing queue counts as success, because then no thread can be waiting for the answer.
bool InstallerEngine::PostInstallThreadMessageResult(std::string const& id, unsigned long answer) {
  if (!fPromptQueue) return true;
  return fPromptQueue->PopThreadMessage(id, answer);
}

// Differs from PostInstallThreadMessageResult in reporting what became of the answer; without a
// queue it reports it as stored.
UIThreadOperationManager::UserAnswer InstallerEngine::PostUserAnswer(std::string const& id,
                                                                     unsigned long answer) {
  if (!fPromptQueue) return UIThreadOperationManager::UserAnswer::kStored;
  return fPromptQueue->PopThreadMessageWithUserAnswer(id, answer);
}
