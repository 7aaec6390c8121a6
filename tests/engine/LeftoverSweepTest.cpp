/*
 * Checks what a sweep does with backup folders and half-written scripts whose names carry the tag
 * of the process that made them. DeadTag supplies the tag of a child that has already ended, while
 * OwnerProcess::Tag gives that of the running test, so each test can put leftovers of both kinds
 * side by side. The sweep is then called directly with a Lines log, and its count, the files on
 * disk and the logged names are compared. The last test starts the installer itself and looks for
 * the same effects on disk and in its session log.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/InstallerRunTestSupport.h"
#include "engine/LeftoverSweep.h"
#include "foundation/OwnerProcess.h"
#include "platform/FolderLookup.h"
#include "support/TestSystemRoot.h"

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// Keeps the text of each entry and ignores its level. The using declaration keeps the base's other
// overloads of the name visible, which the override would otherwise hide.
struct Lines : LogAppender {
  std::vector<std::string> texts;
  void AppendToLog(LogLevel, std::string const& text) override { texts.push_back(text); }
  using LogAppender::AppendToLog;
  bool Mentions(std::string const& part) const {
    for (auto const& text : texts)
      if (text.find(part) != std::string::npos) return true;
    return false;
  }
};

// The tag of a process that has ended: a child reports its own and exits.
std::string DeadTag() {
  int pipes[2];
  if (::pipe(pipes) != 0) return {};
  pid_t child = ::fork();
  // The child builds the tag while it is still running. It leaves through _exit, so the exit
  // handlers and unflushed output it copied from the test process are not run a second time.
  if (child == 0) {
    std::string tag = OwnerProcess::TagOf(::getpid());
    (void)!::write(pipes[1], tag.data(), tag.size());
    ::_exit(0);
  }
  ::close(pipes[1]);
  char buffer[64] = {};
  // The parent has already closed its own write end, so if the child ends without writing, this
  // read returns 0 instead of blocking and the result is an empty string.
  ssize_t got = ::read(pipes[0], buffer, sizeof buffer - 1);
  ::close(pipes[0]);
  // The child has to be waited for: until then it remains as a zombie and its process id still
  // exists.
  int status = 0;
  ::waitpid(child, &status, 0);
  return got > 0 ? std::string(buffer, std::size_t(got)) : std::string();
}

std::string CleanupFolder() {
  std::string folder;
  // A function that returns a value cannot use the ASSERT macros, so a failed lookup is recorded
  // here and the test goes on with whatever the folder string holds.
  EXPECT_EQ(platform::FindFolder(platform::kLocalDomain, platform::kChewableItemsFolderType, true,
                                 folder),
            platform::kNoErr);
  return folder;
}

// The file's text is derived from its name: file "a" holds "displaced a". The chmod makes the mode
// 0700 whatever the umask is.
void MakePrivateFolder(std::string const& path, std::string const& file) {
  fs::create_directory(path);
  ::chmod(path.c_str(), 0700);
  WriteFile(path + "/" + file, "displaced " + file);
}

}  // namespace

TEST(OwnerProcessTest, TagsTellLiveProcessesFromEndedOnes) {
  std::string const dead = DeadTag();
  ASSERT_FALSE(dead.empty());
  EXPECT_TRUE(OwnerProcess::IsAlive(OwnerProcess::Tag()));
  EXPECT_FALSE(OwnerProcess::IsAlive(dead));
  // Same id, other start: a process that reused the id is not the owner.
  pid_t pid = 0;
  ASSERT_TRUE(OwnerProcess::Parse(OwnerProcess::Tag(), pid));
  // The id is that of this live process, so only the part after the dash can make the answer
  // false.
  EXPECT_FALSE(OwnerProcess::IsAlive(std::to_string(pid) + "-1"));
  // A tag is two runs of digits joined by a dash, and a further dot must close it:
  // ".QIMBackup.12-34.abc" gives "12-34", while ".QIMBackup.12-34" gives an empty string. The
  // prefix has to match from the first character.
  struct Case {
    std::string name;
    std::string tag;
  } const cases[] = {
      {".QIMBackup.12-34.abc", "12-34"}, {".QIMBackup.12-34", ""},    {".QIMBackup.ABCDEF", ""},
      {".QIMBackup.-34.abc", ""},        {".QIMBackup.12-x.abc", ""}, {"QIMBackup.12-34.abc", ""},
  };
  for (auto const& c : cases)
    EXPECT_EQ(OwnerProcess::TagIn(c.name, ".QIMBackup."), c.tag) << c.name;
}

TEST(LeftoverSweepTest, MovesOnlyTheBackupFoldersOfEndedRunsIntoARootOnlyFolder) {
  std::string const cleanup = CleanupFolder();
  std::string const dead = DeadTag();
  ASSERT_FALSE(dead.empty());
  std::string const deadFolder = cleanup + "/.QIMBackup." + dead + ".1";
  std::string const liveFolder = cleanup + "/.QIMBackup." + OwnerProcess::Tag() + ".2";
  std::string const untagged = cleanup + "/.QIMBackup.AbCdEf";
  std::string const foreign = cleanup + "/.QIMBackup." + dead + ".3";
  std::string const link = cleanup + "/.QIMBackup." + dead + ".4";
  MakePrivateFolder(deadFolder, "a");
  MakePrivateFolder(liveFolder, "b");
  MakePrivateFolder(untagged, "c");
  MakePrivateFolder(foreign, "d");
  // Giving a folder to another user needs root rights, so this test must run as root. The folder's
  // name carries a dead run's tag like deadFolder's, and its owner is what sets it apart.
  ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
  // The link's own name carries the dead tag, but it points at the live run's folder, so following
  // it would move a backup that is still in use.
  fs::create_directory_symlink(liveFolder, link);

  Lines log;
  // Of the five candidates only deadFolder counts; the live, untagged, foreign and linked ones
  // stay where they are.
  EXPECT_EQ(LeftoverSweep::RecoverBackups(cleanup, log), 1u);
  std::string const recovered = cleanup + "/Recovered Items";
  struct stat st;
  // lstat does not follow links, so a symbolic link at this path would fail the directory check
  // below.
  ASSERT_EQ(::lstat(recovered.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(ReadFile(recovered + "/.QIMBackup." + dead + ".1/a"), "displaced a");
  EXPECT_FALSE(fs::exists(deadFolder));
  EXPECT_TRUE(log.Mentions(deadFolder)) << "the log says what was moved";
  for (auto const& kept : {liveFolder, untagged, foreign}) EXPECT_TRUE(fs::is_directory(kept));
  EXPECT_TRUE(fs::is_symlink(link));

  // A second dead run's folder of the same name joins the first, both kept.
  MakePrivateFolder(deadFolder, "again");
  EXPECT_EQ(LeftoverSweep::RecoverBackups(cleanup, log), 1u);
  EXPECT_EQ(ReadFile(recovered + "/.QIMBackup." + dead + ".1/a"), "displaced a");
  // The name ending in ".1" is already taken in the recovery folder, so the newcomer gets another
  // ".1" and nothing is merged or overwritten.
  EXPECT_EQ(ReadFile(recovered + "/.QIMBackup." + dead + ".1.1/again"), "displaced again");
}

TEST(LeftoverSweepTest, APlantedRecoveredItemsFolderIsNeverUsed) {
  std::string const cleanup = CleanupFolder();
  std::string const dead = DeadTag();
  testsupport::TempDir elsewhere;
  // The link sits at the very name the sweep wants for its recovery folder and leads elsewhere.
  fs::create_directory_symlink(elsewhere.Path(), cleanup + "/Recovered Items");
  MakePrivateFolder(cleanup + "/.QIMBackup." + dead + ".1", "a");
  Lines log;
  EXPECT_EQ(LeftoverSweep::RecoverBackups(cleanup, log), 1u);
  EXPECT_TRUE(fs::is_empty(elsewhere.Path()));
  // symlink_status looks at the entry itself, so this passes only if a real folder has taken the
  // link's place.
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(cleanup + "/Recovered Items")));
  EXPECT_EQ(ReadFile(cleanup + "/Recovered Items/.QIMBackup." + dead + ".1/a"), "displaced a");
}

TEST(LeftoverSweepTest, RemovesOnlyTheScriptTemporariesOfEndedRuns) {
  testsupport::TempDir folder;
  std::string const dead = DeadTag();
  std::string const mine = ".saving." + OwnerProcess::Tag() + ".x";
  // Each name fails a different condition: no dot prefix, a live owner, a prefix other than
  // ".saving.", and a middle part that is not a tag.
  std::vector<std::string> const kept = {"code.js", mine, ".code.js.AbCdEf", ".saving.nothing.x"};
  for (auto const& name : kept) WriteFile(folder.Path() + "/" + name, "kept");
  WriteFile(folder.Path() + "/.saving." + dead + ".y", "left by a kill");
  // A folder with a matching name and a dead tag is still kept, because the sweep removes files
  // only. That is why the count below is 1 and not 2.
  fs::create_directory(folder.Path() + "/.saving." + dead + ".z");
  Lines log;
  EXPECT_EQ(LeftoverSweep::RemoveScriptTemporaries(folder.Path(), log), 1u);
  EXPECT_FALSE(fs::exists(folder.Path() + "/.saving." + dead + ".y"));
  EXPECT_TRUE(log.Mentions(".saving." + dead + ".y"));
  for (auto const& name : kept) EXPECT_EQ(ReadFile(folder.Path() + "/" + name), "kept") << name;
  EXPECT_TRUE(fs::is_directory(folder.Path() + "/.saving." + dead + ".z"));
}

// The built program sweeps at its start: a run that only opens its session
// (media optimization) recovers a killed run's backups and removes its
// unfinished uninstall script, and says so in the session log.
TEST(LeftoverSweepTest, TheInstallerSweepsAtStartUp) {
  std::string const cleanup = CleanupFolder();
  std::string const dead = DeadTag();
  MakePrivateFolder(cleanup + "/.QIMBackup." + dead + ".7", "displaced");
  std::string const uninstall =
      testsupport::CurrentRoot().Resolve("/Library/Application Support/Velto/Uninstall");
  fs::create_directories(uninstall);
  WriteFile(uninstall + "/.saving." + dead + ".abcdef", "half a script");

  installerrun::SampleMedium medium;
  installerrun::Run run =
      installerrun::RunInstaller({"--mediaOptimize=1", "--mode=terminal", medium.ParentOption()});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(ReadFile(cleanup + "/Recovered Items/.QIMBackup." + dead + ".7/displaced"),
            "displaced displaced");
  EXPECT_FALSE(fs::exists(uninstall + "/.saving." + dead + ".abcdef"));
  testsupport::TempDir scratch;
  // With -f, zcat passes uncompressed files through unchanged, so the session log is read whether
  // or not it has been compressed.
  testsupport::RunShell("find " + installerrun::Quote(testsupport::CurrentRoot().Path()) +
                        " -path '*/Logs/Velto/Installers/*' -type f -exec zcat -f {} + >" +
                        installerrun::Quote(scratch.Path() + "/log"));
  std::string const log = ReadFile(scratch.Path() + "/log");
  EXPECT_NE(log.find("Moved the backups an interrupted run left"), std::string::npos) << log;
  EXPECT_NE(log.find(".saving." + dead + ".abcdef"), std::string::npos) << log;
}
