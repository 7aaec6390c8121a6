/*
 * Builds the one payload session from a medium's folder, opens its log and ends it again.
 * Initialize loads the accessors, keys them by code, picks the driver and names the log after it,
 * and drops the half-built session when a proxy fails to load, lacks a code or repeats one. The
 * queries and UpdatePayloadMediaData then work on that map, whose sorted order also fixes the
 * session key. Warnings from making the log folder wait in a locked list, because they arise
 * before the session log is open.
 */
#include "payload/PayloadSessionManager.h"

#include <unistd.h>

#include <mutex>
#include <vector>

#include "foundation/FileSystemUtils.h"
#include "foundation/FileSystemUtilsMac.h"
#include "foundation/HexMD5Digest.h"
#include "foundation/LogBlocks.h"
#include "foundation/LogFactory.h"
#include "foundation/Logger.h"
#include "foundation/MacUtils.h"
#include "foundation/SafeFile.h"
#include "payload/BrelinConstants.h"
#include "payload/DataAccessUtilities.h"
#include "platform/FolderLookup.h"

std::shared_ptr<PayloadSessionManager> PayloadSessionManager::instance_;

namespace {

const std::string kSetupErrorsLogName = "Velto Setup Errors.log";
const std::string kLogFileExtension = ".log";
const unsigned kNoltVersion[] = {1, 1, 4, 0};

Logger* ApplicationLogger() {
  return LogFactory::Instance()->GetLogger(BrelinConstants::kBrelinLog);
}

// A name that stays one entry of the log folder: not empty, no "/" or zero
// byte, not "." or "..", and short enough for a path component.
bool IsSingleComponent(std::string const& name) {
  // The length 2 is needed: without it the string would end at the zero byte and only "/" would be
  // searched for. The size is in bytes, so a name of 255 passes and one of 256 does not.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string("/\0", 2)) == std::string::npos && name.size() < 256;
}

// What making the log folder moved aside, said in the session log once it is open.
std::mutex gLogFolderMutex;
std::vector<std::string> gLogFolderWarnings;

void WriteLogFolderWarnings(Logger* logger) {
  std::vector<std::string> warnings;
  {
    std::lock_guard<std::mutex> lock(gLogFolderMutex);
    // Swapping empties the shared list, so each warning is logged once, and the lock is released
    // before the logger is called.
    warnings.swap(gLogFolderWarnings);
  }
  for (std::string const& warning : warnings)
    logger->AppendToLog(LogAppender::kLogWarning, warning);
}

// "<Library>/Logs/Velto/Installers", made where missing. "Logs" belongs to the
// system (0775 root:admin on a Mac); the two levels below are ours, so one
// planted there by another account is moved aside and made anew.
bool MakeLogDirectory(FileSystemPath& folder) {
  const short domain = ::geteuid() == 0 ? platform::kLocalDomain : platform::kUserDomain;
  std::string library;
  if (!MacUtils::StdStringFindFolder(domain, platform::kDomainLibraryFolderType, 1, library)) {
    return false;
  }
  FileSystemPath path(library);
  for (char const* level : {"Logs", "Velto", "Installers"}) path.AppendUTF8Segment(level);
  SafeFile::Report report;
  if (!SafeFile::OpenFolder(path.AsUTF8String(), 2, 0755, report)) return false;
  if (!report.warnings.empty()) {
    std::lock_guard<std::mutex> lock(gLogFolderMutex);
    gLogFolderWarnings.insert(gLogFolderWarnings.end(), report.warnings.begin(),
                              report.warnings.end());
  }
  folder = path;
  return true;
}

std::string NoltVersionText() {
  std::string text;
  for (unsigned part : kNoltVersion) {
    if (!text.empty()) text += ".";
    text += std::to_string(part);
  }
  return text;
}

}  // namespace

bool PayloadSessionManager::Initialize(FileSystemPath& installerParent,
                                       PayloadProxyFileConstants::ProxyFileType type) {
  if (instance_) return false;
  // The constructor is private, so make_shared cannot be used. The instance is set before anything
  // is loaded, so every failing exit below has to reset it, or Instance would hand out a
  // half-built session and a second Initialize would be refused.
  instance_.reset(new PayloadSessionManager());
  PayloadSessionManager& session = *instance_;

  FileSystemPath payloadsFolder(installerParent);
  payloadsFolder.AppendUTF8Segment("payloads");
  FileSystemPath setupFile(payloadsFolder);
  setupFile.AppendUTF8Segment(BrelinConstants::kConfigurationFileName);
  // A medium without the file, or with one that does not load, is no error: configuration_ stays
  // null and the payloads are loaded with that null pointer.
  if (FileSystemUtils::Exists(setupFile)) {
    session.configuration_ = std::make_shared<ConfigurationData::ConfigurationDataStore>();
    if (!session.configuration_->Load(setupFile.AsUTF8String())) session.configuration_.reset();
  }

  std::vector<std::shared_ptr<PayloadAccessor>> accessors;
  if (!PayloadIteration::LoadPayloadAccessors(payloadsFolder, session.configuration_, type,
                                              accessors, session.failedProxies_)) {
    // No payload is in the map yet, so neither a driver nor a key can name a session log and the
    // fixed errors log is used. The report must come before the reset, because it reads
    // failedProxies_ from the instance being dropped.
    if (Logger* logger = ApplicationLogger()) {
      logger->SetLevel(LogAppender::kLogDebug);
      std::string path;
      if (PayloadSessionManagerPlatformMethods::GetLogfilePath(kSetupErrorsLogName, path)) {
        logger->SetLogfilePath(path);
      }
      session.WriteFailureReport(logger, false);
    }
    instance_.reset();
    return false;
  }

  // Code to the proxy paths that carry it, for the summary and the duplicates.
  std::map<std::string, std::vector<std::string>> summary;
  bool malformed = false;
  bool duplicate = false;
  session.driverCode_.clear();
  for (std::shared_ptr<PayloadAccessor>& accessor : accessors) {
    // The media source read the code from the same proxy when it was built;
    // an empty one is a proxy without its code.
    std::string code = accessor ? accessor->mediaSource.GetOriginalCode() : std::string();
    // Asked only when the media source has no code. The call also refuses a null accessor, so past
    // this check `accessor` can be dereferenced and every entry of payloads_ is non-null.
    if (code.empty() && !GetVeltoCodeFromAccessor(accessor, code)) {
      malformed = true;
      break;
    }
    summary[code].push_back(accessor->proxyPath.AsUTF8String());
    // emplace keeps the first accessor of a code. With codes A, B, A the map holds two entries,
    // summary[A] holds two paths and `duplicate` is set; the third accessor cannot become the
    // driver. Of several payloads flagged as driver, the first loaded wins.
    if (session.payloads_.emplace(code, accessor).second) {
      if (accessor->isDriver && session.driverCode_.empty()) session.driverCode_ = code;
    } else {
      duplicate = true;
    }
  }
  // A lone payload is the driver even if it is not flagged. The size alone would not do, since two
  // proxies sharing one code also leave a single entry.
  if (session.payloads_.size() == 1 && !duplicate) {
    session.driverCode_ = session.payloads_.begin()->first;
  }

  Logger* logger = ApplicationLogger();
  // Tells whether a name was found, not whether the log could be opened; the failure branch below
  // uses it to choose the errors log.
  bool named = false;
  if (logger != nullptr) {
    logger->SetLevel(LogAppender::kLogDebug);
    std::string name, path;
    named = session.GetLogfileName(name);
    // The order matters: GetLogfilePath makes the folder and may queue warnings, SetLogfilePath
    // points the logger at the file, and only then are the header and those warnings written.
    if (named && PayloadSessionManagerPlatformMethods::GetLogfilePath(name, path) &&
        logger->SetLogfilePath(path)) {
      InfoLogHeader(logger, "START - Installer Session");
      WriteLogFolderWarnings(logger);
      logger->AppendToLog(LogAppender::kLogInfo, "NOLT version: " + NoltVersionText());
    }
  }

  if (duplicate && logger != nullptr) {
    logger->AppendToLog(LogAppender::kLogError,
                        "Duplicate VeltoCodes exist in session.  See below");
    for (auto const& [code, paths] : summary) {
      logger->AppendToLog(LogAppender::kLogError, "VeltoCode: " + code);
      for (std::string const& path : paths) {
        logger->AppendToLog(LogAppender::kLogError, "\tPath: " + path);
      }
    }
  }
  if (duplicate || malformed) {
    // A medium whose only proxies lack their codes names no session log; its
    // report would be dropped, so it goes where unloadable proxies go.
    std::string path;
    if (logger != nullptr && !named &&
        PayloadSessionManagerPlatformMethods::GetLogfilePath(kSetupErrorsLogName, path)) {
      logger->SetLogfilePath(path);
    }
    session.WriteFailureReport(logger, malformed);
    instance_.reset();
    return false;
  }

  if (logger != nullptr) {
    InfoLogBlock block(logger, "Proxy File Summary");
    for (auto const& [code, paths] : summary) {
      logger->AppendToLog(LogAppender::kLogInfo, "VeltoCode: " + code);
      for (std::string const& path : paths) {
        logger->AppendToLog(LogAppender::kLogInfo, "\tPath: " + path);
      }
    }
  }
  return true;
}

// Serves both failing exits of Initialize. Duplicates get no line of their own here, because
// Initialize has listed them before the call.
void PayloadSessionManager::WriteFailureReport(Logger* logger, bool malformed) const {
  if (logger == nullptr) return;
  ErrorLogBlock block(logger, "Initialization Failures");
  logger->AppendToLog(LogAppender::kLogError, "Fatal error initializing from proxy files.");
  if (malformed) logger->AppendToLog(LogAppender::kLogError, "Possibly malformed proxy file");
  if (!failedProxies_.empty()) {
    logger->AppendToLog(LogAppender::kLogError, "The following proxy files could not be loaded");
    for (auto const& failed : failedProxies_) {
      logger->AppendToLog(LogAppender::kLogError, failed.first.AsUTF8String());
    }
  }
}

std::shared_ptr<PayloadSessionManager> PayloadSessionManager::Instance() { return instance_; }

void PayloadSessionManager::Release() {
  if (!instance_) return;
  // Holders of a copied pointer can keep the object alive, so the configuration is dropped
  // explicitly; they still reach the payloads, but configuration_ is null from here on.
  instance_->configuration_.reset();
  if (Logger* logger = ApplicationLogger()) InfoLogHeader(logger, "END - Installer Session");
  instance_.reset();
}

bool PayloadSessionManager::UpdatePayloadMediaData(ProxyScriptRunner* scripts,
                                                   FileSystemPath const& mediaPath,
                                                   Logger* logger) {
  InfoLogBlock block(logger, "Updating Media Sources");
  if (logger != nullptr) {
    logger->AppendToLog(LogAppender::kLogInfo, "Updated source path: " + mediaPath.AsUTF8String());
  }
  std::optional<bool> mediaRemovable;
  for (auto& [code, accessor] : payloads_) {
    // Nothing is rolled back: if the third of five payloads fails, the first two keep the source
    // just chosen for this medium.
    if (!accessor->mediaSource.Update(scripts, accessor->proxyStore, mediaPath, logger,
                                      mediaRemovable)) {
      return false;
    }
  }
  return true;
}

std::string PayloadSessionManager::GetSessionKey() const {
  // The map hands out the codes sorted, so the key depends on the set of codes and not on the
  // order in which the payloads were loaded.
  std::vector<std::string> codes = GetSessionVeltoCodes();
  return QRN::HexMD5Digest(codes.begin(), codes.end());
}

std::vector<std::string> PayloadSessionManager::GetSessionVeltoCodes() const {
  std::vector<std::string> codes;
  codes.reserve(payloads_.size());
  for (auto const& entry : payloads_) codes.push_back(entry.first);
  return codes;
}

std::shared_ptr<PayloadAccessor> PayloadSessionManager::GetPayloadAccessorForVeltoCode(
    std::string const& code) const {
  auto found = payloads_.find(code);
  return found != payloads_.end() ? found->second : nullptr;
}

bool PayloadSessionManager::GetLogfileName(std::string& name) const {
  name.clear();
  if (!driverCode_.empty()) {
    std::string code, productName, productVersion, buildIdentifier;
    if (DataAccessUtilities::GetPayloadPropertiesFromAccesssor(
            GetPayloadAccessorForVeltoCode(driverCode_), code, productName, productVersion,
            buildIdentifier)) {
      name = productName + " " + productVersion;
      // The product's words come from the medium: they must not lead the log
      // out of its folder, so a name that is no single file name is not used.
      if (!IsSingleComponent(name + kLogFileExtension)) name.clear();
    }
  }
  // The name is empty here when there is no driver, when its properties cannot be had or when the
  // name was refused. Product "Foo" of version "2.0" gives "Foo 2.0.log", while "Foo/Bar" falls
  // back to the key.
  if (name.empty()) name = GetSessionKey();
  if (!name.empty()) name += kLogFileExtension;
  return !name.empty();
}

bool PayloadSessionManager::GetVeltoCodeFromAccessor(std::shared_ptr<PayloadAccessor>& accessor,
                                                     std::string& code) {
  code.clear();
  if (!accessor || !accessor->proxyStore) return false;
  std::map<std::string, std::string> properties;
  if (!accessor->proxyStore->InstallerProperties().Get(properties)) return false;
  auto found = properties.find(PayloadProxyFileConstants::kPropVeltoCode);
  // An empty code counts as missing, so an empty string does not become a key of payloads_.
  if (found == properties.end() || found->second.empty()) return false;
  code = found->second;
  return true;
}

bool PayloadSessionManager::PayloadSessionManagerPlatformMethods::GetLogfilePath(
    std::string const& fileName, std::string& path) {
  // Checked before the folder is touched, so a refused name creates nothing on disk.
  if (!IsSingleComponent(fileName)) return false;
  FileSystemPath folder;
  if (!MakeLogDirectory(folder)) return false;
  folder.AppendUTF8Segment(fileName);
  path = folder.AsUTF8String();
  return true;
}
