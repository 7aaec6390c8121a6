// The sample medium installed for real by the built program in silent mode:
// its payload images built from the medium's image folders, its own workflow,
// the test's system root as the machine.

#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "BuiltMedium.h"
#include "SilentTestSupport.h"
#include "engine/InstallerRunTestSupport.h"
#include "engine/OperationTestSupport.h"
#include "platform/PropertyList.h"
#include "support/TestSystemRoot.h"

namespace {

using platform::PlistArray;
using platform::PlistDict;
using platform::PlistValue;
using namespace silenttest;

const std::string kStudio = "{6F3C2A10-5B7D-4E21-9A44-0C1D2E3F4A51}";
const std::string kLegacy = "{D4C3B2A1-0F9E-4D8C-B7A6-958473625140}";
const std::string kHelper = "{5E2B9C71-3A4D-4F68-B1C2-D3E4F5A6B7C8}";
const std::string kHelperLabel = "com.velto.samplehelper";

// The silent runs on the built medium. The helper payload starts a daemon
// outside the installer's process; whatever a test leaves, it does not
// outlive the test's system root.
class SilentInstallTest : public testing::Test {
 protected:
  std::string HelperProgram() const { return InRoot("/Library/Velto Sample Helper/samplehelperd"); }
  std::string HelperPidFile() const { return InRoot("/var/run/" + kHelperLabel + ".pid"); }

  void TearDown() override {
    for (pid_t pid : {PidIn(HelperPidFile()), seenDaemon_}) {
      // The daemon leads a session of its own: its group takes any child
      // with it.
      if (Runs(pid, HelperProgram())) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
      }
    }
  }

  pid_t seenDaemon_ = 0;
};

TEST_F(SilentInstallTest, SampleMediumInstallsFindsItselfInstalledAndIsRemoved) {
  BuiltMedium medium;
  std::string const key = medium.SessionKey();
  ASSERT_EQ(key.size(), 31u);
  std::string const readMe = "/Applications/Sample Studio 2/ReadMe.txt";
  // Settings that were there before the helper; they stay, beside its own.
  std::string const firewall = InRoot("/Library/Preferences/com.apple.sharing.firewall.plist");
  PlistDict const firewallBefore{
      {"firewall",
       PlistDict{{"Remote Login - SSH",
                  PlistDict{{"port", PlistArray{"22"}}, {"enable", true}, {"editable", true}}}}},
      {"allports", PlistArray{"22"}},
      {"globalstate", 1}};
  WritePlist(firewall, firewallBefore);
  std::string const pdf = InRoot("/Library/Preferences/com.velto.PDFAdminSettings.plist");
  PlistDict const pdfBefore{
      {"PDFSettingsPath", "/Library/Somewhere"},
      {"PDFSettings", PlistDict{{"en_US", PlistArray{"Press Quality", "Press"}}}}};
  WritePlist(pdf, pdfBefore);
  std::string const job = InRoot("/Library/LaunchDaemons/" + kHelperLabel + ".plist");
  std::string const loaded = InRoot("/var/db/launchd/" + kHelperLabel + ".plist");

  installerrun::Run run = medium.Silent();
  ASSERT_EQ(run.status, 0) << run.out << SessionLog();
  EXPECT_TRUE(Installed(readMe));
  EXPECT_TRUE(Installed("/Applications/Sample Studio 2/Sample Studio.app/Contents/Info.plist"));
  EXPECT_EQ(opstest::Links(), key + "|" + kHelper + "|2;" + key + "|" + kStudio + "|2;" + key +
                                  "|" + kLegacy + "|2;");

  // The helper's daemon runs, loaded from its job, with its settings written.
  pid_t const daemon = PidIn(HelperPidFile());
  seenDaemon_ = daemon;
  ASSERT_GT(daemon, 0) << SessionLog();
  EXPECT_TRUE(Eventually([&] { return Runs(daemon, HelperProgram()); }))
      << testsupport::ReadFile("/proc/" + std::to_string(daemon) + "/cmdline");
  EXPECT_TRUE(std::filesystem::exists(job));
  ASSERT_TRUE(std::filesystem::exists(loaded));
  EXPECT_EQ(*ReadPlist(loaded).Find("Label"), PlistValue(kHelperLabel));
  PlistValue const rules = ReadPlist(firewall);
  EXPECT_EQ(*rules.Find("allports"), PlistValue(PlistArray{"22", "8470"}));
  ASSERT_TRUE(rules.Find("firewall"));
  EXPECT_TRUE(rules.Find("firewall")->Find("Sample Studio Helper"));
  EXPECT_TRUE(rules.Find("firewall")->Find("Remote Login - SSH"));
  PlistValue const settings = ReadPlist(pdf);
  ASSERT_TRUE(settings.Find("PDFSettings"));
  EXPECT_EQ(
      *settings.Find("PDFSettings")->Find("en_US"),
      PlistValue(PlistArray{"Press Quality", "Press", "Sample Helper Proof", "Helper Proof"}));

  // Installed already: only this session's records are looked at again, and
  // the daemon that runs is left running.
  run = medium.Silent();
  EXPECT_EQ(run.status, 0) << run.out << SessionLog();
  EXPECT_EQ(opstest::Links(), key + "|" + kHelper + "|2;" + key + "|" + kStudio + "|2;" + key +
                                  "|" + kLegacy + "|2;");
  EXPECT_EQ(PidIn(HelperPidFile()), daemon);
  EXPECT_TRUE(Runs(daemon, HelperProgram()));

  run = medium.Silent("SampleStudio.remove.xml");
  EXPECT_EQ(run.status, 0) << run.out << SessionLog();
  EXPECT_FALSE(Installed(readMe));
  EXPECT_EQ(opstest::Links().find("|2;"), std::string::npos) << opstest::Links();
  // The helper's own uninstall script did it: the daemon ended, its job is
  // unloaded and gone, and the settings are as they were before.
  EXPECT_TRUE(Eventually([&] { return !Runs(daemon, HelperProgram()); }));
  EXPECT_FALSE(std::filesystem::exists(loaded));
  EXPECT_FALSE(std::filesystem::exists(job));
  EXPECT_FALSE(Installed("/Library/Velto Sample Helper"));
  EXPECT_EQ(ReadPlist(firewall), PlistValue(firewallBefore));
  EXPECT_EQ(ReadPlist(pdf), PlistValue(pdfBefore));
  std::string const log = SessionLog();
  EXPECT_NE(
      log.find("QIMServiceControl process " + std::to_string(daemon) + " is gone, continuing on"),
      std::string::npos)
      << log;
  EXPECT_EQ(log.find("manipulation failed"), std::string::npos) << log;
}

}  // namespace

namespace {

constexpr uid_t kNobody = 65534;

// Runs `plant` in a child switched to "nobody": what it makes is made with no
// more rights than the folders give another account.
void AsNobody(std::function<void()> const& plant) {
  pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
      ::_exit(3);
    plant();
    ::_exit(0);
  }
  int status = -1;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A link owned by "nobody" (made by root, then given away): where the folder
// is root's, what another account could have put there through an earlier
// weakness.
void NobodysLink(std::string const& target, std::string const& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
  ASSERT_EQ(::lchown(path.c_str(), kNobody, kNobody), 0);
}

void Folder(std::string const& path, mode_t mode, uid_t owner = 0) {
  std::filesystem::create_directories(path);
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
  ASSERT_EQ(::chown(path.c_str(), owner, owner == 0 ? 0 : owner), 0);
}

// Whatever root made inside `folder` (another account's), by path.
std::vector<std::string> RootsEntriesIn(std::string const& folder) {
  std::vector<std::string> found;
  for (auto const& entry : std::filesystem::recursive_directory_iterator(folder)) {
    struct stat st;
    if (::lstat(entry.path().c_str(), &st) == 0 && st.st_uid == 0)
      found.push_back(entry.path().string());
  }
  return found;
}

std::string GunzipAll(std::string const& folder) {
  testsupport::TempDir dir;
  testsupport::RunShell("cat " + testsupport::ShellQuote(folder) +
                        "/*.gz 2>/dev/null | gzip -dc > " +
                        testsupport::ShellQuote(dir.Path() + "/log") + " 2>/dev/null");
  return testsupport::ReadFile(dir.Path() + "/log");
}

std::string CacheRows() {
  vuskiSession* session = nullptr;
  if (kdwOpenCacheSessionNoCreate(&session) != kVuskStatusSuccess) return "<no cache>";
  std::string rows = dbtest::Rows(
      *session->store, "SELECT domain, subDomain, key FROM domain_data ORDER BY 1, 2, 3");
  vuskSessionRollback(session);
  vuskCloseSession(session);
  return rows;
}

void EndHelperDaemon(testsupport::TestSystemRoot const& root) {
  pid_t pid = PidIn(root.Resolve("/var/run/" + kHelperLabel + ".pid"));
  if (Runs(pid, root.Resolve("/Library/Velto Sample Helper/samplehelperd"))) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
  }
}

}  // namespace

// Entries another account can plant where root writes its own files, each
// before a real silent install of the sample medium: the planted target stays
// as it was, nothing of root's lands in the account's folder, and the install
// either succeeds with everything recorded or fails with an ERROR line naming
// the path. The machine's folders have the modes a Mac gives them.
TEST(SilentInstallPlantedEntries, NoPlantedEntryRedirectsHangsOrPoisonsTheInstall) {
  BuiltMedium medium;
  std::string const key = medium.SessionKey();
  std::string const logName = "Sample Studio 2.0.1.log";
  std::string const velto = "/Library/Application Support/Velto";
  std::string const cache = velto + "/Velto KDW/cache";

  struct Case {
    char const* name;
    bool succeeds;
    // Plants in `root`; `secret` is a root-only file, `theirs` the account's folder.
    std::function<void(testsupport::TestSystemRoot const& root, std::string const& secret,
                       std::string const& theirs)>
        plant;
    std::string refused;  // Mac path the ERROR line names when the install fails
  };
  using R = testsupport::TestSystemRoot const&;
  using S = std::string const&;
  std::vector<Case> const cases = {
      {"nothing planted", true, [](R, S, S) {}, ""},
      {"session log a link to a root-only file", true,
       [&](R root, S secret, S) {
         NobodysLink(secret, root.Resolve("/Library/Logs/Velto/Installers/" + logName));
       },
       ""},
      {"compressed log a link to a root-only file", true,
       [&](R root, S secret, S) {
         NobodysLink(secret, root.Resolve("/Library/Logs/Velto/Installers/" + logName + ".gz"));
       },
       ""},
      {"log folder a link to the account's folder", true,
       [&](R root, S, S theirs) {
         AsNobody([&] { ::symlink(theirs.c_str(), root.Resolve("/Library/Logs/Velto").c_str()); });
       },
       ""},
      {"uninstall folder a link to the account's folder", true,
       [&](R root, S, S theirs) {
         Folder(root.Resolve(velto), 0775);
         NobodysLink(theirs, root.Resolve(velto + "/Uninstall"));
       },
       ""},
      {"uninstall script a link to a root-only file", false,
       [&](R root, S secret, S) {
         Folder(root.Resolve(velto + "/Uninstall"), 0755);
         NobodysLink(secret, root.Resolve(velto + "/Uninstall/" + kStudio + ".js"));
       },
       velto + "/Uninstall/" + kStudio + ".js"},
      {"per-user temporary folder a link to the account's folder", true,
       [&](R root, S, S theirs) {
         AsNobody([&] {
           ::symlink(theirs.c_str(), root.Resolve("/private/var/tmp/folders.0").c_str());
         });
       },
       ""},
      {"per-user temporary folder owned by the account", true,
       [&](R root, S, S) {
         AsNobody([&] { ::mkdir(root.Resolve("/private/var/tmp/folders.0").c_str(), 0777); });
       },
       ""},
      {"FIFO in place of the cache journal", true,
       [&](R root, S, S) {
         AsNobody([&] { ::mkfifo(root.Resolve(cache + "/cache.db-journal").c_str(), 0666); });
       },
       ""},
      {"random bytes in place of the cache database", true,
       [&](R root, S, S) {
         AsNobody([&] {
           std::string noise;
           for (int i = 0; i < 8192; ++i) noise += char((i * 2654435761u) >> 13);
           testsupport::WriteFile(root.Resolve(cache + "/cache.db"), noise);
         });
       },
       ""},
      {"product folder a link in a world-writable Applications folder", false,
       [&](R root, S, S) {
         ASSERT_EQ(::chmod(root.Resolve("/Applications").c_str(), 01777), 0);
         Folder(root.Resolve("/Library/Target"), 0755);
         testsupport::WriteFile(root.Resolve("/Library/Target/ReadMe.txt"), "root's own");
         AsNobody([&] {
           ::symlink(root.Resolve("/Library/Target").c_str(),
                     root.Resolve("/Applications/Sample Studio 2").c_str());
         });
       },
       "/Applications/Sample Studio 2"},
  };

  std::string expectedLinks, expectedCache;
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TestSystemRoot root;
    // The modes a Mac gives the shared folders.
    Folder(root.Resolve("/private/var/tmp"), 01777);
    Folder(root.Resolve("/Library/Logs"), 0775);
    Folder(root.Resolve("/Library/Application Support"), 0775);
    Folder(root.Resolve(velto), 0775);
    Folder(root.Resolve(velto + "/Velto KDW"), 0775);
    Folder(root.Resolve(cache), 01777);
    Folder(root.Resolve("/Library/Hidden"), 0700);
    std::string const secret = root.Resolve("/Library/Hidden/secret");
    testsupport::WriteFile(secret, "root's secret\n");
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    std::string const theirs = root.Resolve("/Users/other");
    Folder(theirs, 0755, kNobody);
    c.plant(root, secret, theirs);

    installerrun::Run run = medium.Silent();
    std::string const log = GunzipAll(root.Resolve("/Library/Logs/Velto/Installers"));
    EndHelperDaemon(root);

    EXPECT_EQ(testsupport::ReadFile(secret), "root's secret\n");
    struct stat st;
    ASSERT_EQ(::stat(secret.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(RootsEntriesIn(theirs), std::vector<std::string>{});
    EXPECT_EQ(log.find("root's secret"), std::string::npos);
    if (c.succeeds) {
      EXPECT_EQ(run.status, 0) << run.out << log;
      std::string const links = opstest::Links();
      std::string const rows = CacheRows();
      if (expectedLinks.empty()) {
        expectedLinks = links;
        expectedCache = rows;
        EXPECT_NE(links.find(key + "|" + kStudio + "|2;"), std::string::npos) << links;
      }
      EXPECT_EQ(links, expectedLinks);
      EXPECT_EQ(rows, expectedCache);
      EXPECT_TRUE(std::filesystem::exists(root.Resolve(velto + "/Uninstall/" + kStudio + ".js")));
    } else {
      EXPECT_NE(run.status, 0) << run.out << log;
      std::string const named = root.Resolve(c.refused);
      // A record's lines follow its header ("[  n] <time> LEVEL").
      bool found = false, inError = false;
      std::istringstream lines(log);
      for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line[0] == '[' && line.find("] ") == 9)
          inError = line.size() >= 5 && line.compare(line.size() - 5, 5, "ERROR") == 0;
        else if (inError && line.find(named) != std::string::npos)
          found = true;
      }
      EXPECT_TRUE(found) << named << "\n" << log;
      EXPECT_EQ(opstest::Links().find(kStudio + "|2;"), std::string::npos);
    }
    if (std::string(c.name).find("Applications") != std::string::npos) {
      EXPECT_EQ(testsupport::ReadFile(root.Resolve("/Library/Target/ReadMe.txt")), "root's own");
    }
  }
}

// A system root named through a link (a root kept in a linked home folder,
// say) installs and records as any other: the installer's refusal to follow
// links applies inside the root.
TEST(SilentInstallThroughALink, ARootNamedThroughALinkInstallsAndRecordsEverything) {
  BuiltMedium medium;
  std::string const key = medium.SessionKey();
  testsupport::TestSystemRoot const& root = testsupport::CurrentRoot();
  testsupport::TempDir links;
  std::string const link = links.Path() + "/root";
  ASSERT_EQ(::symlink(root.Path().c_str(), link.c_str()), 0);
  installerrun::Run run = installerrun::RunInstaller(
      {"--mode=silent", "--installerParent=" + medium.Path()}, {"VELTO_SYSTEM_ROOT=" + link});
  std::string const log = GunzipAll(root.Resolve("/Library/Logs/Velto/Installers"));
  EndHelperDaemon(root);
  EXPECT_EQ(run.status, 0) << run.out << log;
  EXPECT_NE(opstest::Links().find(key + "|" + kStudio + "|2;"), std::string::npos) << log;
  std::string const rows = CacheRows();
  EXPECT_TRUE(rows != "<no cache>" && rows.find(';') != std::string::npos) << rows;
  EXPECT_TRUE(std::filesystem::exists(
      root.Resolve("/Library/Application Support/Velto/Uninstall/" + kStudio + ".js")));
}
