/*
 * Plants links, FIFOs, foreign files and loosely protected folders where root's files are to go,
 * then checks that SafeFile and Logger neither write through them nor delete them. A planted file
 * or own folder is moved aside under a new name, a fresh one takes its place, and the report
 * carries a warning. The tests need root, since they give entries away with chown and expect new
 * ones to belong to user 0.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include "foundation/Logger.h"
#include "foundation/SafeFile.h"
#include "support/TestSystemRoot.h"

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

constexpr uid_t kNobody = 65534;

// `target` is the file that a link or second name leads to; the other plants ignore it. An ASSERT
// inside a plant leaves just the lambda, not the test that called it.
struct Planted {
  char const* name;
  std::function<void(std::string const& path, std::string const& target)> plant;
};

// What another account can leave where a file of root's goes.
std::vector<Planted> const kFilePlants = {
    {"link",
     [](auto& path, auto& target) { ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0); }},
    {"FIFO", [](auto& path, auto&) { ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0); }},
    {"second name",
     [](auto& path, auto& target) { ASSERT_EQ(::link(target.c_str(), path.c_str()), 0); }},
    {"foreign file",
     [](auto& path, auto&) {
       WriteFile(path, "theirs");
       ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
     }},
};

// The file that must come through unchanged: if a write went through a planted link or second
// name, its content would no longer be "secret".
std::string Secret(TempDir const& dir) {
  std::string const secret = dir.Path() + "/secret";
  WriteFile(secret, "secret");
  ::chmod(secret.c_str(), 0600);
  return secret;
}

platform::UniqueFd OpenDir(std::string const& path) {
  return platform::UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY));
}

}  // namespace

TEST(SafeFileTest, AppendMovesAPlantedEntryAsideAndReadingRefusesIt) {
  for (auto const& p : kFilePlants) {
    SCOPED_TRACE(p.name);
    TempDir dir;
    std::string const secret = Secret(dir);
    std::string const path = dir.Path() + "/file.log";
    p.plant(path, secret);
    struct stat planted;
    // lstat describes the entry itself, not what a link points to. Its inode number identifies it
    // again after it has been moved.
    ASSERT_EQ(::lstat(path.c_str(), &planted), 0);
    platform::UniqueFd folder = OpenDir(dir.Path());

    // Reading is tried first because OpenForAppend replaces the planted entry with a good file,
    // which reading would have no reason to refuse.
    SafeFile::Report reading;
    EXPECT_FALSE(SafeFile::OpenForReading(folder.Get(), "file.log", reading));
    EXPECT_NE(reading.error.find("file.log"), std::string::npos) << reading.error;

    SafeFile::Report report;
    platform::UniqueFd fd = SafeFile::OpenForAppend(folder.Get(), "file.log", 0644, report);
    ASSERT_TRUE(fd) << report.error;
    ASSERT_EQ(::write(fd.Get(), "mine", 4), 4);
    EXPECT_EQ(ReadFile(secret), "secret");
    struct stat st;
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    // Each plant would fail one part of this: the link and the FIFO are not regular files, the
    // second name has a link count of 2, and the foreign file has another owner.
    EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == 0);
    EXPECT_NE(st.st_ino, planted.st_ino);
    EXPECT_EQ(ReadFile(path), "mine");
    ASSERT_EQ(report.warnings.size(), 1u);
    // The planted entry is kept beside it, never deleted.
    std::size_t kept = 0;
    // The inode proves that it is the same entry, and rfind at position 0 tests that its name
    // starts with the given prefix.
    for (auto const& entry : fs::directory_iterator(dir.Path()))
      if (::lstat(entry.path().c_str(), &st) == 0 && st.st_ino == planted.st_ino &&
          entry.path().filename().string().rfind("file.log.moved-aside.", 0) == 0)
        ++kept;
    EXPECT_EQ(kept, 1u);
  }

  // A folder in the file's place is refused and left alone.
  TempDir dir;
  fs::create_directory(dir.Path() + "/file.log");
  WriteFile(dir.Path() + "/file.log/inside", "x");
  platform::UniqueFd folder = OpenDir(dir.Path());
  SafeFile::Report report;
  EXPECT_FALSE(SafeFile::OpenForAppend(folder.Get(), "file.log", 0644, report));
  EXPECT_EQ(ReadFile(dir.Path() + "/file.log/inside"), "x");
}

TEST(SafeFileTest, OwnFoldersFoundPlantedAreMadeAnewAndSystemLevelsAreOnlyJudged) {
  struct Case {
    char const* name;
    std::function<void(std::string const& path, std::string const& elsewhere)> plant;
    bool systemLevelRefused;  // when the same entry is a level of the system's
    bool moved;               // as one of our own levels
  } const cases[] = {
      {"link", [](auto& path, auto& elsewhere) { fs::create_directory_symlink(elsewhere, path); },
       true, true},
      {"foreign folder",
       [](auto& path, auto&) {
         fs::create_directory(path);
         ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
       },
       true, true},
      {"folder open to all",
       [](auto& path, auto&) {
         // The mode is set by a separate chmod because the umask would take bits away from the one
         // given at creation.
         fs::create_directory(path);
         ::chmod(path.c_str(), 0777);
       },
       false, true},
      {"sticky folder open to all",
       [](auto& path, auto&) {
         // The sticky bit lets others add entries but not rename or remove those of another owner,
         // which sets this case apart from the one above.
         fs::create_directory(path);
         ::chmod(path.c_str(), 01777);
       },
       false, false},
      {"group-writable folder",
       [](auto& path, auto&) {
         fs::create_directory(path);
         ::chmod(path.c_str(), 0775);
       },
       false, false},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir, elsewhere;
    std::string const level = dir.Path() + "/level";
    c.plant(level, elsewhere.Path());

    SafeFile::Report asSystem;
    // The second argument says how many of the last levels are our own. With 1 that is "own"
    // alone, and "level" is judged as the system's; with 2, further down, both are ours. Where
    // this call succeeds it leaves "own" inside "level" for the second call to find.
    platform::UniqueFd system = SafeFile::OpenFolder(level + "/own", 1, 0700, asSystem);
    EXPECT_EQ(!system, c.systemLevelRefused) << asSystem.error;
    if (!system) {
      EXPECT_NE(asSystem.error.find(level), std::string::npos) << asSystem.error;
    }
    // `elsewhere` is where the planted link leads, so a folder made through the link would show up
    // here.
    EXPECT_TRUE(fs::is_empty(elsewhere.Path()));

    SafeFile::Report asOwn;
    platform::UniqueFd own = SafeFile::OpenFolder(level + "/own", 2, 0700, asOwn);
    ASSERT_TRUE(own) << asOwn.error;
    EXPECT_EQ(asOwn.warnings.size(), c.moved ? 1u : 0u);
    EXPECT_TRUE(fs::is_empty(elsewhere.Path()));
    struct stat st;
    ASSERT_EQ(::lstat(level.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode) && st.st_uid == 0);
    // A level that was accepted keeps the mode it was planted with, such as 0775, so just a newly
    // made one must have the requested 0700.
    if (c.moved) {
      EXPECT_EQ(st.st_mode & 07777, 0700u);
    }
    ASSERT_EQ(::lstat((level + "/own").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
  }
}

// The logger opens its file through the same checks and says in the log what
// it moved aside.
TEST(SafeFileTest, ALoggerNeverWritesThroughAPlantedLink) {
  TempDir dir;
  std::string const secret = Secret(dir);
  std::string const path = dir.Path() + "/session.log";
  ASSERT_EQ(::symlink(secret.c_str(), path.c_str()), 0);
  // Both names are planted because the logger writes the plain file while it lives and leaves a
  // ".gz" once it is gone.
  ASSERT_EQ(::symlink(secret.c_str(), (path + ".gz").c_str()), 0);
  {
    // Declared before the logger, which is given it, so that it is destroyed after the logger. The
    // text has to be read inside this block, as the plain file no longer exists afterwards.
    std::mutex mutex;
    Logger logger(mutex, path);
    logger.AppendToLog(LogAppender::kLogInfo, "a record");
    std::string const text = ReadFile(path);
    EXPECT_NE(text.find("a record"), std::string::npos);
    EXPECT_NE(text.find("WARN\nMoved " + path + " (a link) aside"), std::string::npos) << text;
  }
  EXPECT_EQ(ReadFile(secret), "secret");
  struct stat st;
  // stat would follow a link to the secret and also report a regular file; lstat shows that the
  // link itself was replaced.
  ASSERT_EQ(::lstat((path + ".gz").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_FALSE(fs::exists(path));
}
