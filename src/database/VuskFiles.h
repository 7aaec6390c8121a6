#pragma once
// Where the database files live, who owns them, their modes, the backup copy
// of the installed-products database and the start-up integrity test.
//
// Every database lives under one base folder, the local domain's Application
// Support folder followed by "/Velto" (found through the folder lookup, so it
// lies inside the system root). Folders are made only by root; database
// folders and files belong to user 0 and group 80.
//
// Threads: any thread. Only the checks before an open write to the log (what
// they moved aside or refused), and nothing deletes a file or folder (the
// backup's temporary files apart).

#include <ctime>
#include <string>
#include <vector>

#include "database/VuskTypes.h"

struct sqlite3;

// Which database a path is asked for.
enum class VuskiDatabase { kInstalledProducts, kProductConfiguration, kCache, kBackup, kUninstall };

// The base folder; false when the Application Support folder cannot be found.
bool vuskiDbPath(std::string& out);
// The folder of a database (base folder joined with its subfolders).
bool vuskiDatabaseFolder(VuskiDatabase which, std::string& out);
// The file of a database (not for kUninstall, whose name comes from its key).
bool vuskiDatabaseFile(VuskiDatabase which, std::string& out);
// The file name of a database in its folder ("" for kUninstall).
char const* vuskiDatabaseFileName(VuskiDatabase which);

// Joins two parts with exactly one "/"; false (and `out` untouched) when the
// two parts together exceed 1024 characters.
bool vuskiPathAppend(const std::string& a, const std::string& b, std::string& out);
bool vuskiPathExists(const std::string& path);
bool vuskiFileExists(const std::string& path);                    // a regular file
bool vuskiDirectoryExists(const std::string& path);               // a folder
time_t vuskiGetFileModTime(const std::string& path);              // 0 when it cannot be examined
bool vuskiPathParent(const std::string& path, std::string& out);  // always true

// Makes one folder, mode 0775; 11 when not running as root, 4 when something
// else is in the way, 0 when the folder exists already.
vuskStatus vuskiCreateDirectory(const std::string& path);
// Makes a folder and its missing parents by the same rules.
vuskStatus vuskiCreatePath(const std::string& path);

// Replaces `dst` with a copy of `src` (mode bits included). The copy is
// written to a temporary file beside `dst` and renamed over it, so `dst` is
// never seen half-written; on failure `dst` is left as it was.
bool vuskiCopyDatabaseFile(const std::string& src, const std::string& dst);

// Replaces `dst` with a consistent copy of the database `src`, taken through
// SQLite's online backup while other processes may be committing (a plain
// byte copy could mix two states), with `src`'s mode bits. Written beside
// `dst` under a temporary name and renamed over it; on failure `dst` is left
// as it was. Temporary copies that an earlier, interrupted backup left beside
// `dst` for more than a minute are removed first.
bool vuskiBackupDatabaseFile(const std::string& src, const std::string& dst);

// Copies every page of the open database `source` into `target` in one step,
// which holds a read lock on the source for the whole copy; a writer that
// holds the source's lock makes the step wait and try again (about 2 s at
// most). SQLITE_OK, or the SQLite result that ended the copy.
int vuskiCopyDatabase(sqlite3* source, sqlite3* target);

// Gives the database folder and file their owner (root only) and modes:
// shared 01777 and 0666, otherwise 0755 and 0644. Entries that cannot be
// examined are skipped; links are never followed for a shared database, and a
// shared file with more than one name is left alone. Always 0.
vuskStatus vuskiSetDbAccess(const std::string& dir, const std::string& name, bool shared);

bool vuskiLoadFileContents(const std::string& path, std::vector<unsigned char>& out);

// Before SQLite opens `dir`/`name` by its path: the folder is walked without
// following a link (as root, a planted level below Application Support is
// moved aside and made anew), and a link, FIFO or device in the place of the
// database or of a file SQLite keeps beside it (journal, WAL, shared memory)
// is moved aside, and in the shared cache folder also a file with a second
// name. Each move is logged (WARN); 4 with an ERROR line when the
// folder is refused or an entry cannot be moved.
vuskStatus vuskiCheckDatabaseFiles(const std::string& dir, const std::string& name, bool shared);
// Renames the database `name` in `dir`, and its journal files, to a fresh name
// beside it; `moved` receives the new name.
vuskStatus vuskiMoveDatabaseAside(const std::string& dir, const std::string& name,
                                  std::string& moved);
// A WARN line in the application's log.
void vuskiWarn(const std::string& text);

#ifdef __cplusplus
extern "C" {
#endif

// Copies "vusk.db" to the backup folder: 8 when there is no "vusk.db", 4 when
// the copy failed.
vuskStatus vuskBackup(void);
// 5 when "vusk.db" is missing while its backup exists; otherwise 0.
vuskStatus vuskVerifyIntegrity(void);
vuskStatus vuskGetLastModTime(time_t* out);
vuskStatus kdwGetLastModTime(time_t* out);
vuskStatus kdwCacheGetLastModTime(time_t* out);

#ifdef __cplusplus
}
#endif
