// The sample medium's driver installed in a recorded session when things go
// wrong: a refusal of the file layer at any of its calls, and a process killed
// at any of them, followed by the next run of the installer.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "PayloadRunTestSupport.h"
#include "SampleSessionSupport.h"
#include "ScriptGlobalsTestSupport.h"
#include "actions/QIMEngine.h"
#include "database/VuskInterface.h"
#include "foundation/FileSystemUtils.h"
#include "platform/SystemRoot.h"
#include "support/TreeSnapshot.h"

using namespace actionstest;
using testsupport::TreeEntry;
using testsupport::TreeSnapshot;

namespace {

char const kCode[] = "{6F3C2A10-5B7D-4E21-9A44-0C1D2E3F4A51}";
char const kSession[] = "SESSION-9";

// The driver's image and the bootstrapper that records its session.
struct RecordedMedium {
  RecordedMedium() {
    image =
        BuildSampleImage(media.Path(), "payloads/SampleStudio/SampleStudio.image", "SampleStudio");
    bootstrapper =
        BuildSampleImage(media.Path(), "resources/bootstrapper/Bootstrapper.image", "Bootstrapper");
  }
  void RecordSession() { RecordSampleSession(bootstrapper, kSession, kCode, media.Path()); }
  std::map<std::string, std::string> Properties(std::string const& mode) const {
    return {{"sessionID", kSession},
            {"installLanguage", "fr_FR"},
            {"setupVersion", "1.1.4.0"},
            {"platform", "OSX"},
            {"INSTALL_MODE", mode}};
  }
  bool Install() {
    log.lines.clear();
    TestController controller;
    return QIMEngine::InstallPayload(controller, log, FileSystemPath(image), Properties("install"));
  }
  // The driver with one more step after its record, which throws.
  std::string ThrowingImage() {
    std::string const folder = media.Path() + "/Throwing.image";
    std::filesystem::copy(VELTO_FIXTURES_DIR "/medium/payloads/SampleStudio/SampleStudio.image",
                          folder, std::filesystem::copy_options::recursive);
    std::string text = testsupport::ReadFile(folder + "/Instructions.js");
    std::string const run = "SampleStudio.run();";
    text.insert(text.rfind(run),
                "SampleStudio.steps.push({ what: 'refuse', run: function () {\n"
                "  throw new Error('refused after every step'); } });\n");
    testsupport::WriteFile(folder + "/Instructions.js", text);
    return testsupport::BuildImage(folder, media.Path() + "/Throwing.dmg");
  }
  bool InstallFrom(std::string const& from) {
    log.lines.clear();
    TestController controller;
    return QIMEngine::InstallPayload(controller, log, FileSystemPath(from), Properties("install"));
  }
  bool Repair() {
    log.lines.clear();
    TestController controller;
    return QIMEngine::RepairPayload(controller, log, FileSystemPath(image), Properties("repair"));
  }
  bool Remove() {
    log.lines.clear();
    TestController controller;
    return QIMEngine::UninstallPayload(controller, log, kCode, {{"INSTALL_MODE", "remove"}});
  }
  std::string Log() const {
    std::string text;
    for (auto const& line : log.lines) text += line.text + "\n";
    return text;
  }
  // The number of the newest command of the last operation: the first one
  // the commit or rollback walk names.
  unsigned long LastCommandNumber() const {
    for (std::size_t i = 0; i + 1 < log.lines.size(); ++i)
      if (log.lines[i].text == "Committing prior actions...")
        return std::stoul(log.lines[i + 1].text);
    return 0;
  }

  TestBundle bundle;
  testsupport::TempDir media;
  std::string image, bootstrapper;
  RecordingLog log;
};

bool IsDatabase(std::string const& path) {
  return path.size() > 3 && path.compare(path.size() - 3, 3, ".db") == 0;
}

// The system root as a later operation sees it: every entry but the logs and
// the tools' run records under "/var" and the volumes, each database by its
// rows rather than its bytes (a write that is taken back again may leave
// other pages), or with `databaseRows` false by nothing (their rows hold
// times). With `withEmptyFolders` false, folders that hold nothing are left
// out, and so are the folders that hold nothing but such folders.
std::map<std::string, TreeEntry> Picture(bool withEmptyFolders = true, bool databaseRows = true) {
  std::map<std::string, TreeEntry> picture;
  std::string const root = platform::SystemRoot::Path();
  for (auto const& top : std::filesystem::directory_iterator(root)) {
    std::string const name = top.path().filename().string();
    if (name == "var" || name == "Volumes") continue;
    TreeSnapshot const snapshot = TreeSnapshot::Take(top.path().string());
    for (auto const& [relative, entry] : snapshot.Entries()) {
      std::string const path = "/" + name + (relative.empty() ? "" : "/" + relative);
      TreeEntry kept = entry;
      if (entry.kind == 'f' && IsDatabase(path))
        kept.content = databaseRows ? Dump(root + path) : "";
      picture[path] = kept;
    }
  }
  if (!withEmptyFolders) {
    // Deepest first: a folder whose children all went is empty in turn.
    for (auto it = picture.rbegin(); it != picture.rend();) {
      std::string const prefix = it->first + "/";
      // Its children sort from "<folder>/" on, which need not follow the
      // folder itself ("A b" sorts between "A" and "A/c").
      auto child = picture.lower_bound(prefix);
      bool const empty =
          it->second.kind == 'd' && (child == picture.end() || child->first.rfind(prefix, 0) != 0);
      if (empty)
        it = decltype(it)(picture.erase(std::next(it).base()));
      else
        ++it;
    }
  }
  return picture;
}

std::string Describe(TreeEntry const& entry) {
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", unsigned(entry.mode));
  return std::string(1, entry.kind) + " " + mode + " " + std::to_string(entry.owner) + ":" +
         std::to_string(entry.group) + (entry.kind == 'f' ? "" : " " + entry.content);
}

std::string Difference(std::map<std::string, TreeEntry> const& before,
                       std::map<std::string, TreeEntry> const& after) {
  std::string text;
  for (auto const& [path, entry] : after) {
    auto found = before.find(path);
    if (found == before.end())
      text += "new " + path + " (" + Describe(entry) + ")\n";
    else if (!(found->second == entry))
      text += "changed " + path + ": " + Describe(found->second) + " -> " + Describe(entry) +
              (found->second.content != entry.content ? " (content)" : "") + "\n";
  }
  for (auto const& [path, entry] : before)
    if (!after.count(path)) text += "lost " + path + "\n";
  return text;
}

// A system root of its own with the driver's session recorded, as the
// bootstrapper leaves it before the driver installs, and the folder that
// holds the backups of an operation until it ends.
struct SessionRoot {
  explicit SessionRoot(RecordedMedium& medium) {
    medium.RecordSession();
    std::filesystem::create_directories(
        root.Resolve("/private/var/tmp/folders.0/Cleanup At Startup"));
  }
  testsupport::TestSystemRoot root;
};

// What an install followed by its removal leaves in a root: the folders and
// databases that every first install makes and keeps.
std::map<std::string, TreeEntry> AfterInstallAndRemoval(RecordedMedium& medium,
                                                        unsigned long* fileCalls = nullptr) {
  SessionRoot root(medium);
  FileSystemFaults::Reset();
  EXPECT_TRUE(medium.Install()) << medium.Log();
  if (fileCalls) *fileCalls = FileSystemFaults::OperationCount();
  EXPECT_TRUE(medium.Remove()) << medium.Log();
  return Picture(true, false);
}

bool Recorded() {
  vuskiSession* session = nullptr;
  EXPECT_EQ(vuskOpenSession(&session), kVuskStatusSuccess);
  vuskPayload payload{};
  bool const found = vuskGetPayload(session, kCode, &payload) == kVuskStatusSuccess;
  vuskCloseSession(session);
  return found;
}

TEST(SampleDriverRecovery, ARefusalAtAnyFileCallOfARecordedInstallRollsBackOrIsAbsorbed) {
  RecordedMedium medium;
  unsigned long calls = 0;
  auto const removed = AfterInstallAndRemoval(medium, &calls);
  ASSERT_GT(calls, 20u);

  // Every command refused in turn, the record last: a record that made the
  // product-configuration databases, or the relocation data that gave the
  // Uninstall folder the database group, takes that back too.
  unsigned long commands = 0;
  {
    SessionRoot root(medium);
    ASSERT_TRUE(medium.Install()) << medium.Log();
    commands = medium.LastCommandNumber();
  }
  ASSERT_GT(commands, 17u);
  for (unsigned long k = 1; k <= commands; ++k) {
    SessionRoot root(medium);
    auto const before = Picture();
    QIMEngine::FailCommandForTesting(k);
    bool const installed = medium.Install();
    QIMEngine::FailCommandForTesting(0);
    EXPECT_FALSE(installed) << "command " << k;
    EXPECT_EQ(Difference(before, Picture()), "") << "command " << k << "\n" << medium.Log();
  }

  // A failure after the record: the databases that the record made go with it.
  {
    std::string const throwing = medium.ThrowingImage();
    SessionRoot root(medium);
    auto const before = Picture();
    EXPECT_FALSE(medium.InstallFrom(throwing));
    EXPECT_TRUE(Contains(medium.log.Texts(), "refused after every step")) << medium.Log();
    EXPECT_EQ(Difference(before, Picture()), "") << medium.Log();
  }

  unsigned long failed = 0;
  for (unsigned long k = 1; k <= calls; ++k) {
    SessionRoot root(medium);
    auto const before = Picture();
    FileSystemFaults::Reset();
    FileSystemFaults::FailNthOperation(k);
    bool const installed = medium.Install();
    FileSystemFaults::Reset();
    std::string const log = medium.Log();
    if (installed) {
      // Absorbed: the install is whole, and its removal takes it away.
      EXPECT_TRUE(medium.Remove()) << "file call " << k << ": " << medium.Log();
      EXPECT_FALSE(Recorded()) << "file call " << k;
      EXPECT_EQ(Difference(removed, Picture(true, false)), "")
          << "file call " << k << " (absorbed)\n"
          << log;
    } else {
      ++failed;
      EXPECT_EQ(Difference(before, Picture()), "") << "file call " << k << " (failed)\n" << log;
    }
  }
  EXPECT_GT(failed, 0u);
}

// What a killed run leaves for others to sweep: the backups in the folder
// that holds them until the operation ends (a later start-up moves those of
// dead processes to "Recovered Items"), and the temporaries of an uninstall
// script that was never renamed into place (which that start-up deletes).
bool SweptAtStartUp(std::string const& path) {
  for (char const* folder : {"/private/var/tmp/folders.0/Cleanup At Startup/",
                             "/private/var/tmp/folders.0/Recovered Items"})
    if (path.rfind(folder, 0) == 0) return true;
  std::string const uninstall = "/Library/Application Support/Velto/Uninstall/.";
  return path.rfind(uninstall, 0) == 0 && path.find(".js.", uninstall.size()) != std::string::npos;
}

std::map<std::string, TreeEntry> Unswept(std::map<std::string, TreeEntry> picture) {
  std::erase_if(picture, [](auto const& entry) { return SweptAtStartUp(entry.first); });
  return picture;
}

// Runs the driver's install in a child process that is killed at its k-th
// file call; true when the kill came (the install had that many calls).
bool InstallKilledAt(RecordedMedium& medium, unsigned long k) {
  std::fflush(nullptr);
  pid_t const child = ::fork();
  if (child == 0) {
    FileSystemFaults::Reset();
    auto count = std::make_shared<unsigned long>(0);
    FileSystemFaults::SetOperationHook([count, k](FileSystemFaults::Operation, std::string const&) {
      if (++*count == k) ::raise(SIGKILL);
    });
    medium.Install();
    ::_exit(0);
  }
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

TEST(SampleDriverRecovery, AnInstallKilledAtAnyFileCallIsInstalledByTheNextRunAndRemoved) {
  RecordedMedium medium;
  // What an install and its removal leave when nothing goes wrong: the
  // database folders and files that every first install makes and keeps.
  unsigned long calls = 0;
  AfterInstallAndRemoval(medium, &calls);
  auto const removed = [&] {
    SessionRoot root(medium);
    EXPECT_TRUE(medium.Install()) << medium.Log();
    EXPECT_TRUE(medium.Remove()) << medium.Log();
    return Unswept(Picture(false, false));
  }();
  ASSERT_GT(calls, 20u);

  for (unsigned long k = 1; k <= calls; ++k) {
    SessionRoot root(medium);
    ASSERT_TRUE(InstallKilledAt(medium, k)) << "file call " << k;
    bool const installed = medium.Install();
    EXPECT_TRUE(installed) << "file call " << k << ": " << medium.Log();
    if (!installed) continue;
    EXPECT_TRUE(Recorded()) << "file call " << k;
    EXPECT_TRUE(medium.Remove()) << "file call " << k << ": " << medium.Log();
    EXPECT_FALSE(Recorded()) << "file call " << k;
    EXPECT_EQ(Difference(removed, Unswept(Picture(false, false))), "") << "file call " << k;
  }
}

// What a run that never ended may leave at the driver's targets: the next
// install adopts it (a folder kept, a file, link or alias written afresh)
// and the removal takes it away; what cannot be the driver's own is refused
// with a line that names it, and the install changes nothing.
TEST(SampleDriverRecovery, TheNextInstallAdoptsWhatAnUnfinishedRunLeftOrRefusesItClearly) {
  RecordedMedium medium;
  auto const removed = [&] {
    SessionRoot root(medium);
    EXPECT_TRUE(medium.Install()) << medium.Log();
    EXPECT_TRUE(medium.Remove()) << medium.Log();
    return Picture(false, false);
  }();
  struct Case {
    char const* what;
    std::function<void(std::string const& home)> leave;
    char const* refusal;  // nullptr: adopted
  } const cases[] = {
      {"the folders",
       [](std::string const& home) {
         std::filesystem::create_directories(home + "/Sample Studio.app/Contents/MacOS");
       },
       nullptr},
      {"a half-written copy, read-only",
       [](std::string const& home) {
         std::filesystem::create_directories(home + "/Sample Studio.app/Contents");
         testsupport::WriteFile(home + "/Sample Studio.app/Contents/Info.plist", "<?xml");
         ::chmod((home + "/Sample Studio.app/Contents/Info.plist").c_str(), 0444);
       },
       nullptr},
      {"a link and an alias",
       [](std::string const& home) {
         std::filesystem::create_directories(home);
         std::filesystem::create_symlink("elsewhere", home + "/Sample Studio");
         testsupport::WriteFile(home + "/Sample Studio Alias", "not yet an alias");
       },
       nullptr},
      {"a file where a folder goes",
       [](std::string const& home) {
         std::filesystem::create_directories(home);
         testsupport::WriteFile(home + "/Settings", "a note of the user's");
       },
       "Unable to create the folder "},
  };
  for (Case const& c : cases) {
    SessionRoot root(medium);
    std::string const home = root.root.Resolve("/Applications/Sample Studio 2");
    c.leave(home);
    auto const left = Picture();
    bool const installed = medium.Install();
    if (c.refusal) {
      EXPECT_FALSE(installed) << c.what;
      EXPECT_TRUE(Contains(medium.log.Texts(), std::string(c.refusal) + home + "/Settings"))
          << c.what << "\n"
          << medium.Log();
      EXPECT_EQ(Difference(left, Picture()), "") << c.what;
      continue;
    }
    ASSERT_TRUE(installed) << c.what << "\n" << medium.Log();
    EXPECT_EQ(testsupport::ReadFile(home + "/Sample Studio.app/Contents/Info.plist"),
              testsupport::ReadFile(VELTO_FIXTURES_DIR
                                    "/medium/payloads/SampleStudio/SampleStudio.image/Assets/"
                                    "Sample Studio.app/Contents/Info.plist"))
        << c.what;
    EXPECT_EQ(std::filesystem::read_symlink(home + "/Sample Studio").string(),
              "Sample Studio.app/Contents/MacOS/Sample Studio")
        << c.what;
    EXPECT_TRUE(medium.Remove()) << c.what << "\n" << medium.Log();
    EXPECT_EQ(Difference(removed, Picture(false, false)), "") << c.what;
  }
}

}  // namespace
