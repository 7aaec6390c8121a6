/*
 * Turns paths into alias text and back, and holds the steps of a database's life that the
 * relocation commands share. A command notes the file, opens the database, ends the transaction,
 * and then keeps or discards the file. Failures come back as a status or false, with the log line
 * already written by the open and end functions.
 */
#include "actions/QIMRelocationDataSupport.h"

#include <unistd.h>

#include <boost/format.hpp>
#include <iterator>
#include <vector>

#include "database/VuskFiles.h"
#include "foundation/Base64.h"
#include "foundation/FileSystemUtilsMac.h"

namespace QIMRelocationDataSupport {

bool PathStringToAliasDataString(std::string const& path, std::string& aliasData) {
  FileSystemPath item(path);
  std::vector<unsigned char> record;
  if (!FileSystemUtilsMac::GetMacAliasDataForPath(item, record)) return false;
  // Needed because the encoder appends. It waits until the record exists, so a failure leaves the
  // caller's text alone.
  aliasData.clear();
  QRN::Base64Encode(record.begin(), record.end(), std::back_inserter(aliasData));
  return true;
}

bool AliasDataStringToPath(std::string const& aliasData, FileSystemPath& path) {
  std::vector<unsigned char> record;
  bool valid = false;
  QRN::Base64Decode(aliasData.begin(), aliasData.end(), std::back_inserter(record), valid);
  // The decoder reports bad text only through `valid`, and may have filled part of `record` by
  // then, so the check has to come before resolving.
  if (!valid) return false;
  return FileSystemUtilsMac::ResolveMacAliasDataToPath(record, path);
}

vuskStatus OpenRelocationDatabase(LogAppender& log, std::string const& storageKey,
                                  std::shared_ptr<UninstallDBAccess>& database) {
  vuskStatus status = UninstallDBAccess::Create(storageKey, database);
  if (status != kVuskStatusSuccess) {
    // Only a failed Create empties the pointer. When Open fails the caller still holds the object
    // and has to release it.
    database.reset();
    log.AppendToLog(LogAppender::kLogError,
                    (boost::format("Unable to access uninstall database for storage key %1% due to "
                                   "error %2%") %
                     storageKey % status)
                        .str());
    return status;
  }
  status = database->Open();
  if (status != kVuskStatusSuccess)
    log.AppendToLog(LogAppender::kLogError,
                    (boost::format("Unable to open uninstall database for storage key %1% due to "
                                   "error %2%") %
                     storageKey % status)
                        .str());
  return status;
}

// Without a database there is nothing to end, yet the closing debug line is still written and the
// result is true. With one, a failed commit or rollback is logged and returns false without that
// line.
bool EndRelocationDataTransaction(LogAppender& log, UninstallDBAccess* database, bool commit) {
  if (database) {
    vuskStatus status = commit ? database->Commit() : database->Rollback();
    if (status != kVuskStatusSuccess) {
      log.AppendToLog(LogAppender::kLogError,
                      (boost::format(commit ? "Commit of relocation data changes returned error %1%"
                                            : "Rollback of relocation data changes returned error "
                                              "%1%") %
                       status)
                          .str());
      return false;
    }
  }
  log.AppendToLog(LogAppender::kLogDebug, commit ? "Committed" : "Rolled back");
  return true;
}

// An empty key is refused, since it would give a file named just ".db". The key "abc" gives
// "abc.db" in the uninstall folder.
bool UninstallDatabaseFile(std::string const& storageKey, std::string& path) {
  std::string folder;
  if (storageKey.empty() || !vuskiDatabaseFolder(VuskiDatabase::kUninstall, folder)) return false;
  return vuskiPathAppend(folder, storageKey + ".db", path);
}

void CreatedDatabaseFile::NoteBeforeOpen(std::string const& storageKey) {
  std::string path, base;
  // If either path cannot be worked out nothing is noted, so a later Discard has no file to
  // remove.
  if (UninstallDatabaseFile(storageKey, path) && vuskiDbPath(base)) created_.NoteBefore(base, path);
}

// Takes the caller's own pointer by reference so that it can drop it. The connection closes only
// with the last shared_ptr, so no other copy may be held at this point.
void CreatedDatabaseFile::Discard(std::shared_ptr<UninstallDBAccess>& database) {
  // The connection goes first: its file is removed only once it is closed.
  database.reset();
  // Also removes a journal that a failed commit left, so that it never meets
  // a later file of the same name.
  created_.Undo();
}

}  // namespace QIMRelocationDataSupport
