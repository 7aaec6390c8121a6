/*
 * Checks how the database files are created, protected, copied and backed up on a real file
 * system. Many tests first open and close a session just to bring the files into being, then
 * damage, replace or remove them and watch what the next open, commit or backup does. Results are
 * read independently of the session, through file attributes, raw bytes or the sqlite3 tool.
 * Several tests must run as root, because they change owners or fork children that drop to an
 * unprivileged user. Other tests fork processes that open or rewrite the database at the same
 * time.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "DatabaseTestSupport.h"
#include "database/VuskFiles.h"
#include "database/VuskInterface.h"
#include "database/VuskSession.h"
#include "support/TestSystemRoot.h"

using dbtest::BasePath;
using dbtest::ModeOf;
using dbtest::StatOf;

namespace {

// Takes any of the open functions, so one helper can create the files of each kind of session. A
// failed open returns its own status; otherwise the status of the close is returned.
vuskStatus OpenAndClose(vuskStatus (*open)(vuskiSession**)) {
  vuskiSession* session = nullptr;
  vuskStatus status = open(&session);
  if (status != kVuskStatusSuccess) return status;
  return vuskCloseSession(session);
}

TEST(VuskFiles, PathPartsAreJoinedByExactlyOneSlashUpToTheLimit) {
  // Leading slashes of the second part are dropped, but the first part keeps its own: "/x//" and
  // "y/" give "/x//y/". The last two cases sit on either side of the limit: 1000 + 1 + 24 = 1025
  // characters are accepted, and one more is refused.
  struct Case {
    std::string a, b;
    bool ok;
    std::string joined;
  } const cases[] = {
      {"/x/", "//y", true, "/x/y"},
      {"/x", "", true, "/x"},
      {"/x", "y", true, "/x/y"},
      {"/x//", "y/", true, "/x//y/"},
      {"", "y", true, "/y"},
      {std::string(1000, 'a'), std::string(24, 'b'), true,
       std::string(1000, 'a') + "/" + std::string(24, 'b')},
      {std::string(1000, 'a'), std::string(25, 'b'), false, "untouched"},
  };
  for (const Case& test : cases) {
    // The preset text shows that a refused join leaves the output alone.
    std::string out = "untouched";
    EXPECT_EQ(test.ok, vuskiPathAppend(test.a, test.b, out)) << test.a << " + " << test.b;
    EXPECT_EQ(test.joined, out) << test.a << " + " << test.b;
  }
}

TEST(VuskFiles, FoldersAreMadeAsRootWithMode0775WithoutTouchingTheMask) {
  ASSERT_EQ(0u, ::geteuid()) << "these cases need root";
  testsupport::TempDir dir;
  // Under this mask a plain mkdir with 0775 would give 0700, so the modes below show that the mask
  // does not decide the result.
  mode_t previous = ::umask(077);
  EXPECT_EQ(kVuskStatusSuccess, vuskiCreatePath(dir.Path() + "/a/b/c"));
  // umask returns the mask it replaces, so this one call restores the old mask and checks that 077
  // was still in force.
  EXPECT_EQ(077u, ::umask(previous));
  for (const char* made : {"/a", "/a/b", "/a/b/c"}) EXPECT_EQ(0775u, ModeOf(dir.Path() + made));

  testsupport::WriteFile(dir.Path() + "/file", "x");
  // vuskiCreateDirectory makes one level only, so a missing parent is an error, while a folder
  // that already exists is a success. An overlong name counts as a bad argument, not as an I/O
  // error.
  struct Case {
    const char* name;
    std::string path;
    vuskStatus expected;
  } const cases[] = {
      {"existing folder", dir.Path() + "/a", kVuskStatusSuccess},
      {"file in the way", dir.Path() + "/file", kVuskStatusIOError},
      {"missing parent", dir.Path() + "/none/x", kVuskStatusIOError},
      {"name too long", dir.Path() + "/" + std::string(300, 'n'), kVuskStatusInvalidArgument},
  };
  for (const Case& test : cases)
    EXPECT_EQ(test.expected, vuskiCreateDirectory(test.path)) << test.name;
  EXPECT_EQ(kVuskStatusIOError, vuskiCreatePath(dir.Path() + "/file/below"));
}

TEST(VuskFiles, AnOrdinaryUserMakesNoFolderAndOpensNoDatabaseOnAFreshMachine) {
  ASSERT_EQ(0u, ::geteuid());
  // The folder is made writable for everyone, so its mode gives no reason for the refusal expected
  // below.
  testsupport::TempDir open;
  ::chmod(open.Path().c_str(), 0777);
  // RunAsNobody takes a plain function pointer, so the lambda can capture nothing. A static
  // variable can be used without capture, and the forked child inherits its value.
  static std::string gOpenFolder;
  gOpenFolder = open.Path() + "/x";
  // The child reports through its exit code, and each number names the check that failed. 100
  // would mean that the child could not drop its rights.
  int result = dbtest::RunAsNobody([] {
    if (vuskiCreateDirectory(gOpenFolder) != kVuskStatusAccessDenied) return 1;
    if (vuskiPathExists(gOpenFolder)) return 2;
    // Starting from a non-null value proves that a refused open sets the pointer to null.
    vuskiSession* session = reinterpret_cast<vuskiSession*>(1);
    if (vuskOpenSession(&session) != kVuskStatusAccessDenied) return 3;
    if (session != nullptr) return 4;
    if (kdwOpenSession(&session) != kVuskStatusAccessDenied || session) return 5;
    return 0;
  });
  EXPECT_EQ(0, result);
  EXPECT_FALSE(vuskiPathExists(BasePath()));
}

TEST(VuskFiles, DatabaseFoldersAndFilesGetTheirOwnerAndModes) {
  ASSERT_EQ(0u, ::geteuid());
  // No cache session is opened in this test, yet the cache folder and file are in the table below:
  // opening the kdw session makes them too.
  ASSERT_EQ(kVuskStatusSuccess, OpenAndClose(kdwOpenSession));
  // Wrong owners and modes are put right by the next open.
  ASSERT_EQ(kVuskStatusSuccess, OpenAndClose(vuskOpenSession));
  // Owner, group and mode are all set to values that differ from the table, so the open that
  // follows has to correct each of them.
  ASSERT_EQ(0, ::chown(dbtest::VuskFile().c_str(), 65534, 65534));
  ASSERT_EQ(0, ::chmod(dbtest::VuskFile().c_str(), 0600));
  ASSERT_EQ(kVuskStatusSuccess, OpenAndClose(vuskOpenSession));

  // The cache folder lets every account create files, and its sticky bit keeps accounts from
  // removing each other's. The group of the base folder is left unchecked.
  struct Case {
    std::string path;
    mode_t mode;
    bool ownedByDatabaseGroup;
  } const cases[] = {
      {BasePath(), 0775, false},         {BasePath("vusk"), 0755, true},
      {dbtest::VuskFile(), 0644, true},  {BasePath("Velto KDW"), 0755, true},
      {dbtest::KdwFile(), 0644, true},   {BasePath("Velto KDW/cache"), 01777, true},
      {dbtest::CacheFile(), 0666, true},
  };
  for (const Case& test : cases) {
    struct stat st = StatOf(test.path);
    EXPECT_EQ(test.mode, st.st_mode & 07777) << test.path;
    EXPECT_EQ(0u, st.st_uid) << test.path;
    if (test.ownedByDatabaseGroup) {
      EXPECT_EQ(80u, st.st_gid) << test.path;
    }
  }
}

TEST(VuskFiles, RootFollowsNoLinkAndTakesNoSecondNameInTheWorldWritableCacheFolder) {
  ASSERT_EQ(kVuskStatusSuccess, OpenAndClose(kdwOpenCacheSession));
  testsupport::TempDir elsewhere;
  std::string target = elsewhere.Path() + "/precious";
  testsupport::WriteFile(target, "not yours");
  ASSERT_EQ(0, ::chmod(target.c_str(), 0600));

  for (bool symbolic : {true, false}) {
    SCOPED_TRACE(symbolic ? "symbolic link" : "hard link");
    // The name must be free before a link can be created there. In the second round it holds the
    // database made in the first.
    std::filesystem::remove(dbtest::CacheFile());
    std::filesystem::remove(dbtest::CacheFile() + "-journal");
    if (symbolic)
      std::filesystem::create_symlink(target, dbtest::CacheFile());
    else
      std::filesystem::create_hard_link(target, dbtest::CacheFile());
    // The planted name is moved aside (kept, never followed) and a fresh
    // database made, so installs still record into the cache.
    vuskiSession* session = nullptr;
    ASSERT_EQ(kVuskStatusSuccess, kdwOpenCacheSession(&session));
    EXPECT_EQ(kVuskStatusSuccess, kdwSetDomainData(session, 1, "s", "k", "v"));
    EXPECT_EQ(kVuskStatusSuccess, vuskSessionCommit(session));
    vuskCloseSession(session);
    struct stat st;
    // lstat would report a symbolic link as a link, and a link count of 1 rules out a second name,
    // so together they show that the file is new.
    ASSERT_EQ(0, ::lstat(dbtest::CacheFile().c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_nlink == 1);
    // An open that went through the link would have given the target the cache file's attributes,
    // mode 0666 and group 80.
    EXPECT_EQ(0600u, ModeOf(target));
    EXPECT_EQ(0u, StatOf(target).st_gid);
    EXPECT_EQ("not yours", testsupport::ReadFile(target));
  }

  // A link planted where the journal goes is not followed either.
  std::filesystem::remove(dbtest::CacheFile());
  vuskiSession* session = nullptr;
  ASSERT_EQ(kVuskStatusSuccess, kdwOpenCacheSession(&session));
  // This link appears after the open, too late to be moved aside. SQLite needs its journal for the
  // first write, so that write has to fail, and the rollback must still succeed.
  std::filesystem::create_symlink(target, dbtest::CacheFile() + "-journal");
  EXPECT_NE(kVuskStatusSuccess, kdwSetDomainData(session, 1, "s", "k", "v"));
  EXPECT_EQ(kVuskStatusSuccess, vuskSessionRollback(session));
  vuskCloseSession(session);
  EXPECT_EQ(0600u, ModeOf(target));
  EXPECT_EQ("not yours", testsupport::ReadFile(target));
}

TEST(VuskFiles, EveryCommitCopiesTheInstalledProductsFileToTheBackup) {
  ASSERT_EQ(kVuskStatusSuccess, OpenAndClose(vuskOpenSession));
  // An older, longer backup is replaced, not merged, and a second name of the
  // old copy keeps the old bytes: the copy is never torn in place.
  std::string old(200000, 'z');
  testsupport::WriteFile(dbtest::BackupFile(), old);
  std::string oldName = BasePath("old-copy");
  std::filesystem::create_hard_link(dbtest::BackupFile(), oldName);

  vuskiSession* session = nullptr;
  ASSERT_EQ(kVuskStatusSuccess, vuskOpenSession(&session));
  // Even a commit without changes makes a backup, which replaces the planted text.
  EXPECT_EQ(kVuskStatusSuccess, vuskSessionCommit(session));  // nothing pending
  EXPECT_EQ(dbtest::Sqlite(dbtest::VuskFile(), ".dump"),
            dbtest::Sqlite(dbtest::BackupFile(), ".dump"));
  EXPECT_EQ(old, testsupport::ReadFile(oldName));
  EXPECT_EQ(ModeOf(dbtest::VuskFile()), ModeOf(dbtest::BackupFile()));

  ASSERT_EQ(kVuskStatusSuccess, vuskAddCollection(session, "C", "P"));
  ASSERT_EQ(kVuskStatusSuccess, vuskSessionCommit(session));
  EXPECT_EQ("C", dbtest::Sqlite(dbtest::BackupFile(), "SELECT collectionID FROM nolt_collection"));
  // No commit follows this write. Closing the session commits it and refreshes the backup, which
  // is why "D" is found there afterwards.
  ASSERT_EQ(kVuskStatusSuccess, vuskAddCollection(session, "D", "P"));
  ASSERT_EQ(kVuskStatusSuccess, vuskCloseSession(session));
  EXPECT_EQ("C\nD", dbtest::Sqlite(dbtest::BackupFile(),
                                   "SELECT collectionID FROM nolt_collection ORDER BY 1"));
  // No temporary file is left beside it.
  int entries = 0;
  for (auto& entry : std::filesystem::directory_iterator(BasePath("backup"))) {
    (void)entry;
    ++entries;
  }
  // The one entry is the backup itself; the second name of the old copy was put in the base
  // folder, outside this one.
  EXPECT_EQ(1, entries);
}

TEST(VuskFiles, ABackupWithoutTheInstalledProductsFileWritesNothing) {
  // The missing source is noticed before anything is created, so the backup folder does not appear
  // either.
  EXPECT_EQ(kVuskStatusNotFound, vuskBackup());
  EXPECT_FALSE(vuskiPathExists(BasePath("backup")));
  // A commit of another kind of session still succeeds.
  vuskiSession* session = nullptr;
  ASSERT_EQ(kVuskStatusSuccess, kdwOpenCacheSession(&session));
  // The installed-products file is still missing here, but that does not turn the commit of a
  // cache session into a failure.
  EXPECT_EQ(kVuskStatusSuccess, vuskSessionCommit(session));
  EXPECT_EQ(kVuskStatusSuccess, vuskCloseSession(session));
  EXPECT_FALSE(vuskiPathExists(dbtest::BackupFile()));
}

// A backup without a live file means that the live file was lost, and this is the only combination
// reported as an error. With neither file present, nothing has been recorded yet.
TEST(VuskFiles, IntegrityDependsOnWhichOfTheTwoFilesArePresent) {
  struct Case {
    const char* name;
    bool live, backup;
    vuskStatus expected;
  } const cases[] = {
      {"neither", false, false, kVuskStatusSuccess},
      {"both", true, true, kVuskStatusSuccess},
      {"only the live file", true, false, kVuskStatusSuccess},
      {"only the backup", false, true, kVuskStatusIntegrityError},
  };
  std::filesystem::create_directories(BasePath("vusk"));
  std::filesystem::create_directories(BasePath("backup"));
  for (const Case& test : cases) {
    std::filesystem::remove(dbtest::VuskFile());
    std::filesystem::remove(dbtest::BackupFile());
    // Empty files are enough, because these verdicts follow from presence and not from content.
    if (test.live) testsupport::WriteFile(dbtest::VuskFile(), "");
    if (test.backup) testsupport::WriteFile(dbtest::BackupFile(), "");
    EXPECT_EQ(test.expected, vuskVerifyIntegrity()) << test.name;
  }
}

TEST(VuskFiles, ModificationTimesOfTheThreeFiles) {
  time_t when = 0;
  EXPECT_EQ(kVuskStatusInvalidArgument, vuskGetLastModTime(nullptr));
  // These calls come before any open, while none of the three files exists.
  EXPECT_EQ(kVuskStatusNotFound, vuskGetLastModTime(&when));
  EXPECT_EQ(kVuskStatusNotFound, kdwGetLastModTime(&when));
  EXPECT_EQ(kVuskStatusNotFound, kdwCacheGetLastModTime(&when));
  ASSERT_EQ(kVuskStatusSuccess, OpenAndClose(vuskOpenSession));
  ASSERT_EQ(kVuskStatusSuccess, OpenAndClose(kdwOpenSession));
  struct {
    vuskStatus (*query)(time_t*);
    std::string file;
  } const files[] = {{vuskGetLastModTime, dbtest::VuskFile()},
                     {kdwGetLastModTime, dbtest::KdwFile()},
                     {kdwCacheGetLastModTime, dbtest::CacheFile()}};
  for (const auto& file : files) {
    when = 0;
    EXPECT_EQ(kVuskStatusSuccess, file.query(&when)) << file.file;
    EXPECT_EQ(StatOf(file.file).st_mtime, when) << file.file;
  }
}

TEST(VuskFiles, CopyAndLoadOfAFile) {
  testsupport::TempDir dir;
  std::string source = dir.Path() + "/source";
  std::string target = dir.Path() + "/target";
  std::string data(40000, '\0');
  // Because 7 is odd, the pattern runs through all 256 byte values before repeating: index 36
  // gives 252 and index 37 wraps to 3. Zero bytes are included, so a copy that treats the data as
  // text would be cut short.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  testsupport::WriteFile(source, data);
  ::chmod(source.c_str(), 0640);
  testsupport::WriteFile(target, "old");
  // A missing source must be noticed before the target is touched.
  EXPECT_FALSE(vuskiCopyDatabaseFile(dir.Path() + "/missing", target));
  EXPECT_EQ("old", testsupport::ReadFile(target));
  EXPECT_TRUE(vuskiCopyDatabaseFile(source, target));
  EXPECT_EQ(data, testsupport::ReadFile(target));
  // The copy takes over the mode of the source, although the target existed before with its own.
  EXPECT_EQ(0640u, ModeOf(target));

  // The two initial bytes must disappear, which shows that loading replaces the content and does
  // not append.
  std::vector<unsigned char> loaded{1, 2};
  EXPECT_TRUE(vuskiLoadFileContents(source, loaded));
  EXPECT_EQ(data, std::string(loaded.begin(), loaded.end()));
  testsupport::WriteFile(source, "");
  // An empty file loads successfully as an empty vector, so only the return value tells it from a
  // missing file.
  EXPECT_TRUE(vuskiLoadFileContents(source, loaded));
  EXPECT_TRUE(loaded.empty());
  EXPECT_FALSE(vuskiLoadFileContents(dir.Path() + "/missing", loaded));
}

}  // namespace

namespace {

// Starts `count` children that each run `body` once the parent says go, so
// they meet the database at the same moment; returns their exit codes.
std::vector<int> RunTogether(int count, int (*body)()) {
  // The pipe is the starting gate: children block in read until the parent writes.
  int go[2];
  if (::pipe(go) != 0) return {};
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(go[1]);
      char byte;
      // Code 90 means that the gate closed without a byte for this child, so its body never ran.
      if (::read(go[0], &byte, 1) != 1) ::_exit(90);
      ::_exit(body());
    }
    children.push_back(pid);
  }
  ::close(go[0]);
  // One byte for each child, since each takes exactly one from the shared pipe.
  std::string bytes(size_t(count), 'g');
  if (::write(go[1], bytes.data(), bytes.size()) != ssize_t(bytes.size())) {
  }
  ::close(go[1]);
  std::vector<int> codes;
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal is recorded as -1, which no exit code can equal.
    codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  return codes;
}

TEST(VuskFiles, ProcessesCreatingTheDatabaseAtOnceAllOpenIt) {
  for (int round = 0; round < 6; ++round) {
    // Each round starts without the folder, so the four processes compete to create the folder,
    // the file and the tables.
    std::filesystem::remove_all(BasePath("vusk"));
    std::vector<int> codes = RunTogether(4, [] { return int(OpenAndClose(vuskOpenSession)); });
    EXPECT_EQ(std::vector<int>(4, 0), codes) << "round " << round;
    // A single version row shows that the schema was filled in once, although four processes found
    // it missing.
    EXPECT_EQ("1", dbtest::Sqlite(dbtest::VuskFile(),
                                  "SELECT count(*) FROM kdw_meta WHERE key = 'schema_version'"));
  }
}

// Every backup is one committed state of the database, also while another
// process keeps rewriting it.
TEST(VuskFiles, BackupsAreConsistentWhileAnotherProcessCommits) {
  ASSERT_EQ(kVuskStatusSuccess, OpenAndClose(vuskOpenSession));
  const std::string live = dbtest::VuskFile();
  // 64 rows of 32 KiB make about 2 MiB, so a copy takes long enough to overlap with commits. All
  // rows start at generation 0 and each update raises all of them together, so every committed
  // state holds exactly one generation.
  ASSERT_EQ("", dbtest::Sqlite(live,
                               "CREATE TABLE t(gen INTEGER, payload BLOB);"
                               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                               "WHERE i < 64) INSERT INTO t SELECT 0, randomblob(32768) FROM n;"));
  pid_t writer = ::fork();
  if (writer == 0) {
    sqlite3* db = nullptr;
    if (sqlite3_open(live.c_str(), &db) != SQLITE_OK) ::_exit(1);
    sqlite3_busy_timeout(db, 5000);
    // Without waiting for the disk the writer commits all the time.
    sqlite3_exec(db, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
    // The count is far higher than needed, to keep the writer busy until the parent kills it after
    // the last backup.
    for (int i = 0; i < 100000; ++i)
      sqlite3_exec(db, "UPDATE t SET gen = gen + 1, payload = randomblob(32768)", nullptr, nullptr,
                   nullptr);
    ::_exit(0);
  }
  ASSERT_GT(writer, 0);
  // The backup is read back in this process: a copy that mixes two states
  // fails the integrity check or holds rows of two generations.
  auto consistent = [](const std::string& file) {
    sqlite3* db = nullptr;
    bool ok = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK;
    std::string answers;
    auto collect = [](void* out, int, char** values, char**) {
      *static_cast<std::string*>(out) += std::string(values[0] ? values[0] : "") + ";";
      return 0;
    };
    // Each of the two statements gives one row, and `collect` adds a semicolon after each, so a
    // good copy reads "ok;1;". A copy mixing generations 7 and 8 would read "ok;2;" at best.
    ok = ok && sqlite3_exec(db, "PRAGMA integrity_check; SELECT count(DISTINCT gen) FROM t;",
                            collect, &answers, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok && answers == "ok;1;";
  };
  int torn = 0;
  for (int i = 0; i < 150; ++i) {
    ASSERT_EQ(kVuskStatusSuccess, vuskBackup());
    if (!consistent(dbtest::BackupFile())) ++torn;
  }
  ::kill(writer, SIGKILL);
  ::waitpid(writer, nullptr, 0);
  EXPECT_EQ(0, torn);
}

TEST(VuskFiles, ABackupRemovesStaleTemporaryCopiesOfItsOwn) {
  ASSERT_EQ(kVuskStatusSuccess, OpenAndClose(vuskOpenSession));
  const std::string folder = BasePath("backup");
  // A leftover is removed when its name is "vusk.db." plus six characters, optionally followed by
  // "-journal", and it is old. The other cases each break one condition: a recent file that a
  // running backup may still be using, a longer ending, another base name and another suffix.
  struct Entry {
    const char* name;
    bool old;
    bool removed;
  } const entries[] = {
      {"vusk.db.Ab12Cd", true, true},   {"vusk.db.Ab12Cd-journal", true, true},
      {"vusk.db.Fresh1", false, false}, {"vusk.db.toolong1", true, false},
      {"other.db.Ab12Cd", true, false}, {"vusk.db.Ab12Cd-wal", true, false},
  };
  for (const Entry& entry : entries) {
    std::string path = folder + "/" + entry.name;
    testsupport::WriteFile(path, "left over");
    if (entry.old) {
      // Sets both access and modification time one hour back, so the file looks abandoned without
      // any waiting.
      struct timespec times[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
      ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, 0));
    }
  }
  ASSERT_EQ(kVuskStatusSuccess, vuskBackup());
  for (const Entry& entry : entries)
    EXPECT_EQ(!entry.removed, vuskiPathExists(folder + "/" + entry.name)) << entry.name;
  EXPECT_EQ("ok", dbtest::Sqlite(dbtest::BackupFile(), "PRAGMA integrity_check;"));
}

}  // namespace

// What another account can leave in the 01777 cache folder before a root run:
// the open must neither hang nor fail, nor touch what was planted, and the
// data must land in a real database.
TEST(VuskFiles, PlantedCacheEntriesAreMovedAsideAndTheCacheStillRecords) {
  ASSERT_EQ(kVuskStatusSuccess, OpenAndClose(kdwOpenCacheSession));
  std::string const cacheFolder = std::filesystem::path(dbtest::CacheFile()).parent_path();
  struct Case {
    char const* name;
    std::string entry;
    void (*plant)(std::string const& path);
  } const cases[] = {
      {"FIFO journal", dbtest::CacheFile() + "-journal",
       [](std::string const& path) { ASSERT_EQ(0, ::mkfifo(path.c_str(), 0666)); }},
      {"FIFO database", dbtest::CacheFile(),
       [](std::string const& path) { ASSERT_EQ(0, ::mkfifo(path.c_str(), 0666)); }},
      {"device journal", dbtest::CacheFile() + "-journal",
       [](std::string const& path) { ASSERT_EQ(0, ::symlink("/dev/zero", path.c_str())); }},
      {"garbage database", dbtest::CacheFile(),
       [](std::string const& path) {
         std::string noise;
         // Fixed arithmetic gives the same bytes on each run. They begin with 13 and 252, so the
         // file lacks the "SQLite format 3" header and cannot be read as a database.
         for (int i = 0; i < 4096; ++i) noise += char((i * 7919 + 13) & 0xff);
         testsupport::WriteFile(path, noise);
         ::chmod(path.c_str(), 0666);
       }},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the database and journal of the previous case as well, so the open meets nothing but
    // the planted entry.
    for (auto const& entry : std::filesystem::directory_iterator(cacheFolder))
      std::filesystem::remove(entry.path());
    // Planted as "nobody", as an account with no more rights than the folder gives.
    pid_t child = ::fork();
    if (child == 0) {
      // The group is changed first, because the right to do so is lost with the user id.
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
      // An assertion that fails in here is recorded only in the child's copy of the test state, so
      // the exit code has to carry it to the parent.
      c.plant(c.entry);
      ::_exit(testing::Test::HasFailure() ? 1 : 0);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    struct stat planted;
    // Remembers the inode of the entry itself, also for a symbolic link, so it can be recognised
    // after a rename.
    ASSERT_EQ(0, ::lstat(c.entry.c_str(), &planted));

    // A hang would show as a test timeout; the alarm makes it a failure first.
    ::alarm(20);
    vuskiSession* session = nullptr;
    ASSERT_EQ(kVuskStatusSuccess, kdwOpenCacheSession(&session));
    EXPECT_EQ(kVuskStatusSuccess, kdwSetDomainData(session, 1, "s", "k", "v"));
    EXPECT_EQ(kVuskStatusSuccess, vuskSessionCommit(session));
    vuskCloseSession(session);
    // A second session reads the value back, which shows that it reached the file and not just the
    // first connection.
    ASSERT_EQ(kVuskStatusSuccess, kdwOpenCacheSession(&session));
    char const* value = nullptr;
    EXPECT_EQ(kVuskStatusSuccess, kdwGetDomainData(session, 1, "s", "k", &value));
    EXPECT_STREQ("v", value);
    vuskCloseSession(session);
    ::alarm(0);

    // The planted entry is kept, under another name, owned as it was.
    bool kept = false;
    for (auto const& entry : std::filesystem::directory_iterator(cacheFolder)) {
      struct stat st;
      // The inode finds the entry under whatever name it has now, and the user id shows that root
      // did not take it over.
      if (::lstat(entry.path().c_str(), &st) == 0 && st.st_ino == planted.st_ino &&
          st.st_uid == 65534)
        kept = entry.path().filename().string().find(".moved-aside.") != std::string::npos;
    }
    EXPECT_TRUE(kept);
  }
}
