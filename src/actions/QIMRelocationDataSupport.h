#pragma once
// What the relocation commands and the relocation read share: alias records
// as the uninstall database keeps them (the record's bytes as standard Base64
// text), and the opening and ending of a key's uninstall database with their
// log lines. Any thread that owns the database object.

#include <memory>
#include <string>

#include "actions/CreatedDatabaseFiles.h"
#include "database/UninstallDBAccess.h"
#include "foundation/FileSystemPath.h"
#include "foundation/LogAppender.h"

namespace QIMRelocationDataSupport {

// The alias record of the existing item at `path`; false (aliasData
// untouched) when none can be made. Throws std::runtime_error for text that
// is not a full path.
bool PathStringToAliasDataString(std::string const& path, std::string& aliasData);
// Where the item of a stored record is now; false for text that is not
// Base64 or a record that does not resolve.
bool AliasDataStringToPath(std::string const& aliasData, FileSystemPath& path);

// Creates and opens the key's uninstall database, logging a failure; the
// status of the failing step (`database` empty when the key is refused), or 0.
vuskStatus OpenRelocationDatabase(LogAppender& log, std::string const& storageKey,
                                  std::shared_ptr<UninstallDBAccess>& database);
// Commits or rolls back a relocation command's database, with its log
// lines; true without a database.
bool EndRelocationDataTransaction(LogAppender& log, UninstallDBAccess* database, bool commit);

// The key's uninstall database file, for a command that must put back a
// file that it created; false for a key that names none.
bool UninstallDatabaseFile(std::string const& storageKey, std::string& path);

// What a relocation command created: a database file that was not there
// before goes again when the command is not committed, and the Uninstall
// folder gets back the access it had, so that a rolled-back operation leaves
// the Uninstall folder as it found it.
class CreatedDatabaseFile {
 public:
  // Notes whether the key's file is missing now, before the command opens it.
  void NoteBeforeOpen(std::string const& storageKey);
  // Releases the database and removes the file when the command created it.
  void Discard(std::shared_ptr<UninstallDBAccess>& database);
  // The file stays: the command committed.
  void Keep() { created_.Keep(); }
  // The file that the command is to create; empty when it existed before.
  std::string Path() const {
    return created_.MissingFiles().empty() ? std::string() : created_.MissingFiles().front();
  }

 private:
  CreatedDatabaseFiles created_;
};

}  // namespace QIMRelocationDataSupport
