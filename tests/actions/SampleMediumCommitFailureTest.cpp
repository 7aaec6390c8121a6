// The sample medium's driver installed and removed in a recorded session while
// one of its databases fails to commit (an I/O error under SQLite at the
// commit): the operation fails, says which database, and leaves the root and
// every database as they were, for a following run to find so.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "PayloadRunTestSupport.h"
#include "ScriptGlobalsTestSupport.h"
#include "actions/QIMEngine.h"
#include "database/VuskSession.h"
#include "support/SqliteFaults.h"
#include "support/TreeSnapshot.h"

using namespace actionstest;
using testsupport::SqliteFaults;
using testsupport::TreeSnapshot;

namespace {

char const kCode[] = "{6F3C2A10-5B7D-4E21-9A44-0C1D2E3F4A51}";
char const kSession[] = "SESSION-7";

struct Medium {
  Medium() {
    SqliteFaults::Install();
    SqliteFaults::Reset();
    image =
        BuildSampleImage(media.Path(), "payloads/SampleStudio/SampleStudio.image", "SampleStudio");
    bootstrapper =
        BuildSampleImage(media.Path(), "resources/bootstrapper/Bootstrapper.image", "Bootstrapper");
  }
  bool RecordSession() {
    log.lines.clear();
    TestController controller;
    return QIMEngine::InstallPayload(
        controller, log, FileSystemPath(bootstrapper),
        {{"sessionID", kSession}, {"driverVeltoCode", kCode}, {"installSourcePath", media.Path()}});
  }
  bool Install() {
    log.lines.clear();
    TestController controller;
    return QIMEngine::InstallPayload(controller, log, FileSystemPath(image),
                                     {{"sessionID", kSession}, {"installLanguage", "fr_FR"}});
  }
  bool Remove() {
    log.lines.clear();
    TestController controller;
    return QIMEngine::UninstallPayload(controller, log, kCode, {});
  }
  bool LoggedError(std::string const& part) const {
    for (auto const& line : log.lines)
      if (line.level == LogAppender::kLogError && line.text.find(part) != std::string::npos)
        return true;
    return false;
  }

  SqliteFaults::ResetOnExit resetFaults;
  TestBundle bundle;
  testsupport::TempDir media;
  std::string image, bootstrapper;
  RecordingLog log;
};

// Opens a database as the next run would, which rolls back a journal that a
// failed commit left hot.
void OpenAsNextRun(std::string const& file) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK)
    sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// The databases as the next run finds them, the Uninstall folder and the
// installed applications.
std::string Picture() {
  std::string const uninstall = DatabasePath("Uninstall");
  std::filesystem::create_directories(uninstall);
  for (auto const& file : {VuskDb(), KdwDb(), CacheDb()}) OpenAsNextRun(file);
  for (auto const& entry : std::filesystem::directory_iterator(uninstall))
    if (entry.path().extension() == ".db") OpenAsNextRun(entry.path().string());
  std::string text = Dump(VuskDb()) + Dump(KdwDb()) + Dump(CacheDb());
  for (auto const& entry : std::filesystem::directory_iterator(uninstall)) {
    text += entry.path().filename().string() + "\n";
    if (entry.path().extension() == ".db") text += Dump(entry.path().string());
  }
  std::string const applications = platform::SystemRoot::Resolve("/Applications");
  std::filesystem::create_directories(applications);
  return text + TreeSnapshot::Difference(TreeSnapshot(), TreeSnapshot::Take(applications));
}

void MakeConfigurationDatabases() {
  vuskiSession* session = nullptr;
  ASSERT_EQ(kdwOpenSession(&session), kVuskStatusSuccess);
  vuskCloseSession(session);
}

struct Fault {
  char const* name;
  SqliteFaults::Call call;
  std::string part;      // of the path of the file whose call fails
  char const* database;  // as the ERROR line names it
  unsigned long skip;    // matching calls that pass first
};

TEST(SampleMediumCommitFailure, AnInstallWhoseDatabaseFailsToCommitLeavesEverythingAsItWas) {
  std::string const uninstallDb = std::string("/") + kCode + ".db";
  Fault const faults[] = {
      // The uninstall database, which the install creates (its schema's
      // journal goes first), commits alone: its journal cannot be removed.
      {"uninstall", SqliteFaults::kDelete, uninstallDb + "-journal",
       "the uninstall database {6F3C2A10", 1},
      // The record's three databases commit together through a super-journal
      // beside the installed-products database; the commit is undone when
      // that cannot be removed, or when any of the three cannot be written.
      {"installed products", SqliteFaults::kDelete, "/vusk/vusk.db-mj*",
       "the installed-products database vusk.db", 0},
      {"installed products file", SqliteFaults::kWrite, "/vusk/vusk.db",
       "the installed-products database vusk.db", 0},
      {"product configuration", SqliteFaults::kWrite, "/kdw.db",
       "the product-configuration database kdw.db", 0},
      {"cache", SqliteFaults::kWrite, "/cache.db", "its cache cache.db", 0},
  };
  for (Fault const& fault : faults) {
    testsupport::TestSystemRoot root;
    Medium medium;
    ASSERT_TRUE(medium.RecordSession()) << fault.name;
    MakeConfigurationDatabases();
    std::string const before = Picture();

    SqliteFaults::FailNext(fault.call, fault.part, fault.skip);
    bool const installed = medium.Install();
    EXPECT_TRUE(SqliteFaults::Failed()) << fault.name;
    SqliteFaults::Reset();
    EXPECT_FALSE(installed) << fault.name;
    EXPECT_TRUE(medium.LoggedError("Unable to commit the changes to")) << fault.name;
    EXPECT_TRUE(medium.LoggedError(fault.database))
        << fault.name << testing::PrintToString(medium.log.Texts());
    EXPECT_EQ(Picture(), before) << fault.name;
    EXPECT_FALSE(Exists(UninstallScript(kCode))) << fault.name;

    // A following run finds nothing in its way, and the removal after it
    // puts the databases back as they were.
    EXPECT_TRUE(medium.Install()) << fault.name << testing::PrintToString(medium.log.Texts());
    EXPECT_TRUE(medium.Remove()) << fault.name << testing::PrintToString(medium.log.Texts());
  }
}

TEST(SampleMediumCommitFailure, ARemovalWhoseDatabaseFailsToCommitKeepsThePayloadInstalled) {
  std::string const uninstallDb = std::string("/") + kCode + ".db";
  Fault const faults[] = {
      {"installed products", SqliteFaults::kDelete, "/vusk/vusk.db-journal",
       "the installed-products database vusk.db", 0},
      {"uninstall", SqliteFaults::kDelete, uninstallDb + "-journal",
       "the uninstall database {6F3C2A10", 0},
  };
  for (Fault const& fault : faults) {
    testsupport::TestSystemRoot root;
    Medium medium;
    ASSERT_TRUE(medium.RecordSession()) << fault.name;
    ASSERT_TRUE(medium.Install()) << fault.name;
    std::string const installed = Picture();
    std::string const script = testsupport::ReadFile(UninstallScript(kCode));

    SqliteFaults::FailNext(fault.call, fault.part, fault.skip);
    bool const removed = medium.Remove();
    EXPECT_TRUE(SqliteFaults::Failed()) << fault.name;
    SqliteFaults::Reset();
    EXPECT_FALSE(removed) << fault.name;
    EXPECT_TRUE(medium.LoggedError(fault.database))
        << fault.name << testing::PrintToString(medium.log.Texts());
    EXPECT_EQ(Picture(), installed) << fault.name;
    EXPECT_EQ(testsupport::ReadFile(UninstallScript(kCode)), script) << fault.name;

    // The payload is still removable, record and files together.
    EXPECT_TRUE(medium.Remove()) << fault.name << testing::PrintToString(medium.log.Texts());
    EXPECT_FALSE(Exists(platform::SystemRoot::Resolve("/Applications/Sample Studio 2")));
  }
}

TEST(SampleMediumCommitFailure, ASessionRecordThatFailsToCommitIsNotThere) {
  Medium medium;
  MakeConfigurationDatabases();
  vuskiSession* session = nullptr;
  ASSERT_EQ(vuskOpenSession(&session), kVuskStatusSuccess);
  vuskCloseSession(session);
  std::string const before = Picture();
  SqliteFaults::FailNext(SqliteFaults::kDelete, "/vusk/vusk.db-journal");
  EXPECT_FALSE(medium.RecordSession());
  SqliteFaults::Reset();
  EXPECT_TRUE(medium.LoggedError(
      "Unable to commit the changes to the installed-products database vusk.db"));
  EXPECT_EQ(Picture(), before);
  EXPECT_TRUE(medium.RecordSession());
}

}  // namespace
