/*
 * Tests the life of a session: opening, changing, committing, rolling back and closing, and how
 * long query results stay valid. Changes are made through one session and observed through a
 * second connection, which sees only what has been committed. A Reader holding a read transaction,
 * or a second process, supplies the lock conflicts that make a commit or a change report busy. The
 * later tests go below the session to its VuskiDataStore and above it to VUSKSessionPtr, and
 * finish with the backup copy.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "DatabaseTestSupport.h"
#include "database/VUSKSessionPtr.h"
#include "database/VuskInterface.h"
#include "database/VuskSession.h"
#include "database/VuskiDataStore.h"
#include "support/TestSystemRoot.h"

using dbtest::SessionGuard;
using dbtest::Sqlite;

namespace {

// Reads a value through a new session, so the answer reflects committed data only. Missing keys
// and failures come back as bracketed text, which keeps them apart from real values and shows the
// cause when a comparison fails.
std::string DomainValue(const char* key) {
  SessionGuard reader;
  if (kdwOpenSession(reader.out()) != kVuskStatusSuccess) return "<open failed>";
  char const* value = nullptr;
  vuskStatus status = kdwGetDomainData(reader.get(), 1, "sub", key, &value);
  if (status == kVuskStatusNotFound) return "<none>";
  if (status != kVuskStatusSuccess) return "<status " + std::to_string(status) + ">";
  // The result points into memory of the session. It is copied into the returned string before the
  // guard is destroyed.
  return value;
}

// A read transaction of a connection of the test's own: while it lasts no
// session can commit.
class Reader {
 public:
  explicit Reader(const std::string& file) {
    sqlite3_open(file.c_str(), &db_);
    // BEGIN alone takes no lock in SQLite. The SELECT that follows takes the shared lock, and the
    // open transaction keeps it.
    sqlite3_exec(db_, "BEGIN; SELECT count(*) FROM kdw_meta;", nullptr, nullptr, nullptr);
  }
  ~Reader() {
    sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
  }

 private:
  sqlite3* db_ = nullptr;
};

TEST(VuskSession, ChangesAreInvisibleToOtherSessionsUntilCommitted) {
  SessionGuard writer;
  ASSERT_EQ(kVuskStatusSuccess, kdwOpenSession(writer.out()));
  ASSERT_EQ(kVuskStatusSuccess, kdwSetDomainData(writer.get(), 1, "sub", "k", "v1"));
  EXPECT_EQ("<none>", DomainValue("k"));
  ASSERT_EQ(kVuskStatusSuccess, kdwSessionCommit(writer.get()));
  EXPECT_EQ("v1", DomainValue("k"));

  // After a commit the next change opens a new transaction.
  ASSERT_EQ(kVuskStatusSuccess, kdwSetDomainData(writer.get(), 1, "sub", "k", "v2"));
  EXPECT_EQ("v1", DomainValue("k"));
  // Discards v2 but keeps the session usable. The close that follows has nothing left to commit,
  // so v1 must survive it.
  ASSERT_EQ(kVuskStatusSuccess, kdwSessionRollback(writer.get()));
  EXPECT_EQ(kVuskStatusSuccess, kdwSessionRollback(writer.get()));  // nothing open
  ASSERT_EQ(kVuskStatusSuccess, writer.Close());
  EXPECT_EQ("v1", DomainValue("k"));
}

// No commit is called here, so the value can become visible only through the close.
TEST(VuskSession, CloseCommitsWhatIsPending) {
  SessionGuard writer;
  ASSERT_EQ(kVuskStatusSuccess, kdwOpenSession(writer.out()));
  ASSERT_EQ(kVuskStatusSuccess, kdwSetDomainData(writer.get(), 1, "sub", "k", "pending"));
  EXPECT_EQ(kVuskStatusSuccess, writer.Close());
  EXPECT_EQ("pending", DomainValue("k"));
}

TEST(VuskSession, ACloseWhoseCommitFailedReportsTheLoss) {
  {
    SessionGuard setup;
    // Creates the file and its tables beforehand, so the writer opens an existing database and its
    // only pending work is the change below.
    ASSERT_EQ(kVuskStatusSuccess, kdwOpenSession(setup.out()));
  }
  SessionGuard writer;
  ASSERT_EQ(kVuskStatusSuccess, kdwOpenSession(writer.out()));
  ASSERT_EQ(kVuskStatusSuccess, kdwSetDomainData(writer.get(), 1, "sub", "k", "lost"));
  {
    // Has to outlive both the commit and the close. If it ended in between, the close would
    // succeed in committing the change, and "lost" would be found at the end.
    Reader reader(dbtest::KdwFile());
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(kVuskStatusBusy, kdwSessionCommit(writer.get()));
    // Shows that the commit really waited for the lock before giving up. A busy status returned at
    // once would fail this check.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));
    // The failed commit left the transaction open; closing discards it, and
    // says so.
    EXPECT_EQ(kVuskStatusBusy, writer.Close());
  }
  EXPECT_EQ("<none>", DomainValue("k"));
}

// Two processes writing one file: the second waits for the busy timeout and is
// told so; once the first has committed, both changes are there.
TEST(VuskSession, TwoProcessesWritingAtOnceWaitAndLoseNothing) {
  {
    SessionGuard setup;
    ASSERT_EQ(kVuskStatusSuccess, kdwOpenSession(setup.out()));
  }
  // The pipes set the order of events. The parent makes a change, leaves it uncommitted and sends
  // "g"; the child tries to write, gets busy and answers "b"; the parent closes, which commits,
  // and sends a second "g"; the child then writes again and closes.
  int toChild[2], toParent[2];
  ASSERT_EQ(0, ::pipe(toChild));
  ASSERT_EQ(0, ::pipe(toParent));
  // Empties the output buffers so that the child does not inherit a copy of unwritten text.
  std::fflush(nullptr);
  // No connection may be open across the fork: the child opens its own.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // A failed assertion in the child would not reach the parent's test result, so each step has its
  // own exit code from 20 to 27 for the parent to compare with 0. Using _exit also keeps the child
  // from running the exit handlers it inherited from the test program.
  if (pid == 0) {
    char go;
    // Blocks until the parent holds its uncommitted change; trying earlier could succeed and miss
    // the conflict.
    if (::read(toChild[0], &go, 1) != 1) ::_exit(20);
    vuskiSession* session = nullptr;
    if (kdwOpenSession(&session) != kVuskStatusSuccess) ::_exit(21);
    auto start = std::chrono::steady_clock::now();
    vuskStatus status = kdwSetDomainData(session, 1, "sub", "child", "c");
    auto waited = std::chrono::steady_clock::now() - start;
    if (status != kVuskStatusBusy) ::_exit(22);
    if (waited < std::chrono::milliseconds(1900)) ::_exit(23);
    // Leaves the child without an open transaction, so that it cannot hold up the parent's commit.
    kdwSessionRollback(session);
    if (::write(toParent[1], "b", 1) != 1) ::_exit(24);
    if (::read(toChild[0], &go, 1) != 1) ::_exit(25);
    if (kdwSetDomainData(session, 1, "sub", "child", "c") != kVuskStatusSuccess) ::_exit(26);
    if (kdwCloseSession(session) != kVuskStatusSuccess) ::_exit(27);
    ::_exit(0);
  }
  // Opened after the fork, so this connection belongs to the parent alone.
  SessionGuard writer;
  ASSERT_EQ(kVuskStatusSuccess, kdwOpenSession(writer.out()));
  ASSERT_EQ(kVuskStatusSuccess, kdwSetDomainData(writer.get(), 1, "sub", "parent", "p"));
  ASSERT_EQ(1, ::write(toChild[1], "g", 1));
  char reply = 0;
  // Waits until the child has seen busy. Closing before that would release the lock and let the
  // child's first attempt succeed.
  EXPECT_EQ(1, ::read(toParent[0], &reply, 1));
  EXPECT_EQ(kVuskStatusSuccess, writer.Close());
  ASSERT_EQ(1, ::write(toChild[1], "g", 1));
  int status = 0;
  // Once the child has ended, its closing commit is done too, and both values can be read.
  ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) ::close(fd);
  EXPECT_EQ("p", DomainValue("parent"));
  EXPECT_EQ("c", DomainValue("child"));
}

TEST(VuskSession, OpeningDependsOnWhatIsAtTheDatabasePath) {
  // A marker that is never dereferenced. It shows which opens write to the out pointer when they
  // fail and which do not.
  vuskiSession* session = reinterpret_cast<vuskiSession*>(1);
  EXPECT_EQ(kVuskStatusInvalidArgument, vuskOpenSession(nullptr));
  // The opens that do not create leave the out pointer alone.
  for (auto open : {vuskOpenSessionNoCreate, kdwOpenSessionNoCreate, kdwOpenCacheSessionNoCreate}) {
    EXPECT_EQ(kVuskStatusNotFound, open(&session));
    EXPECT_EQ(reinterpret_cast<vuskiSession*>(1), session);
  }
  // None of the failed opens may have created even the base folder.
  EXPECT_FALSE(std::filesystem::exists(dbtest::BasePath()));

  std::filesystem::create_directories(dbtest::VuskFile());  // a folder in the way
  EXPECT_EQ(kVuskStatusFailure, vuskOpenSession(&session));
  EXPECT_EQ(nullptr, session);
  // Removes only an empty folder and throws otherwise, so it also shows that the failed open put
  // nothing inside.
  std::filesystem::remove(dbtest::VuskFile());

  // kdwOpenSession makes the cache as well.
  ASSERT_EQ(kVuskStatusSuccess, kdwOpenSession(&session));
  EXPECT_TRUE(std::filesystem::is_regular_file(dbtest::CacheFile()));
  EXPECT_EQ(kVuskStatusSuccess, kdwCloseSession(session));
  for (auto open : {kdwOpenSessionNoCreate, kdwOpenCacheSessionNoCreate}) {
    session = nullptr;
    ASSERT_EQ(kVuskStatusSuccess, open(&session));
    EXPECT_EQ(kVuskStatusSuccess, kdwCloseSession(session));
  }

  // A file that is not a database.
  std::filesystem::create_directories(dbtest::BasePath("vusk"));
  // These 4096 bytes lack the header of an SQLite file. The open may fail with whatever status it
  // likes, but it must clear the pointer and leave the content as it was instead of replacing it
  // with a new database.
  testsupport::WriteFile(dbtest::VuskFile(), std::string(4096, 'x'));
  EXPECT_NE(kVuskStatusSuccess, vuskOpenSession(&session));
  EXPECT_EQ(nullptr, session);
  EXPECT_EQ(std::string(4096, 'x'), testsupport::ReadFile(dbtest::VuskFile()));
}

TEST(VuskSession, NullSessionsAreInvalidArguments) {
  EXPECT_EQ(kVuskStatusInvalidArgument, vuskCloseSession(nullptr));
  EXPECT_EQ(kVuskStatusInvalidArgument, vuskSessionCommit(nullptr));
  EXPECT_EQ(kVuskStatusInvalidArgument, vuskSessionRollback(nullptr));
  EXPECT_EQ(kVuskStatusInvalidArgument, kdwCloseSession(nullptr));
  // Built by hand around a null pointer, unlike null itself, which is refused above. With nothing
  // to commit or roll back, both calls succeed.
  vuskiSession bare{nullptr, kVuskiSessionInstalledProducts};
  EXPECT_EQ(kVuskStatusSuccess, vuskSessionRollback(&bare));
  EXPECT_EQ(kVuskStatusSuccess, vuskSessionCommit(&bare));
}

TEST(VuskSession, StoreQueriesAndTheirEmptyResults) {
  SessionGuard session;
  ASSERT_EQ(kVuskStatusSuccess, vuskOpenSession(session.out()));
  VuskiDataStore& store = *session.get()->store;

  // Starts as a non-null string, so the null expected after a query without rows proves that the
  // pointer was written. A statement that fails sets it to an empty string instead, which
  // separates an error from a missing row.
  char const* value = "untouched";
  EXPECT_EQ(kVuskStatusNotFound,
            store.querySingle(&value, "SELECT value FROM kdw_meta WHERE key = '%q'", "none"));
  EXPECT_EQ(nullptr, value);
  EXPECT_EQ(kVuskStatusDatabaseError, store.querySingle(&value, "SELEC nonsense"));
  EXPECT_STREQ("", value);
  EXPECT_EQ(kVuskStatusInvalidArgument, store.querySingle(nullptr, "SELECT 1"));

  char const** list = nullptr;
  // Finding no rows still yields a list, one that holds only its terminator, so a caller can loop
  // over it without testing for null.
  EXPECT_EQ(kVuskStatusNotFound, store.queryList(&list, "SELECT key FROM kdw_meta WHERE 0"));
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(nullptr, list[0]);
  // Rows are laid end to end in one array: 2 rows of 3 columns fill entries 0 to 5, the second row
  // starts at 3, and the terminator is at 6. An SQL NULL is a null pointer too, as at entry 1, so
  // counting up to the first null works only for columns that cannot be NULL.
  ASSERT_EQ(kVuskStatusSuccess,
            store.queryList(&list, "SELECT key, NULL, value FROM kdw_meta ORDER BY key"));
  EXPECT_STREQ("schema_compatibility_version", list[0]);
  EXPECT_EQ(nullptr, list[1]);
  EXPECT_STREQ("1", list[2]);
  EXPECT_STREQ("schema_version", list[3]);
  EXPECT_EQ(nullptr, list[6]);

  // Reads never open a transaction; the first change does.
  EXPECT_TRUE(sqlite3_get_autocommit(store.db));
  // The %q format doubles quotes, so a'b is written as 'a''b' in the statement. The insert further
  // down spells the same key by hand and therefore collides with this row.
  EXPECT_EQ(kVuskStatusSuccess, store.queryNR("INSERT INTO kdw_meta VALUES ('%q', 'x')", "a'b"));
  EXPECT_FALSE(sqlite3_get_autocommit(store.db));
  // A failed statement does not end it.
  EXPECT_EQ(kVuskStatusConstraint, store.queryNR("INSERT INTO kdw_meta VALUES ('a''b', 'y')"));
  EXPECT_FALSE(sqlite3_get_autocommit(store.db));
  EXPECT_EQ(kVuskStatusSuccess, store.rollback());
  EXPECT_TRUE(sqlite3_get_autocommit(store.db));

  // A store that is not open touches nothing.
  VuskiDataStore closed;
  EXPECT_EQ(1, closed.state);
  // A closed store answers each kind of call differently: a read finds nothing, a change returns
  // the store's state of 1, loading a schema fails, and committing or closing succeeds because
  // there is nothing to do.
  EXPECT_EQ(kVuskStatusNotFound, closed.querySingle(&value, "SELECT 1"));
  EXPECT_EQ(1, closed.queryNR("DELETE FROM kdw_meta"));
  EXPECT_EQ(kVuskStatusSuccess, closed.commit());
  EXPECT_EQ(kVuskStatusFailure, closed.loadSchema(1));
  EXPECT_EQ(kVuskStatusSuccess, closed.dbClose());
}

TEST(VuskSession, ResultsLiveUntilTheSessionCloses) {
  SessionGuard session;
  ASSERT_EQ(kVuskStatusSuccess, kdwOpenSession(session.out()));
  std::vector<std::string> keys;
  // All 50 values stay uncommitted; the same session can read them back all the same.
  for (int i = 0; i < 50; ++i) {
    keys.push_back("key" + std::to_string(i));
    ASSERT_EQ(kVuskStatusSuccess, kdwSetDomainData(session.get(), 4, "s", keys.back().c_str(),
                                                   ("value " + keys.back()).c_str()));
  }
  std::vector<char const*> values;
  std::vector<char const**> lists;
  // The returned pointers are collected without being copied. They are compared only after all 100
  // queries have run, so a result buffer reused by a later query would show up as a wrong value or
  // count.
  for (const std::string& key : keys) {
    char const* value = nullptr;
    ASSERT_EQ(kVuskStatusSuccess, kdwGetDomainData(session.get(), 4, "s", key.c_str(), &value));
    values.push_back(value);
    char const** list = nullptr;
    ASSERT_EQ(kVuskStatusSuccess, kdwGetDomainDataKeys(session.get(), 4, "s", &list));
    lists.push_back(list);
  }
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ("value " + keys[i], values[i]);
    size_t count = 0;
    while (lists[i][count]) ++count;
    EXPECT_EQ(keys.size(), count);
  }
}

TEST(VuskSession, TheHolderOpensOnceAndForgetsItsSessionOnClose) {
  VUSKSessionPtr holder;
  // Without a session both calls return false, yet lastStatus stays at success: refusing to act is
  // not recorded as an error.
  EXPECT_FALSE(holder.Commit());
  EXPECT_FALSE(holder.Rollback());
  EXPECT_EQ(kVuskStatusSuccess, holder.lastStatus);
  ASSERT_TRUE(holder.Open());
  vuskiSession* first = holder.session;
  // False here means that nothing new was opened; the existing session is kept and not replaced.
  EXPECT_FALSE(holder.Open());
  EXPECT_EQ(first, holder.session);
  EXPECT_TRUE(holder.isOpen);
  ASSERT_EQ(kVuskStatusSuccess, vuskAddCollection(holder.session, "C", "P"));
  EXPECT_TRUE(holder.Rollback());
  // The same collection can be added again because the rollback removed it. The commit then leaves
  // the holder open for further changes.
  ASSERT_EQ(kVuskStatusSuccess, vuskAddCollection(holder.session, "C", "P"));
  EXPECT_TRUE(holder.Commit());
  EXPECT_TRUE(holder.isOpen);

  // A close whose commit fails still ends the session.
  ASSERT_EQ(kVuskStatusSuccess, vuskAddCollection(holder.session, "D", "P"));
  {
    Reader reader(dbtest::VuskFile());
    // The reader blocks the commit inside the close. The holder lets go of its session even so,
    // which means D is lost and lastStatus is the only sign of it.
    holder.Close();
  }
  EXPECT_FALSE(holder.isOpen);
  EXPECT_EQ(kVuskStatusBusy, holder.lastStatus);
  // Only C was committed; finding D here would mean that the failed close had kept it.
  EXPECT_EQ("C", Sqlite(dbtest::VuskFile(), "SELECT collectionID FROM nolt_collection"));
  holder.Close();  // nothing to do
  EXPECT_EQ(kVuskStatusBusy, holder.lastStatus);

  {
    // Has no explicit commit or close, so E reaches the file only if the destructor does both.
    VUSKSessionPtr scoped;
    ASSERT_TRUE(scoped.Open());
    ASSERT_EQ(kVuskStatusSuccess, vuskAddCollection(scoped.session, "E", "P"));
  }  // the destructor closes, and closing commits
  EXPECT_EQ("C\nE",
            Sqlite(dbtest::VuskFile(), "SELECT collectionID FROM nolt_collection ORDER BY 1"));
}

TEST(VuskSession, EveryKindOfCommitRefreshesTheBackup) {
  {
    SessionGuard vusk;
    ASSERT_EQ(kVuskStatusSuccess, vuskOpenSession(vusk.out()));
  }
  // Written directly into the installed products file, past any session, so the row gets into the
  // backup only when a session copies the file later.
  Sqlite(dbtest::VuskFile(), "INSERT INTO kdw_meta VALUES ('outside', 'x')");
  SessionGuard cache;
  ASSERT_EQ(kVuskStatusSuccess, kdwOpenCacheSession(cache.out()));
  // This session belongs to another database and has no change of its own, yet its commit must
  // refresh the backup of installed products. The session is still open when the backup is read,
  // so the result does not depend on its close.
  ASSERT_EQ(kVuskStatusSuccess, kdwSessionCommit(cache.get()));
  EXPECT_EQ("x", Sqlite(dbtest::BackupFile(), "SELECT value FROM kdw_meta WHERE key = 'outside'"));
}

}  // namespace
