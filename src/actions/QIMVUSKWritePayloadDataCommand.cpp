/*
 * Records an installed payload, or on repair only its configuration data, across the
 * installed-products database and, when needed, the product-configuration database and its cache.
 * OpenSessions opens up to three sessions that share one transaction, so one commit or rollback on
 * vuskSession_ settles the work of them all. DoPerform writes and leaves that transaction open;
 * DoCommit or DoRollback ends it through EndTransactions. The destructor rolls back what is still
 * pending and closes the sessions. Through created_ it also takes back databases that the opening
 * made, unless a commit was tried.
 */
#include "actions/QIMVUSKWritePayloadDataCommand.h"

#include <boost/format.hpp>
#include <set>

#include "actions/VUSKLoggingUtilities.h"
#include "database/VuskFiles.h"
#include "database/VuskInterface.h"
#include "engine/QRNConfigData.h"
#include "foundation/FileSystemPath.h"
#include "foundation/FileSystemUtils.h"
#include "payload/NOLTConstants.h"
#include "payload/VUSKQueryUtilities.h"

namespace {

constexpr char kPayloadPathKey[] = "payloadPath";
// The same key as in QIMVUSKWriteCollectionDataCommand, so a non-empty alias path given here
// updates the one that command stored.
constexpr char kAliasPathKey[] = "aliasPath";
constexpr char kEulaAcceptedKey[] = "JOVA_EULA_ACCEPTED";
constexpr char kEulaSelectedKey[] = "JOVA_EULA_SELECTED";

}  // namespace

QIMVUSKWritePayloadDataCommand::QIMVUSKWritePayloadDataCommand(
    LogAppender& log, std::string const& collectionId, std::string const& payloadCode,
    std::string const& productFamily, std::string const& productName, std::string const& version,
    std::string const& signature, std::string const& installLanguage,
    std::string const& installFolder, std::string const& configurationPath, bool eulaAccepted,
    std::string const& eulaLanguage, std::map<std::string, std::string> const& properties,
    std::vector<std::string> const& conflicts, std::vector<std::string> const& upgrades,
    std::string const& aliasPath, std::string const& payloadPath, std::string const& mode)
    : QIMCommand(log),
      collectionId_(collectionId),
      payloadCode_(payloadCode),
      productFamily_(productFamily),
      productName_(productName),
      version_(version),
      signature_(signature),
      installLanguage_(installLanguage),
      installFolder_(installFolder),
      configurationPath_(configurationPath),
      eulaAccepted_(eulaAccepted),
      eulaLanguage_(eulaLanguage),
      properties_(properties),
      conflicts_(conflicts),
      upgrades_(upgrades),
      aliasPath_(aliasPath),
      payloadPath_(payloadPath),
      mode_(mode) {}

QIMVUSKWritePayloadDataCommand::~QIMVUSKWritePayloadDataCommand() {
  // Closing commits: what a perform that ended by an exception left pending
  // goes first.
  if (pending_) RollBackEverything();
  // The product-configuration sessions work on the installed-products
  // session's connection: they go first.
  struct Closing {
    // A reference to the member, so that clearing it in the loop clears the command's own pointer.
    vuskiSession*& session;
    vuskStatus (*close)(vuskiSession*);
    char const* line;
  } closings[] = {
      {kdwSession_, &kdwCloseSession,
       "Closed KDW master session payload with ID \"%1%\" returned %2%"},
      {cacheSession_, &kdwCloseSession,
       "Closed KDW cache session payload with ID \"%1%\" returned %2%"},
      {vuskSession_, &vuskCloseSession, "Closed VUSK session payload with ID \"%1%\" returned %2%"},
  };
  for (Closing& closing : closings) {
    if (!closing.session) continue;
    vuskStatus status = closing.close(closing.session);
    // The session is gone whatever the close answered.
    closing.session = nullptr;
    log_.AppendToLog(LogAppender::kLogDebug,
                     (boost::format(closing.line) % payloadCode_ % status).str());
  }
  // Databases that this record made stay only with the record.
  created_.Undo();
}

std::string QIMVUSKWritePayloadDataCommand::CommitDatabase() const {
  // Without a session nothing was written that a commit could lose.
  if (!vuskSession_) return {};
  // The cache needs no test of its own here: both configuration sessions are asked for in the same
  // call.
  if (kdwSession_)
    return "the installed-products database vusk.db, the product-configuration database kdw.db "
           "and its cache cache.db";
  return "the installed-products database vusk.db";
}

// Opens the sessions once; later calls find vuskSession_ set and return at once. The result speaks
// for the installed-products session only, so a caller that needs the configuration sessions must
// go through KDWInit.
bool QIMVUSKWritePayloadDataCommand::OpenSessions() {
  if (vuskSession_) return true;
  // The configuration databases can only join the record's transaction when
  // the connection opens, so whether they are needed is settled now.
  bool const withConfiguration =
      !configurationPath_.empty() || (mode_ == "install" && eulaAccepted_);
  // With no configuration path, an accepted EULA asks for the configuration sessions in mode
  // "install" but not in "repair", because only the install steps record the acceptance.
  vuskiSession *vusk = nullptr, *kdw = nullptr, *cache = nullptr;
  vuskStatus configuration = kVuskStatusNotFound;
  // Noted before the open, since the open itself may create the files and nothing could tell
  // afterwards which ones are new.
  NoteBeforeOpen(VuskiDatabase::kInstalledProducts);
  if (withConfiguration) {
    NoteBeforeOpen(VuskiDatabase::kProductConfiguration);
    NoteBeforeOpen(VuskiDatabase::kCache);
  }
  vuskStatus status =
      vuskOpenRecordSessions(withConfiguration, &vusk, &kdw, &cache, &configuration);
  log_.AppendToLog(LogAppender::kLogDebug,
                   (boost::format("vuskOpenSession for payload with ID \"%1%\" returned \"%2%\"") %
                    payloadCode_ % status)
                       .str());
  // The members stay null, so the destructor has no session to close, but its Undo still covers
  // the databases noted above.
  if (status != kVuskStatusSuccess) return false;
  vuskSession_ = vusk;
  kdwSession_ = kdw;
  cacheSession_ = cache;
  pending_ = true;
  // The configuration status is logged but does not fail the open: the payload can be recorded
  // without those databases.
  if (withConfiguration)
    log_.AppendToLog(LogAppender::kLogDebug,
                     (boost::format("kdwOpenSession for payload with ID \"%1%\" returned \"%2%\"") %
                      payloadCode_ % configuration)
                         .str());
  return true;
}

// If the folder or the file name cannot be had, nothing is noted for that database.
void QIMVUSKWritePayloadDataCommand::NoteBeforeOpen(VuskiDatabase which) {
  std::string base, file;
  if (vuskiDbPath(base) && vuskiDatabaseFile(which, file)) created_.NoteBefore(base, file);
}

bool QIMVUSKWritePayloadDataCommand::VUSKInit() { return OpenSessions(); }

// False both when the configuration sessions were not asked for and when they could not be opened.
// Callers take it as a reason to skip their step, not as an error.
bool QIMVUSKWritePayloadDataCommand::KDWInit() {
  return OpenSessions() && kdwSession_ && cacheSession_;
}

// An install writes the payload record first and imports configuration data only if that
// succeeded; a repair does the import alone. Another mode fails before a session is opened.
bool QIMVUSKWritePayloadDataCommand::DoPerform() {
  bool done;
  if (mode_ == "install") {
    done = DoVUSKOperations() && DoQRNOperations();
  } else if (mode_ == "repair") {
    done = DoQRNOperations();
  } else {
    return false;
  }
  // A failed record must not survive its own sessions' close, which commits.
  if (!done) RollBackEverything();
  return done;
}

// Lets a failed write roll back and return false in one statement. It leaves pending_ set;
// RollBackEverything, which DoPerform calls after a failed step, clears the flag once its own
// rollback succeeds.
bool QIMVUSKWritePayloadDataCommand::VuskFailurePath() {
  vuskStatus status = vuskSessionRollback(vuskSession_);
  if (status != kVuskStatusSuccess)
    log_.AppendToLog(
        LogAppender::kLogError,
        (boost::format("Unable to roll back partial VUSK transaction due to error %1%") % status)
            .str());
  return false;
}

// When the rollback fails, pending_ stays set, so the destructor tries once more before it closes
// the sessions.
void QIMVUSKWritePayloadDataCommand::RollBackEverything() {
  // One transaction holds the work of every session.
  if (!vuskSession_) return;
  vuskStatus status = vuskSessionRollback(vuskSession_);
  if (status == kVuskStatusSuccess) {
    pending_ = false;
    return;
  }
  log_.AppendToLog(
      LogAppender::kLogError,
      (boost::format("Unable to roll back partial VUSK transaction due to error %1%") % status)
          .str());
}

// Adds the payload to its collection, marks it installed, and then attaches its data: fixed rows,
// listed properties, the alias path and the EULA answer. The payload comes first because the later
// writes refer to it by its code. A write that fails ends the method through VuskFailurePath,
// except for the master EULA rows, whose failure is held until the cache rows have been tried.
bool QIMVUSKWritePayloadDataCommand::DoVUSKOperations() {
  if (!VUSKInit()) return false;

  VUSKQueryUtilities::PackageManagementData record(collectionId_, payloadCode_,
                                                   PayloadOperationConstants::kActionInstall);
  record.productFamily = productFamily_;
  record.productName = productName_;
  record.productVersion = version_;
  record.buildIdentifier = signature_;
  record.upgradedCodes.insert(upgrades_.begin(), upgrades_.end());
  record.conflictingCodes.insert(conflicts_.begin(), conflicts_.end());

  log_.AppendToLog(LogAppender::kLogDebug,
                   (boost::format("Adding payload with ID \"%1%\" to VUSK") % payloadCode_).str());
  VUSKQueryUtilities::PackageManagementOperationResult result;
  if (!VUSKLoggingUtilities::ApplyAndLogVUSKOperations(log_, vuskSession_, record, result)) {
    log_.AppendToLog(
        LogAppender::kLogError,
        (boost::format("Unable to add payload with ID \"%1%\" to VUSK due to error %2%") %
         payloadCode_ % result.status)
            .str());
    return VuskFailurePath();
  }

  vuskStatus status = vuskSetInstallState(vuskSession_, collectionId_.c_str(), payloadCode_.c_str(),
                                          kVuskInstallStateInstalled);
  if (status != kVuskStatusSuccess) {
    // A payload recorded but not marked installed is no record to keep.
    log_.AppendToLog(LogAppender::kLogError,
                     (boost::format("Unable to mark new payload with ID \"%1%\" as installed to "
                                    "VUSK due to error %2%") %
                      payloadCode_ % status)
                         .str());
    return VuskFailurePath();
  }

  // The rows refer to strings held elsewhere and copy nothing, so each key and value must outlive
  // the loop.
  struct DataRow {
    std::string const& key;
    std::string const& value;
  };
  // The other keys are strings already; this one is a character array and needs a named string to
  // refer to.
  std::string const payloadPathKey = kPayloadPathKey;
  DataRow const rows[] = {
      {NOLTConstants::kPropInstallLanguage, installLanguage_},
      {NOLTConstants::kVUSKPropINSTALLDIR, installFolder_},
      {NOLTConstants::kVUSKPropPayloadBuildIdentifier, signature_},
      {payloadPathKey, payloadPath_},
  };
  for (DataRow const& row : rows) {
    status = vuskSetPayloadData(vuskSession_, payloadCode_.c_str(), kVuskDomainInstaller,
                                row.key.c_str(), row.value.c_str());
    if (status != kVuskStatusSuccess) {
      log_.AppendToLog(LogAppender::kLogDebug,
                       (boost::format("Unable to add payload with ID \"%1%\" to VUSK because the "
                                      "%2% couldn't be written") %
                        payloadCode_ % row.key)
                           .str());
      return VuskFailurePath();
    }
  }

  std::set<std::string> const whitelist = NOLTConstants::GetWhitelistPayloadProperties();
  for (auto const& [key, value] : properties_) {
    // Other properties are passed over without a log line. If properties_ holds A and B and only A
    // is listed, one row is written.
    if (!whitelist.count(key)) continue;
    status = vuskSetPayloadData(vuskSession_, payloadCode_.c_str(), kVuskDomainInstallProperties,
                                key.c_str(), value.c_str());
    if (status != kVuskStatusSuccess) {
      log_.AppendToLog(LogAppender::kLogDebug,
                       (boost::format("Unable to add session property with key \"%1%\" and value "
                                      "\"%2%\" to VUSK due to VUSK result %3%") %
                        key % value % status)
                           .str());
      return VuskFailurePath();
    }
  }

  // An empty path means no update, so an alias path already stored for the collection stays.
  if (!aliasPath_.empty()) {
    status = vuskSetCollectionData(vuskSession_, collectionId_.c_str(), kVuskDomainInstaller,
                                   kAliasPathKey, aliasPath_.c_str());
    if (status != kVuskStatusSuccess) {
      log_.AppendToLog(LogAppender::kLogError,
                       (boost::format("Unable to store updated uninstaller alias path of \"%1%\" "
                                      "for collection with ID \"%2%\" to VUSK due to error %3%") %
                        aliasPath_ % collectionId_ % status)
                           .str());
      return VuskFailurePath();
    }
    log_.AppendToLog(LogAppender::kLogDebug,
                     (boost::format("Updated uninstaller alias path to \"%1%\" for collection with "
                                    "ID \"%2%\" to VUSK") %
                      aliasPath_ % collectionId_)
                         .str());
  }

  // On an install with an accepted EULA the sessions were asked for, so KDWInit is false here only
  // if they could not be had. The acceptance then goes unrecorded and the payload record still
  // stands.
  if (eulaAccepted_ && KDWInit()) {
    bool masterFailed = false;
    char const* code = payloadCode_.c_str();
    if (kdwSetDomainData(kdwSession_, kVuskDomainJova, code, kEulaAcceptedKey, "1") !=
        kVuskStatusSuccess) {
      log_.AppendToLog(
          LogAppender::kLogDebug,
          (boost::format("Recording EULA acceptance for payload with ID \"%1%\" failed") %
           payloadCode_)
              .str());
      // Only remembered for now, so that the cache rows below are still tried and their failures
      // logged as well. The language row is skipped once the acceptance row has failed.
      masterFailed = true;
    } else if (kdwSetDomainData(kdwSession_, kVuskDomainJova, code, kEulaSelectedKey,
                                eulaLanguage_.c_str()) != kVuskStatusSuccess) {
      log_.AppendToLog(LogAppender::kLogDebug,
                       (boost::format("Recording EULA acceptance JOVA language \"%1%\" for payload "
                                      "with ID \"%2%\" failed") %
                        eulaLanguage_ % payloadCode_)
                           .str());
      masterFailed = true;
    }
    if (kdwSetDomainData(cacheSession_, kVuskDomainJova, code, kEulaAcceptedKey, "1") !=
        kVuskStatusSuccess) {
      log_.AppendToLog(
          LogAppender::kLogDebug,
          (boost::format("Recording EULA cache acceptance for payload with ID \"%1%\" failed") %
           payloadCode_)
              .str());
      return VuskFailurePath();
    }
    if (kdwSetDomainData(cacheSession_, kVuskDomainJova, code, kEulaSelectedKey,
                         eulaLanguage_.c_str()) != kVuskStatusSuccess) {
      log_.AppendToLog(LogAppender::kLogDebug,
                       (boost::format("Recording EULA cache acceptance JOVA language \"%1%\" for "
                                      "payload with ID \"%2%\" failed") %
                        eulaLanguage_ % payloadCode_)
                           .str());
      return VuskFailurePath();
    }
    // Acceptance kept in the cache but not in the master is undone along with the whole payload
    // record.
    if (masterFailed) return VuskFailurePath();
  }
  return true;
}

// Imports the configuration file, with its override if there is one, through all three sessions.
// No configuration path, or no configuration sessions, means nothing to import and counts as
// success. Only a failed import makes it false, and on an install DoPerform then rolls back the
// payload record too.
bool QIMVUSKWritePayloadDataCommand::DoQRNOperations() {
  if (configurationPath_.empty()) return true;
  std::string overridePath = configurationPath_ + NOLTConstants::kQRNConfigOverrideSuffix;
  // The override is optional: an empty path tells the import that there is none.
  if (!FileSystemUtils::Exists(FileSystemPath(overridePath))) overridePath.clear();
  if (!KDWInit()) return true;
  if (!VUSKInit()) return true;
  int result = QRNConfigData::QRNConfigToVusk(configurationPath_, overridePath, payloadCode_,
                                              vuskSession_, kdwSession_, cacheSession_);
  if (result != 0) {
    log_.AppendToLog(
        LogAppender::kLogError,
        (boost::format("Unable to commit QRN configuration data.  Error: %1%.") % result).str());
    return false;
  }
  return true;
}

// Ends the shared transaction and logs its one status for each open session. If a commit answers 5
// with three sessions open, three lines end in "returned 5.", the result is false and pending_
// stays set. Without a session there is nothing to end and the answer is false.
bool QIMVUSKWritePayloadDataCommand::EndTransactions(bool commit) {
  if (!vuskSession_) return false;
  // The sessions share one transaction: it ends once, and its status is that
  // of every session.
  vuskStatus status = commit ? vuskSessionCommit(vuskSession_) : vuskSessionRollback(vuskSession_);
  struct Ending {
    vuskiSession* session;
    char const* line;
  } const endings[] = {
      {vuskSession_, commit ? "VUSK master commit for payload with ID \"%1%\" returned %2%."
                            : "VUSK rollback for payload with ID \"%1%\" returned %2%."},
      {kdwSession_, commit ? "KDW master commit for payload with ID \"%1%\" returned %2%."
                           : "KDW master rollback for payload with ID \"%1%\" returned %2%."},
      {cacheSession_, commit ? "KDW cache commit for payload with ID \"%1%\" returned %2%."
                             : "KDW cache rollback for payload with ID \"%1%\" returned %2%."},
  };
  for (Ending const& ending : endings) {
    if (!ending.session) continue;
    log_.AppendToLog(LogAppender::kLogDebug,
                     (boost::format(ending.line) % payloadCode_ % status).str());
  }
  // What could not be ended is rolled back when the sessions close.
  if (status == kVuskStatusSuccess) pending_ = false;
  return status == kVuskStatusSuccess;
}

bool QIMVUSKWritePayloadDataCommand::DoCommit() {
  bool const committed = EndTransactions(true);
  // Once a commit was tried, one of the databases may hold the record for
  // good: none of them is taken away.
  created_.Keep();
  return committed;
}

// Does not call Keep, so databases made for this record are taken back when the command is
// released.
bool QIMVUSKWritePayloadDataCommand::DoRollback() { return EndTransactions(false); }
