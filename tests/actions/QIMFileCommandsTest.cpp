/*
 * Runs the file commands against a real directory tree under the test root, mostly through script
 * calls evaluated by the engine and sometimes by driving a QIMDeleteFileCommand directly. The
 * usual pattern is to snapshot the tree, perform, commit or roll back, and compare with a second
 * snapshot. Deleted files wait as backups in a private folder inside a cleanup folder until their
 * command ends, so many checks follow where that folder is, who can enter it and when it goes. The
 * last two tests plant folders and links owned by another account, which needs root.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "QIMScriptFixture.h"
#include "actions/QIMDeleteFileCommand.h"
#include "foundation/FileSystemUtils.h"
#include "platform/FileMetadata.h"
#include "support/TreeSnapshot.h"

using namespace actionstest;
using testsupport::TreeSnapshot;

namespace {

std::string Root() { return testsupport::CurrentRoot().Path(); }

// The mode given to mkdir is cut down by the umask, so chmod sets it again in full. The assertions
// return from this helper only; the calling test runs on after a failure.
void MakeFolder(std::string const& path, mode_t mode) {
  ASSERT_EQ(::mkdir(path.c_str(), mode), 0) << path;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

void MakeFile(std::string const& path, std::string const& contents, mode_t mode) {
  testsupport::WriteFile(path, contents);
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// Uses lstat, so a link reports its own mode and not its target's. The mask keeps the set-ID and
// sticky bits, and a path that cannot be read gives 0.
mode_t ModeOf(std::string const& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The struct starts zeroed, so a failed lstat yields time zero instead of stray memory.
struct timespec ModificationTime(std::string const& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mtim;
}

// A small installed product: files with forks, odd modes and times, an empty
// folder and a folder that a script empties before deleting it.
struct FileCommandsFixture : QIMScriptFixture {
  // The name lets several fixtures live under one root, where a second mkdir of the same folder
  // would fail.
  explicit FileCommandsFixture(std::string const& name = "Work") {
    cleanup = StartupCleanupFolder();
    work = Root() + "/Library/" + name;
    MakeFolder(work, 0755);
    MakeFile(work + "/a.txt", "alpha contents\n", 0640);
    platform::WriteResourceFork(work + "/a.txt", std::vector<uint8_t>{1, 2, 3, 4});
    // The first pair is the access time and the second the modification time. They are set after
    // the contents and the fork are written, since writing would move the modification time to
    // now.
    struct timespec old[2] = {{1000000, 0}, {1234567, 890}};
    ::utimensat(AT_FDCWD, (work + "/a.txt").c_str(), old, 0);
    MakeFolder(work + "/empty", 02750);
    MakeFolder(work + "/full", 0700);
    MakeFile(work + "/full/inner", "inner", 0600);
    ::symlink("a.txt", (work + "/link").c_str());
    ::symlink("missing", (work + "/dangling").c_str());
  }
  std::string P(std::string const& relative) const { return Quoted(work + "/" + relative); }

  // Every change the install makes, one command each.
  std::string InstallScript() const {
    // The order matters: a.txt is copied before it is deleted, and full is emptied before it is
    // removed. The && chain stops at the first command that answers false, and 448 is 0700 in
    // octal.
    return "QIMCreateDirectory(" + P("new") + ", 448) && QIMCopyFile(" + P("a.txt") + ", " +
           P("new/a.txt") + ") && QIMDeleteFile(" + P("full/inner") + ") && QIMDeleteDirectory(" +
           P("full") + ") && QIMDeleteDirectory(" + P("empty") + ") && QIMDeleteFile(" +
           P("a.txt") + ")";
  }

  std::string work;
  std::string cleanup;
};

// The snapshot is taken once owner, group, mode and Finder flags of the empty folder are in place,
// so the rollback has to rebuild that folder with them and not just create one of the same name.
TEST(QIMFileCommands, PerformThenRollbackGivesBackTheTreeExactly) {
  FileCommandsFixture f;
  if (::geteuid() == 0) {
    // Only root may give a folder away. A change of owner can clear the set-group-ID bit, so the
    // mode is applied again afterwards.
    ASSERT_EQ(::chown((f.work + "/empty").c_str(), 1234, 5678), 0);
  }
  ::chmod((f.work + "/empty").c_str(), 02750);
  platform::FinderInfo invisible{};
  platform::SetFinderFlags(invisible, platform::kIsInvisible);
  ASSERT_EQ(platform::WriteFinderInfo(f.work + "/empty", invisible), platform::kNoErr);
  struct timespec before = ModificationTime(f.work + "/a.txt");
  TreeSnapshot snapshot = TreeSnapshot::Take(Root());

  ASSERT_EQ(f.Eval(f.InstallScript()), "true");
  EXPECT_EQ(f.engine.GetPerformedCommandCount(), 6u);
  EXPECT_FALSE(FileSystemUtils::Exists(FileSystemPath(f.work + "/a.txt")));
  EXPECT_FALSE(FileSystemUtils::Exists(FileSystemPath(f.work + "/full")));
  EXPECT_EQ(ModeOf(f.work + "/new"), 0700u);

  EXPECT_TRUE(f.engine.RollbackPerformedCommands());
  TreeSnapshot after = TreeSnapshot::Take(Root());
  EXPECT_EQ(snapshot, after) << TreeSnapshot::Difference(snapshot, after);
  // The modification time is also compared by itself down to the nanosecond: 1234567 seconds and
  // 890 nanoseconds must both come back.
  struct timespec restored = ModificationTime(f.work + "/a.txt");
  EXPECT_EQ(restored.tv_sec, before.tv_sec);
  EXPECT_EQ(restored.tv_nsec, before.tv_nsec);
}

// Until the commit, the backups are what makes a rollback possible; the commit must then discard
// them while leaving the installed result alone.
TEST(QIMFileCommands, PerformThenCommitKeepsTheFinalStateAndNoBackups) {
  FileCommandsFixture f;
  ASSERT_EQ(f.Eval(f.InstallScript()), "true");
  // A snapshot counts its own top folder as one entry, so more than one means that something lies
  // inside.
  TreeSnapshot cleanupWhilePerformed = TreeSnapshot::Take(f.cleanup);
  EXPECT_GT(cleanupWhilePerformed.Entries().size(), 1u) << "the backups wait in the cleanup folder";

  EXPECT_TRUE(f.engine.CommitPerformedCommands());
  TreeSnapshot committed = TreeSnapshot::Take(f.work);
  EXPECT_EQ(ModeOf(f.work + "/new"), 0700u);
  EXPECT_EQ(testsupport::ReadFile(f.work + "/new/a.txt"), "alpha contents\n");
  // Entries are keyed by their path relative to the folder the snapshot was taken of, so the same
  // file has a longer key in the snapshot of the root.
  EXPECT_EQ(committed.Entries().at("new/a.txt").attributes,
            TreeSnapshot::Take(Root()).Entries().at("Library/Work/new/a.txt").attributes);
  for (char const* gone : {"a.txt", "full", "full/inner", "empty"})
    EXPECT_FALSE(committed.Contains(gone)) << gone;
  EXPECT_TRUE(committed.Contains("link"));
  // Only the cleanup folder itself is left.
  EXPECT_EQ(TreeSnapshot::Take(f.cleanup).Entries().size(), 1u)
      << TreeSnapshot::Difference(TreeSnapshot::Take(f.cleanup), TreeSnapshot());
  // The commands' lines carry their numbers.
  std::vector<std::string> texts = f.log.Texts();
  // Whole lines are matched, number included. The numbers follow the order of the install script,
  // so 5 is the removal of the empty folder, whose mode is logged in octal as 2750.
  auto has = [&](std::string const& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  };
  EXPECT_TRUE(has("1 Creating directory at \"" + f.work + "/new\" with mode 0700"));
  EXPECT_TRUE(has("2 Copying file \"" + f.work + "/a.txt\" to \"" + f.work + "/new/a.txt\""));
  EXPECT_TRUE(has("3 Saving file at \"" + f.work + "/full/inner\" to temporary location"));
  EXPECT_TRUE(has("5 Saved permissions of 2750 for \"" + f.work + "/empty\""));
  EXPECT_TRUE(has("6 Deleted"));
}

// The layout is cleanup folder, then private folder, then backup. The private folder has mode
// 0700, so other accounts cannot reach a backup whatever the file's own mode allows.
TEST(QIMFileCommands, TheBackupOfADeletedFileIsPrivateAndOnItsVolume) {
  FileCommandsFixture f;
  // This command runs without an engine, which is why its lines are compared without a number.
  RecordingLog log;
  QIMDeleteFileCommand command(log, FileSystemPath(f.work + "/a.txt"));
  ASSERT_TRUE(command.Perform());
  std::string backup = command.BackupPath();
  std::string folder = FileSystemPath(backup).Parent().AsUTF8String();
  EXPECT_EQ(FileSystemPath(folder).Parent().AsUTF8String(), f.cleanup);
  EXPECT_EQ(ModeOf(folder), 0700u);
  EXPECT_NE(FileSystemPath(folder).Parent().AsUTF8String(), "/tmp");
  EXPECT_EQ(testsupport::ReadFile(backup), "alpha contents\n");
  EXPECT_EQ(log.Texts().back(), "Saved to \"" + backup + "\"");
  ASSERT_TRUE(command.Commit());
  // This was the only backup, so the commit takes the private folder away with it.
  EXPECT_FALSE(FileSystemUtils::Exists(FileSystemPath(folder)));
}

// The deletions of one process share its private folder, which stays while
// any backup is in it and goes with the last one.
TEST(QIMFileCommands, DeletionsShareOnePrivateFolderUntilTheLastBackupGoes) {
  FileCommandsFixture f;
  MakeFile(f.work + "/b.txt", "beta", 0644);
  RecordingLog log;
  QIMDeleteFileCommand first(log, FileSystemPath(f.work + "/a.txt"));
  QIMDeleteFileCommand second(log, FileSystemPath(f.work + "/b.txt"));
  ASSERT_TRUE(first.Perform());
  ASSERT_TRUE(second.Perform());
  std::string const folder = FileSystemPath(first.BackupPath()).Parent().AsUTF8String();
  EXPECT_EQ(FileSystemPath(second.BackupPath()).Parent().AsUTF8String(), folder);
  std::vector<std::string> privateFolders;
  for (auto const& entry : std::filesystem::directory_iterator(f.cleanup))
    privateFolders.push_back(entry.path().string());
  // Exactly one entry in the cleanup folder shows that the second deletion reused the first one's
  // private folder.
  EXPECT_EQ(privateFolders, std::vector<std::string>{folder});

  // The two commands end differently on purpose: a commit discards its backup and a rollback moves
  // it back, and either one may be the last to leave the folder.
  ASSERT_TRUE(first.Commit());
  EXPECT_TRUE(FileSystemUtils::Exists(FileSystemPath(folder)));
  EXPECT_EQ(ModeOf(folder), 0700u);
  ASSERT_TRUE(second.Rollback());
  EXPECT_EQ(testsupport::ReadFile(f.work + "/b.txt"), "beta");
  EXPECT_FALSE(FileSystemUtils::Exists(FileSystemPath(folder)));
}

// Keeping the backup on the file's own volume lets it be moved there and back by a rename, which
// cannot cross volumes.
TEST(QIMFileCommands, AFileOnAnotherVolumeWaitsInThatVolumesCleanupFolder) {
  FileCommandsFixture f;
  std::string const disc = Root() + "/Volumes/Disc";
  MakeFolder(disc, 0755);
  // The simulated volume must be declared before the command runs, because the choice of cleanup
  // folder depends on it.
  testsupport::WriteFile(Root() + "/etc/simulated-volumes.conf",
                         "/ case-sensitive=0\n/Volumes/Disc removable=1\n");
  MakeFile(disc + "/file", "on the disc", 0604);
  TreeSnapshot before = TreeSnapshot::Take(disc);
  RecordingLog log;
  QIMDeleteFileCommand command(log, FileSystemPath(disc + "/file"));
  ASSERT_TRUE(command.Perform());
  // A reverse search limited to position 0 is a test for "starts with".
  EXPECT_EQ(command.BackupPath().rfind(disc + "/.TemporaryItems/", 0), 0u) << command.BackupPath();
  ASSERT_TRUE(command.Rollback());
  // The cleanup folder made for the backup stays; the private one is gone.
  TreeSnapshot after = TreeSnapshot::Take(disc);
  // Only the file's own entry is compared, because the disc as a whole has gained a
  // .TemporaryItems folder.
  EXPECT_EQ(after.Entries().at("file"), before.Entries().at("file"));
  for (auto const& [path, entry] : after.Entries())
    EXPECT_EQ(path.find(".QIMBackup"), std::string::npos) << path;
}

// Links are judged as links: neither delete command follows one, and a copy onto a dangling link
// is refused instead of creating its target.
TEST(QIMFileCommands, EachCommandRefusesTheWrongShapeAndChangesNothing) {
  FileCommandsFixture f;
  MakeFile(f.work + "/existing", "keep me", 0644);
  // The expected line shows how far a command got. A plain file passes the permission lookup and
  // fails at the removal, while a link or a missing folder already fails at the lookup. Modes are
  // printed in octal: 493 appears as 0755, and leaving the mode out gives 0775.
  struct Case {
    char const* name;
    std::string call;
    std::string errorLine;
  } cases[] = {
      {"delete a folder as a file", "QIMDeleteFile(" + f.P("empty") + ")",
       "Unable to preserve original file at \"" + f.work + "/empty\""},
      {"delete a link as a file", "QIMDeleteFile(" + f.P("link") + ")",
       "Unable to preserve original file at \"" + f.work + "/link\""},
      {"delete a missing file", "QIMDeleteFile(" + f.P("nothing") + ")",
       "Unable to preserve original file at \"" + f.work + "/nothing\""},
      {"delete a file as a folder", "QIMDeleteDirectory(" + f.P("a.txt") + ")",
       "Unable to delete directory \"" + f.work + "/a.txt\""},
      {"delete a link as a folder", "QIMDeleteDirectory(" + f.P("dangling") + ")",
       "Unable to get permissions of \"" + f.work + "/dangling\""},
      {"delete a full folder", "QIMDeleteDirectory(" + f.P("full") + ")",
       "Unable to delete directory \"" + f.work + "/full\""},
      {"delete a missing folder", "QIMDeleteDirectory(" + f.P("nothing") + ")",
       "Unable to get permissions of \"" + f.work + "/nothing\""},
      {"copy onto a file", "QIMCopyFile(" + f.P("a.txt") + ", " + f.P("existing") + ")",
       "Unable to copy file from \"" + f.work + "/a.txt\" to \"" + f.work + "/existing\""},
      {"copy onto a link", "QIMCopyFile(" + f.P("a.txt") + ", " + f.P("dangling") + ")",
       "Unable to copy file from \"" + f.work + "/a.txt\" to \"" + f.work + "/dangling\""},
      {"copy into a missing folder", "QIMCopyFile(" + f.P("a.txt") + ", " + f.P("no/a") + ")",
       "Unable to copy file from \"" + f.work + "/a.txt\" to \"" + f.work + "/no/a\""},
      {"copy into a file", "QIMCopyFile(" + f.P("a.txt") + ", " + f.P("existing/a") + ")",
       "Unable to copy file from \"" + f.work + "/a.txt\" to \"" + f.work + "/existing/a\""},
      {"copy a folder", "QIMCopyFile(" + f.P("empty") + ", " + f.P("copy") + ")",
       "Unable to copy file from \"" + f.work + "/empty\" to \"" + f.work + "/copy\""},
      {"create over a file", "QIMCreateDirectory(" + f.P("a.txt") + ")",
       "Unable to create directory at \"" + f.work + "/a.txt\" with mode 0775"},
      {"create over a folder", "QIMCreateDirectory(" + f.P("empty") + ", 493)",
       "Unable to create directory at \"" + f.work + "/empty\" with mode 0755"},
      {"create in a missing folder", "QIMCreateDirectory(" + f.P("no/new") + ")",
       "Unable to create directory at \"" + f.work + "/no/new\" with mode 0775"},
      {"create in a file", "QIMCreateDirectory(" + f.P("existing/new") + ")",
       "Unable to create directory at \"" + f.work + "/existing/new\" with mode 0775"},
  };
  // One snapshot serves all the cases, since each must leave the tree as it found it.
  TreeSnapshot before = TreeSnapshot::Take(Root());
  for (auto const& c : cases) {
    f.log.lines.clear();
    // A refused operation must answer false and not throw. The script joins the answer and any
    // error code, so "false none" proves both at once.
    EXPECT_EQ(f.Eval("var c = 'none'; var r; try { r = " + c.call +
                     "; } catch (e) { c = e.code; } " + "r + ' ' + c"),
              "false none")
        << c.name;
    ASSERT_FALSE(f.log.lines.empty()) << c.name;
    // No case leaves a command on the stack, so the refused command is number 1 each time.
    bool logged = false;
    for (auto const& line : f.log.lines)
      if (line.level == LogAppender::kLogError && line.text == "1 " + c.errorLine) logged = true;
    EXPECT_TRUE(logged) << c.name << ": " << f.log.lines.back().text;
    TreeSnapshot after = TreeSnapshot::Take(Root());
    EXPECT_EQ(before, after) << c.name << "\n" << TreeSnapshot::Difference(before, after);
  }
  EXPECT_EQ(f.engine.GetPerformedCommandCount(), 0u);
}

// These calls throw before a command exists, unlike the refusals above, which return false. A
// wrong number of arguments gives 20; the right number with a path that is not absolute gives -29.
TEST(QIMFileCommands, ArgumentErrorsBuildNoCommand) {
  FileCommandsFixture f;
  struct Case {
    std::string call;
    char const* code;
  } cases[] = {
      {"QIMCreateDirectory()", "20"},
      {"QIMCreateDirectory(" + f.P("x") + ", 493, 1)", "20"},
      {"QIMDeleteDirectory()", "20"},
      {"QIMDeleteDirectory(" + f.P("empty") + ", 1)", "20"},
      {"QIMCopyFile(" + f.P("a.txt") + ")", "20"},
      {"QIMCopyFile(" + f.P("a.txt") + ", " + f.P("b") + ", " + f.P("c") + ")", "20"},
      {"QIMDeleteFile()", "20"},
      {"QIMDeleteFile(" + f.P("a.txt") + ", 1)", "20"},
      {"QIMCreateDirectory('relative/x')", "-29"},
      {"QIMCopyFile(" + f.P("a.txt") + ", '')", "-29"},
      {"QIMDeleteFile('a.txt')", "-29"},
      {"QIMDeleteDirectory(undefined)", "-29"},
  };
  TreeSnapshot before = TreeSnapshot::Take(Root());
  for (auto const& c : cases) EXPECT_EQ(f.ErrorCode(c.call), c.code) << c.call;
  EXPECT_EQ(f.engine.GetPerformedCommandCount(), 0u);
  EXPECT_EQ(before, TreeSnapshot::Take(Root()));
}

// The umask of 077 would turn 0775 into 0700 if mkdir alone set the mode, so a correct result
// proves that the mode is applied separately. The umask belongs to the whole process and is put
// back before the rollback.
TEST(QIMFileCommands, CreatedFoldersGetExactlyTheirMode) {
  FileCommandsFixture f;
  mode_t previous = ::umask(077);
  // Only the low 16 bits of the number count: 65536 + 493 is read as 493, which is 0755. The
  // special bits survive: 1023 is 01777 and 1512 is 02750.
  struct Case {
    char const* arguments;
    char const* name;
    mode_t mode;
  } cases[] = {
      {"", "default", 0775},
      {", 448", "private", 0700},
      {", 65536 + 493", "high bits dropped", 0755},
      {", 1023", "sticky passes", 01777},
      {", 1512", "set-group-id passes", 02750},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(f.Eval("QIMCreateDirectory(" + f.P(c.name) + c.arguments + ")"), "true") << c.name;
    EXPECT_EQ(ModeOf(f.work + "/" + c.name), c.mode) << c.name;
  }
  ::umask(previous);
  EXPECT_TRUE(f.engine.RollbackPerformedCommands());
  for (auto const& c : cases)
    EXPECT_FALSE(FileSystemUtils::Exists(FileSystemPath(f.work + "/" + c.name))) << c.name;
}

// When something new stands at the original path, the newcomer wins and the restore is refused.
// The backup is then the only copy of the old contents, so it must survive and the log must say
// where it is.
TEST(QIMFileCommands, ARollbackNeverReplacesWhatAppearedMeanwhile) {
  FileCommandsFixture f;
  ASSERT_EQ(f.Eval("QIMDeleteFile(" + f.P("a.txt") + ") && QIMCopyFile(" + f.P("full/inner") +
                   ", " + f.P("copy") + ")"),
            "true");
  MakeFile(f.work + "/a.txt", "newcomer", 0644);
  // The walk is newest first, so the copy, number 2, is undone before the restore of a.txt, number
  // 1, fails and makes the whole answer false.
  EXPECT_FALSE(f.engine.RollbackPerformedCommands());
  EXPECT_EQ(testsupport::ReadFile(f.work + "/a.txt"), "newcomer");
  EXPECT_FALSE(FileSystemUtils::Exists(FileSystemPath(f.work + "/copy")));
  std::string backup;
  for (auto const& line : f.log.lines) {
    std::string const prefix =
        "1 Unable to restore file at \"" + f.work + "/a.txt\" from backup at \"";
    // The prefix ends at the opening quote, and the extra 1 drops the closing one, leaving the
    // bare path.
    if (line.level == LogAppender::kLogError && line.text.rfind(prefix, 0) == 0)
      backup = line.text.substr(prefix.size(), line.text.size() - prefix.size() - 1);
  }
  ASSERT_FALSE(backup.empty());
  EXPECT_EQ(testsupport::ReadFile(backup), "alpha contents\n");
  EXPECT_EQ(FileSystemPath(backup).Parent().Parent().AsUTF8String(), f.cleanup);
}

// A first run without faults counts the file operations of install and commit together. The
// install is then repeated once per operation, with operation k made to fail, so each point of
// failure is visited.
TEST(QIMFileCommands, AFailureAtAnyFileOperationRollsBackToTheTreeBefore) {
  // Declared first and so destroyed last, after every fixture, even if an assertion leaves the
  // test early.
  FileSystemFaults::ResetOnExit reset;
  unsigned long operations = 0;
  {
    FileCommandsFixture f;
    FileSystemFaults::Reset();
    ASSERT_EQ(f.Eval(f.InstallScript()), "true");
    ASSERT_TRUE(f.engine.CommitPerformedCommands());
    operations = FileSystemFaults::OperationCount();
  }
  ASSERT_GE(operations, 6u);
  unsigned long standing = 0;
  for (unsigned long k = 1; k <= operations; ++k) {
    // Each round gets its own folder, Work1, Work2 and so on, because what earlier rounds left
    // under the root stays there.
    FileCommandsFixture f("Work" + std::to_string(k));
    TreeSnapshot before = TreeSnapshot::Take(Root());
    // Counting restarts after the fixture and the snapshot are done, so that k refers to the same
    // operation as in the first run.
    FileSystemFaults::Reset();
    FileSystemFaults::FailNthOperation(k);
    std::string outcome = f.Eval(f.InstallScript());
    // The install got through, so operation k is still to come and must strike during the commit.
    if (outcome == "true") {
      // The failure hits the commit of a backup: the install stands, and the
      // backup that could not be discarded is reported at ERROR.
      f.log.lines.clear();
      EXPECT_EQ(f.engine.CommitOperation(), QIMEngine::CommitOutcome::kCommittedWithLeftovers) << k;
      EXPECT_TRUE(FileSystemFaults::HasInjectedFailure()) << k;
      bool reported = false;
      for (auto const& line : f.log.lines)
        reported |= line.level == LogAppender::kLogError &&
                    line.text.find("those backups are left in place") != std::string::npos;
      EXPECT_TRUE(reported) << k << testing::PrintToString(f.log.Texts());
      ++standing;
      continue;
    }
    EXPECT_TRUE(FileSystemFaults::HasInjectedFailure()) << k;
    EXPECT_EQ(outcome, "false") << k;
    // Only the one operation is made to fail, so the rollback itself is expected to succeed and
    // restore the tree in full.
    EXPECT_TRUE(f.engine.RollbackPerformedCommands()) << k;
    TreeSnapshot after = TreeSnapshot::Take(Root());
    EXPECT_EQ(before, after) << "failing operation " << k << "\n"
                             << TreeSnapshot::Difference(before, after);
  }
  // The walk reaches the commit's discard of a backup.
  EXPECT_GE(standing, 1u);
}

}  // namespace

// Each level of the cleanup folder lies in /private/var/tmp (1777 on a Mac),
// where any account can plant the per-user level or the cleanup folder before
// root deletes a file: the backup never goes into what was planted.
TEST(QIMFileCommands, ABackupNeverGoesIntoAPlantedCleanupFolder) {
  struct Case {
    char const* name;
    char const* level;  // below /private/var/tmp
    bool link;          // a link to the account's folder, else a folder it owns
  } const cases[] = {
      {"per-user level a link", "folders.0", true},
      {"per-user level the account's folder", "folders.0", false},
      {"cleanup folder a link", "folders.0/Cleanup At Startup", true},
      {"cleanup folder the account's", "folders.0/Cleanup At Startup", false},
  };
  // Each case builds its own system root, so nothing moved aside in one case can satisfy the check
  // of the next.
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TestSystemRoot root;
    std::string const tmp = root.Path() + "/private/var/tmp";
    std::filesystem::create_directories(tmp);
    ASSERT_EQ(::chmod(tmp.c_str(), 01777), 0);
    std::filesystem::create_directories(tmp + "/folders.0");
    ::chmod((tmp + "/folders.0").c_str(), 0700);
    testsupport::TempDir theirs;
    ASSERT_EQ(::chown(theirs.Path().c_str(), 65534, 65534), 0);
    std::string const planted = tmp + "/" + c.level;
    // For the upper level this removes the folder just made; for the lower one nothing exists yet,
    // and root's own folders.0 stays as the parent.
    std::filesystem::remove_all(planted);
    if (c.link) {
      ASSERT_EQ(::symlink(theirs.Path().c_str(), planted.c_str()), 0);
      // lchown changes the link itself; chown would follow it to the folder behind.
      ASSERT_EQ(::lchown(planted.c_str(), 65534, 65534), 0);
    } else {
      MakeFolder(planted, 0777);
      ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0);
    }
    std::string const work = root.Path() + "/Library/Work";
    MakeFolder(work, 0755);
    MakeFile(work + "/private.txt", "root only", 0600);

    RecordingLog log;
    QIMDeleteFileCommand command(log, FileSystemPath(work + "/private.txt"));
    ASSERT_TRUE(command.Perform());
    // With a link planted, a backup written through it would turn up in this folder.
    EXPECT_TRUE(std::filesystem::is_empty(theirs.Path()));
    std::string const backup = command.BackupPath();
    EXPECT_EQ(backup.rfind(tmp + "/folders.0/Cleanup At Startup/.QIMBackup.", 0), 0u) << backup;
    struct stat st;
    // lstat shows whether each level is a real folder and not a link, and the level must belong to
    // root and be closed to writing by others.
    for (std::string level : {tmp + "/folders.0", tmp + "/folders.0/Cleanup At Startup"}) {
      ASSERT_EQ(::lstat(level.c_str(), &st), 0) << level;
      EXPECT_TRUE(S_ISDIR(st.st_mode) && st.st_uid == 0 && !(st.st_mode & S_IWOTH)) << level;
    }
    ASSERT_TRUE(command.Rollback());
    EXPECT_EQ(testsupport::ReadFile(work + "/private.txt"), "root only");
    // What was planted is kept, moved aside.
    bool kept = false;
    for (auto const& entry :
         std::filesystem::directory_iterator(FileSystemPath(planted).Parent().AsUTF8String()))
      if (entry.path().filename().string().find(".moved-aside.") != std::string::npos) kept = true;
    EXPECT_TRUE(kept);
  }
}

// A payload's path through a link that another account made in a folder open
// to others is refused with a line naming it; the payload's own links, and
// links in folders only root can write, are followed as before.
TEST(QIMFileCommands, APathThroughAPlantedLinkInAnOpenFolderIsRefused) {
  struct Case {
    char const* name;
    mode_t parentMode;
    uid_t linkOwner;
    bool refused;
  } const cases[] = {
      {"another account's link in a world-writable folder", 01777, 65534, true},
      {"another account's link in a folder only root writes", 0755, 65534, false},
      {"root's own link in a world-writable folder", 01777, 0, false},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    std::string const open = Root() + "/Open";
    std::string const target = Root() + "/Library/Target";
    // The cases share one root. Removing the open folder deletes the link inside it without
    // following it, so the target is cleared on its own.
    std::filesystem::remove_all(open);
    std::filesystem::remove_all(target);
    MakeFolder(open, c.parentMode);
    MakeFolder(target, 0755);
    MakeFile(target + "/ReadMe.txt", "root's own", 0644);
    std::string const link = open + "/Product";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
    MakeFile(Root() + "/source.txt", "payload's", 0644);

    QIMScriptFixture script;
    // The && means that the copy is tried only if the folder was created, so a refusal of the
    // first command must leave neither Sub nor Copied.txt in the target.
    std::string const run = "QIMCreateDirectory(" + Quoted(link + "/Sub") +
                            ", 493) && QIMCopyFile(" + Quoted(Root() + "/source.txt") + ", " +
                            Quoted(link + "/Copied.txt") + ")";
    std::string answer = script.Eval(run);
    EXPECT_EQ(answer, c.refused ? "false" : "true");
    if (c.refused) {
      EXPECT_EQ(testsupport::ReadFile(target + "/ReadMe.txt"), "root's own");
      EXPECT_FALSE(std::filesystem::exists(target + "/Sub"));
      EXPECT_FALSE(std::filesystem::exists(target + "/Copied.txt"));
      bool named = false;
      for (auto const& line : script.log.lines)
        if (line.level == LogAppender::kLogError && line.text.find(link) != std::string::npos)
          named = true;
      EXPECT_TRUE(named);
    } else {
      EXPECT_EQ(testsupport::ReadFile(target + "/Copied.txt"), "payload's");
    }
  }
}
