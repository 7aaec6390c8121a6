// The sessions of one payload record: the installed-products database with
// the product-configuration database and its cache on one connection, so that
// a commit killed at any point leaves all three with the record or none.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "DatabaseTestSupport.h"
#include "database/VuskInterface.h"
#include "database/VuskSession.h"
#include "support/SqliteFaults.h"

using namespace dbtest;
using testsupport::SqliteFaults;

namespace {

namespace fs = std::filesystem;

// Writes a row into each of the three databases and commits; 0 or the
// first failure.
vuskStatus Record() {
  vuskiSession *vusk = nullptr, *kdw = nullptr, *cache = nullptr;
  vuskStatus attached = kVuskStatusFailure;
  vuskStatus status = vuskOpenRecordSessions(1, &vusk, &kdw, &cache, &attached);
  if (status != kVuskStatusSuccess) return status;
  if (attached != kVuskStatusSuccess) return attached;
  status = vuskAddCollection(vusk, "COLL", "PAY");
  if (status == kVuskStatusSuccess)
    status = kdwSetDomainData(kdw, kVuskDomainJova, "PAY", "JOVA_EULA_ACCEPTED", "master");
  if (status == kVuskStatusSuccess)
    status = kdwSetDomainData(cache, kVuskDomainJova, "PAY", "JOVA_EULA_ACCEPTED", "cache");
  if (status == kVuskStatusSuccess) status = vuskSessionCommit(vusk);
  kdwCloseSession(kdw);
  kdwCloseSession(cache);
  vuskCloseSession(vusk);
  return status;
}

// Which of the three databases hold their row, as a later run's sessions
// (which roll back what a dead process left hot) read them: "vkc" for all.
std::string Holders() {
  std::string holders;
  SessionGuard vusk, kdw, cache;
  EXPECT_EQ(vuskOpenSession(vusk.out()), kVuskStatusSuccess);
  EXPECT_EQ(kdwOpenSession(kdw.out()), kVuskStatusSuccess);
  EXPECT_EQ(kdwOpenCacheSession(cache.out()), kVuskStatusSuccess);
  vuskCollection collection{};
  if (vuskGetCollection(vusk.get(), "COLL", &collection) == kVuskStatusSuccess) holders += "v";
  for (auto [session, mark, value] :
       {std::tuple{kdw.get(), "k", "master"}, std::tuple{cache.get(), "c", "cache"}}) {
    char const* found = nullptr;
    if (kdwGetDomainData(session, kVuskDomainJova, "PAY", "JOVA_EULA_ACCEPTED", &found) ==
            kVuskStatusSuccess &&
        found && std::string(found) == value)
      holders += mark;
  }
  return holders;
}

// The three files as they are now, to start every kill point from.
struct Pristine {
  Pristine() {
    for (auto const& file : {VuskFile(), KdwFile(), CacheFile()})
      fs::copy_file(file, file + ".pristine", fs::copy_options::overwrite_existing);
  }
  void Restore() const {
    for (auto const& file : {VuskFile(), KdwFile(), CacheFile()}) {
      fs::copy_file(file + ".pristine", file, fs::copy_options::overwrite_existing);
      fs::remove(file + "-journal");
    }
    // Super-journals are made beside the installed-products database.
    for (auto const& entry : fs::directory_iterator(fs::path(VuskFile()).parent_path()))
      if (entry.path().filename().string().find("-mj") != std::string::npos)
        fs::remove(entry.path());
  }
};

TEST(RecordSessions, OneCommitWritesAllThreeDatabases) {
  ASSERT_EQ(Record(), kVuskStatusSuccess);
  EXPECT_EQ(Holders(), "vkc");
  EXPECT_FALSE(fs::exists(KdwFile() + "-journal"));
}

TEST(RecordSessions, AKillAtAnyFileChangeOfTheRecordLeavesAllThreeOrNone) {
  {
    // The files and their schemas exist before the walk, as after any first
    // operation.
    SessionGuard vusk, kdw;
    ASSERT_EQ(vuskOpenSession(vusk.out()), kVuskStatusSuccess);
    ASSERT_EQ(kdwOpenSession(kdw.out()), kVuskStatusSuccess);
  }
  Pristine pristine;
  unsigned long none = 0, all = 0;
  for (unsigned long k = 1;; ++k) {
    ASSERT_LT(k, 500u) << "the record never completed";
    pristine.Restore();
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      SqliteFaults::Install();
      SqliteFaults::Reset();
      SqliteFaults::KillBeforeChange(k);
      ::_exit(Record() == kVuskStatusSuccess ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    std::string const holders = Holders();
    if (WIFEXITED(status)) {
      // Past the last change: the record ran through.
      EXPECT_EQ(WEXITSTATUS(status), 0) << k;
      EXPECT_EQ(holders, "vkc") << k;
      break;
    }
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << k;
    EXPECT_TRUE(holders.empty() || holders == "vkc")
        << "killed before change " << k << ": " << holders;
    ++(holders.empty() ? none : all);
  }
  // Kills fell both before and after the commit point.
  EXPECT_GT(none, 5u);
  EXPECT_GE(all, 1u);
}

}  // namespace
