/*
 * Exercises the logger, its begin/end blocks and headers, and the factory that hands loggers out,
 * by writing real files in a temporary folder and reading them back. ParseLog splits a file into
 * header and text lines, and Records then pairs each text with the header in force while checking
 * that headers are neither repeated nor left without a text. While a logger lives its plain file
 * is read directly; once it is destroyed, the text is read from the ".gz" through Gunzip. The
 * order of destruction therefore matters in most tests, and inner scopes are used to end a logger
 * at a chosen point.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/LogBlocks.h"
#include "foundation/LogFactory.h"
#include "foundation/Logger.h"
#include "support/TestSystemRoot.h"

namespace {

using testsupport::ReadFile;
using testsupport::RunShell;
using testsupport::TempDir;
using Level = LogAppender::LogLevel;

// Uses lstat, so a dangling symbolic link still counts as existing. A failure for another reason,
// such as a missing parent, reads as "not there".
bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Unpacks through the gzip tool, which writes the texts of all members one after another, so an
// archive that was appended to comes back as one text. The paths stand in single quotes and must
// not contain one. Each call overwrites the same output file. The failure text differs from an
// empty string, so a broken archive can't pass for an empty log.
std::string Gunzip(const std::string& gzPath, const TempDir& dir) {
  const std::string out = dir.Path() + "/gunzipped.txt";
  if (RunShell("gzip -dc '" + gzPath + "' > '" + out + "'") != 0) return "<gzip failed>";
  return ReadFile(out);
}

// One line of a log file: a header line or a text line.
struct Line {
  bool header = false;
  std::string text;  // the whole line
  // Stays -1 for a text line, which no header in these tests uses as its index.
  int index = -1;    // header fields
  std::string time;
  std::string level;
};

// Classifies a line as a header only if the whole line matches the pattern. The level is captured
// at its padded width, so callers compare with " INFO" or " WARN", leading blank included. An
// empty text gives no lines, and the newline that ends the file adds no extra one.
std::vector<Line> ParseLog(const std::string& contents) {
  static const std::regex headerPattern(
      R"(^\[([ 0-9]{8})\] ([A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}) (FATAL|ERROR| WARN| INFO|DEBUG|\*\*\* ERROR in Logger logic \*\*\* : )$)");
  std::vector<Line> lines;
  std::istringstream in(contents);
  std::string text;
  while (std::getline(in, text)) {
    Line line;
    line.text = text;
    std::smatch m;
    if (std::regex_match(text, m, headerPattern)) {
      line.header = true;
      // stoi skips the leading blanks, so "[       2]" gives 2.
      line.index = std::stoi(m[1].str());
      line.time = m[2].str();
      line.level = m[3].str();
    }
    lines.push_back(line);
  }
  return lines;
}

// Text records with the header they were written under.
struct Record {
  std::string text;
  Line header;
  // True only for the first text after a header. For header, "a", "b" it is true for "a" and false
  // for "b".
  bool headerBefore = false;
};

// Carries the latest header forward to the texts below it. The checks are EXPECTs, so a malformed
// log is reported and the walk still goes on to return what it found; some tests call this for the
// checks alone.
std::vector<Record> Records(const std::vector<Line>& lines) {
  std::vector<Record> records;
  Line current;
  // Set between a header and its first text. Still being set at the next header, or at the end,
  // means a header was written for nothing.
  bool fresh = false;
  std::string previousHeader;
  for (const auto& line : lines) {
    if (line.header) {
      // A header only appears when something in it changed.
      EXPECT_NE(line.text, previousHeader) << "repeated header line";
      EXPECT_FALSE(fresh) << "header line without a record: " << line.text;
      previousHeader = line.text;
      current = line;
      fresh = true;
      continue;
    }
    EXPECT_TRUE(current.header) << "record before any header: " << line.text;
    records.push_back({line.text, current, fresh});
    fresh = false;
  }
  EXPECT_FALSE(fresh) << "log ends with a header line";
  return records;
}

// Formats a second in local time the way the header shows it. asctime_r ends its text with a
// newline, which has to go before the comparison.
std::string AsctimeOf(std::time_t t) {
  std::tm tm{};
  char buffer[64];
  localtime_r(&t, &tm);
  std::string text = asctime_r(&tm, buffer);
  text.pop_back();
  return text;
}

std::string Begin(const std::string& name) {
  return "-------------------- BEGIN - " + name + " - BEGIN --------------------";
}
// The extra blanks around END make it as wide as BEGIN, so both lines of a block have the same
// length.
std::string End(const std::string& name) {
  return "--------------------  END  - " + name + " -  END  --------------------";
}
const std::string kStars =
    "*=*=*=*=*=*=*=*=*=*=*=*=*=*=*=*=*=*=*=*=*=*=*=*=*=*=*=*=*=*=*=*=*=*=*=*=*=*=*=*=*=*=*";

// Lets threads take their turns in a fixed order while all of them stay alive.
class Turns {
 public:
  // Waits for the counter to reach at least `turn`, so a thread that arrives late passes straight
  // through instead of missing its wakeup.
  void Wait(int turn) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return turn_ >= turn; });
  }
  void Next() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++turn_;
    }
    // Wakes everyone, because the waiters may be waiting for different turns and two of them can
    // wait for the same one.
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int turn_ = 0;
};

// The turns run as follows: 1 lets the first worker log, 2 the second, 3 the main thread again,
// and 4 lets both workers finish. This makes the order of records fixed, so the whole file can be
// compared with one table, and thread indexes follow from who logs first: main 0, then 1, then 2.
TEST(LoggerTest, ThreeThreadsGetHeadersBlocksAndEveryRecordFlushedAtOnce) {
  TempDir dir;
  const std::string path = dir.Path() + "/session.log";
  const std::time_t start = std::time(nullptr);
  std::mutex fileMutex;
  auto logger = std::make_unique<Logger>(fileMutex, path);
  // SetLevel returns the level it replaces, which also shows that a new logger starts at info.
  // Debug is needed for the "main one" and "main two" records below.
  EXPECT_EQ(logger->SetLevel(LogAppender::kLogDebug), LogAppender::kLogInfo);

  // Every record must be in the file as soon as AppendToLog returns.
  auto expectFlushed = [&](const std::string& text) {
    // Reads the file anew and compares only its tail. The size test comes first because the
    // subtraction would wrap around on a shorter file. It is also called from the workers, which
    // works because the turns keep other threads from writing meanwhile.
    std::string contents = ReadFile(path);
    EXPECT_TRUE(
        contents.size() >= text.size() + 1 &&
        contents.compare(contents.size() - text.size() - 1, std::string::npos, text + "\n") == 0)
        << "not flushed: " << text;
  };
  auto log = [&](Level level, const std::string& text) {
    logger->AppendToLog(level, text);
    expectFlushed(text);
  };

  // Held by pointer so that its END line can be written at a chosen moment, after the workers have
  // logged, rather than at the end of a scope.
  std::unique_ptr<InfoLogBlock> session;
  {
    InfoLogHeader header(logger.get(), "Installer session");
    // Checked while the header object is still alive: its closing row of stars is written on
    // construction, not on destruction.
    expectFlushed(kStars);
  }
  session = std::make_unique<InfoLogBlock>(logger.get(), "Session");
  expectFlushed(Begin("Session"));
  log(LogAppender::kLogDebug, "main one");
  log(LogAppender::kLogDebug, "main two");
  // The workers stay alive until the end: a finished thread's id may be reused
  // by the next one, which would then share its index.
  Turns turns;
  // Moves the counter to 1 before the first worker exists; its Wait(1) then returns at once.
  turns.Next();
  std::thread first([&] {
    turns.Wait(1);
    log(LogAppender::kLogInfo, "first worker");
    {
      ErrorLogBlock errors(logger.get(), "Worker errors");
      expectFlushed(Begin("Worker errors"));
      logger->AppendToLog(LogAppender::kLogError, "worker failure\nsecond line of it");
      // A line break inside a text is followed by four blanks in the file, so the continuation
      // can't be taken for a new header.
      expectFlushed("worker failure\n    second line of it");
    }
    turns.Next();
    turns.Wait(4);
  });
  std::thread second([&] {
    turns.Wait(2);
    log(LogAppender::kLogWarning, "second worker");
    turns.Next();
    turns.Wait(4);
  });
  turns.Wait(3);
  log(LogAppender::kLogFatal, "main again");
  session.reset();
  expectFlushed(End("Session"));
  // Turn 4 releases both workers; without it the joins below would never return.
  turns.Next();
  first.join();
  second.join();
  const std::time_t finish = std::time(nullptr);

  // Taken before the logger is closed, since closing removes the plain file. It is compared with
  // the unpacked archive at the end.
  const std::string contents = ReadFile(path);
  std::set<std::string> validTimes;
  // Any second between the first and last reading of the clock is acceptable, as the test can't
  // know in which one a record was written.
  for (std::time_t t = start; t <= finish; ++t) validTimes.insert(AsctimeOf(t));

  struct Expected {
    std::string text;
    int index;
    const char* level;
  } expected[] = {
      {kStars, 0, " INFO"},
      {"Installer session", 0, " INFO"},
      {kStars, 0, " INFO"},
      {Begin("Session"), 0, " INFO"},
      {"main one", 0, "DEBUG"},
      {"main two", 0, "DEBUG"},
      {"first worker", 1, " INFO"},
      {Begin("Worker errors"), 1, "ERROR"},
      {"worker failure", 1, "ERROR"},
      {"    second line of it", 1, "ERROR"},
      {End("Worker errors"), 1, "ERROR"},
      {"second worker", 2, " WARN"},
      {"main again", 0, "FATAL"},
      {End("Session"), 0, " INFO"},
  };
  auto records = Records(ParseLog(contents));
  ASSERT_EQ(records.size(), std::size(expected)) << contents;
  for (size_t i = 0; i < records.size(); ++i) {
    const auto& r = records[i];
    const auto& e = expected[i];
    EXPECT_EQ(r.text, e.text) << i;
    EXPECT_EQ(r.header.index, e.index) << e.text;
    EXPECT_EQ(r.header.level, e.level) << e.text;
    EXPECT_TRUE(validTimes.count(r.header.time)) << r.header.time;
    // Right-aligned in eight characters: seven blanks before a one-digit index.
    EXPECT_EQ(r.header.text.substr(0, 10), "[       " + std::to_string(e.index) + "]") << e.text;
    // A change of thread or level always brings a header line.
    if (i == 0 || expected[i - 1].index != e.index ||
        std::string(expected[i - 1].level) != e.level) {
      // Only one direction is checked. A header may also appear where thread and level stay the
      // same, because the clock moved on to the next second.
      EXPECT_TRUE(r.headerBefore) << e.text;
    }
  }
  // A text with a newline spans lines under one header.
  EXPECT_FALSE(records[9].headerBefore);

  // Closing compresses the whole text into "<path>.gz" and removes the plain file.
  logger.reset();
  EXPECT_FALSE(Exists(path));
  EXPECT_EQ(Gunzip(path + ".gz", dir), contents);
}

// Texts from scripts, pages and files reach the log: none may forge a record
// or put raw control bytes into the file.
TEST(LoggerTest, TextsCannotForgeRecordsOrMakeTheLogBinary) {
  struct Case {
    const char* name;
    // A std::string rather than a C string, so that a case can hold a zero byte; that case passes
    // its length of 9 explicitly.
    std::string text;
    // What must follow the header line in the file, without the final newline.
    std::string written;
  } cases[] = {
      {"forged record after a line break",
       "first\n[       0] Sun Dec 27 02:00:00 2026 FATAL\nforged",
       "first\n    [       0] Sun Dec 27 02:00:00 2026 FATAL\n    forged"},
      {"text that starts like a header", "[       3] Sun Dec 27 02:00:00 2026 FATAL",
       "    [       3] Sun Dec 27 02:00:00 2026 FATAL"},
      {"CR LF is one break, a lone CR is escaped", "a\r\nb\rc", "a\n    b\\x0Dc"},
      {"NUL, escape, DEL and other controls", std::string("k\0v\x1B[2J\x7F\x01", 9),
       "k\\x00v\\x1B[2J\\x7F\\x01"},
      {"tab and UTF-8 kept", "a\tb \xC3\xA9", "a\tb \xC3\xA9"},
      {"bracketed text that is no header", "[Payload] done", "[Payload] done"},
  };
  TempDir dir;
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = dir.Path() + "/text" + std::to_string(n++) + ".log";
    // A mutex can't be copied, so the logger can only refer to this one. Declared first, it is
    // destroyed last and is still there while the logger closes.
    std::mutex fileMutex;
    Logger logger(fileMutex, path);
    logger.AppendToLog(LogAppender::kLogError, c.text);
    const std::string contents = ReadFile(path);
    const auto firstBreak = contents.find('\n');
    ASSERT_NE(firstBreak, std::string::npos) << c.name;
    // Compares the raw bytes after the header instead of parsed lines, so a stray control byte or
    // a missing newline shows up.
    EXPECT_EQ(contents.substr(firstBreak + 1), c.written + "\n") << c.name;
    // One header line, the record's own.
    int headers = 0;
    for (const auto& line : ParseLog(contents)) headers += line.header;
    // The forged header lines in the table are indented in the file, and the pattern demands "["
    // in the first column, so they count as text.
    EXPECT_EQ(headers, 1) << c.name << "\n" << contents;
  }
}

TEST(LoggerTest, SameThreadSecondAndLevelShareOneHeader) {
  TempDir dir;
  const std::string path = dir.Path() + "/same.log";
  std::mutex fileMutex;
  Logger logger(fileMutex, path);
  // Two records can straddle a second boundary; a retry then lands in one second.
  bool shared = false;
  for (int attempt = 0; attempt < 5 && !shared; ++attempt) {
    size_t before = ParseLog(ReadFile(path)).size();
    logger.AppendToLog(LogAppender::kLogInfo, "one");
    logger.AppendToLog(LogAppender::kLogInfo, "two");
    auto lines = ParseLog(ReadFile(path));
    ASSERT_GE(lines.size(), before + 2);
    // True when the last two lines are both texts, meaning "two" followed "one" with no header
    // between them. If the second changed in between, the line before "two" is a header and
    // another attempt is made.
    shared = !lines.back().header && lines[lines.size() - 1].text == "two" &&
             !lines[lines.size() - 2].header;
  }
  EXPECT_TRUE(shared);
  Records(ParseLog(ReadFile(path)));  // no header repeats itself anywhere
}

TEST(LoggerTest, LevelsFilterAndNameRecords) {
  struct Case {
    const char* name;
    // Levels are plain integers here so that values outside the named ones can be cast and tried.
    // The table shows two separate rules: a record is written if its number is not above the
    // logger's, and a number outside 1 to 5 is labelled as a logic error. So -2 passes a logger at
    // -1 and gets the error label, while 6 is dropped by a logger at 5.
    int loggerLevel;
    int recordLevel;
    const char* writtenAs;  // null: dropped
  } cases[] = {
      {"warning to info logger", 4, 3, " WARN"},
      {"info to info logger", 4, 4, " INFO"},
      {"debug to info logger", 4, 5, nullptr},
      {"fatal to debug logger", 5, 1, "FATAL"},
      {"error to debug logger", 5, 2, "ERROR"},
      {"debug to debug logger", 5, 5, "DEBUG"},
      {"fatal to logger that is off", 0, 1, nullptr},
      {"level zero to active logger", 4, 0, "*** ERROR in Logger logic *** : "},
      {"negative level to active logger", 1, -1, "*** ERROR in Logger logic *** : "},
      {"level six to level six logger", 6, 6, "*** ERROR in Logger logic *** : "},
      {"level six to debug logger", 5, 6, nullptr},
      {"anything to negative logger", -1, -2, "*** ERROR in Logger logic *** : "},
  };
  TempDir dir;
  int n = 0;
  for (const auto& c : cases) {
    // A file for each case means that a written record always comes with a header of its own,
    // which the count of two lines below relies on.
    const std::string path = dir.Path() + "/level" + std::to_string(n++) + ".log";
    std::mutex fileMutex;
    Logger logger(fileMutex, path);
    logger.SetLevel(static_cast<Level>(c.loggerLevel));
    EXPECT_EQ(logger.GetLevel(), c.loggerLevel) << c.name;
    logger.AppendToLog(static_cast<Level>(c.recordLevel), c.name);
    auto lines = ParseLog(ReadFile(path));
    if (c.writtenAs == nullptr) {
      EXPECT_TRUE(lines.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(lines.size(), 2u) << c.name;
    EXPECT_EQ(lines[0].level, c.writtenAs) << c.name;
    EXPECT_EQ(lines[1].text, c.name);
  }
}

// Each record carries its thread number, a running number and 40 copies of a letter that belongs
// to the thread. A record mixed with another, lost, doubled or out of order within its thread
// fails one of the checks below.
TEST(LoggerTest, ConcurrentWritersNeverTearRecords) {
  TempDir dir;
  const std::string path = dir.Path() + "/busy.log";
  std::mutex fileMutex;
  Logger logger(fileMutex, path);
  constexpr int kThreads = 3;
  constexpr int kRecords = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&logger, t] {
      for (int i = 0; i < kRecords; ++i) {
        logger.AppendToLog(LogAppender::kLogInfo, "thread " + std::to_string(t) + " record " +
                                                      std::to_string(i) + " " +
                                                      std::string(40, 'a' + t));
      }
    });
  }
  for (auto& thread : threads) thread.join();

  // The next record number expected from each thread. Threads may interleave freely, but each
  // one's own records must appear in the order it wrote them.
  std::vector<int> next(kThreads, 0);
  std::vector<int> indexOf(kThreads, -1);
  for (const auto& line : ParseLog(ReadFile(path))) {
    if (line.header) continue;
    std::smatch m;
    static const std::regex recordPattern(R"(^thread ([0-9]) record ([0-9]+) ([a-c]{40})$)");
    ASSERT_TRUE(std::regex_match(line.text, m, recordPattern)) << line.text;
    int t = std::stoi(m[1].str());
    EXPECT_EQ(std::stoi(m[2].str()), next[t]++);
    EXPECT_EQ(m[3].str(), std::string(40, 'a' + t));
  }
  for (auto& records : Records(ParseLog(ReadFile(path)))) {
    // "thread " is seven characters long, so position 7 holds the thread digit. The pattern check
    // above has already made sure of that form.
    int t = records.text[7] - '0';
    if (indexOf[t] < 0) indexOf[t] = records.header.index;
    EXPECT_EQ(records.header.index, indexOf[t]) << "thread " << t << " changed index";
  }
  // The order check alone would miss records lost at the end; this requires all 300 from each
  // thread.
  EXPECT_EQ(next, std::vector<int>(kThreads, kRecords));
  // Which thread gets which index depends on timing, so only the set of indexes is compared. The
  // main thread logs nothing here and takes none.
  EXPECT_EQ(std::set<int>(indexOf.begin(), indexOf.end()), (std::set<int>{0, 1, 2}));
}

TEST(LoggerTest, ACopyStartsWithItsOwnHeaderAndAssignmentTakesFileAndLevel) {
  TempDir dir;
  std::mutex firstMutex, secondMutex;
  Logger first(firstMutex, dir.Path() + "/first.log");
  first.SetLevel(LogAppender::kLogDebug);
  first.AppendToLog(LogAppender::kLogDebug, "from first");
  Logger copy(first);
  EXPECT_EQ(copy.GetLevel(), LogAppender::kLogDebug);
  copy.AppendToLog(LogAppender::kLogDebug, "from copy");
  auto lines = ParseLog(ReadFile(dir.Path() + "/first.log"));
  // Header and text from the original, then header and text from the copy, even if thread, second
  // and level are the same.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(lines[2].header) << "a copy has no last header of its own yet";

  Logger second(secondMutex, dir.Path() + "/second.log");
  second = first;
  EXPECT_EQ(second.GetLevel(), LogAppender::kLogDebug);
  second.AppendToLog(LogAppender::kLogDebug, "from assigned");
  // The assigned logger writes to the first logger's file. Its own former path was never opened,
  // because a file is made only on the first write.
  EXPECT_FALSE(Exists(dir.Path() + "/second.log"));
  EXPECT_EQ(ParseLog(ReadFile(dir.Path() + "/first.log")).back().text, "from assigned");
}

TEST(LoggerTest, ChangingThePathLeavesTheOldFilePlainAndCompressesTheNew) {
  TempDir dir;
  const std::string oldPath = dir.Path() + "/old.log";
  const std::string newPath = dir.Path() + "/new.log";
  {
    std::mutex fileMutex;
    Logger logger(fileMutex, oldPath);
    logger.AppendToLog(LogAppender::kLogInfo, "old text");
    // Setting the path already in use changes nothing and returns false; the next record goes on
    // in the same file.
    EXPECT_FALSE(logger.SetLogfilePath(oldPath));
    logger.AppendToLog(LogAppender::kLogInfo, "still old");
    EXPECT_TRUE(logger.SetLogfilePath(newPath));
    EXPECT_FALSE(Exists(newPath)) << "opened only on the next write";
    logger.AppendToLog(LogAppender::kLogInfo, "new text");
  }
  auto old = ParseLog(ReadFile(oldPath));
  ASSERT_EQ(old.size(), 3u);
  EXPECT_EQ(old[2].text, "still old");
  // Only the path held at destruction is compressed. The file left behind keeps its plain text.
  EXPECT_FALSE(Exists(oldPath + ".gz"));
  EXPECT_FALSE(Exists(newPath));
  auto fresh = ParseLog(Gunzip(newPath + ".gz", dir));
  // The new file begins with a header of its own, even when the record before it, in the old file,
  // had the same thread, second and level.
  ASSERT_EQ(fresh.size(), 2u);
  EXPECT_EQ(fresh[1].text, "new text");
}

// Closing adds a gzip member to an archive that is already there instead of replacing it. The
// unpacked text is thus the join of what both writers wrote, and the third logger, which writes
// nothing, adds an empty member that leaves the text as it was.
TEST(LoggerTest, LaterWritersAddMembersAndAnUnwrittenLogAddsAnEmptyOne) {
  TempDir dir;
  const std::string path = dir.Path() + "/append.log";
  std::string texts;
  for (const char* text : {"first process", "second process"}) {
    std::mutex fileMutex;
    Logger logger(fileMutex, path);
    logger.AppendToLog(LogAppender::kLogInfo, text);
    // Must be read inside the loop, while this logger is alive; its destructor removes the plain
    // file at the end of each round.
    texts += ReadFile(path);
  }
  {
    std::mutex fileMutex;
    Logger neverWritten(fileMutex, path);
  }
  EXPECT_FALSE(Exists(path));
  EXPECT_EQ(Gunzip(path + ".gz", dir), texts);

  const std::string unwritten = dir.Path() + "/unwritten.log";
  {
    std::mutex fileMutex;
    Logger logger(fileMutex, unwritten);
  }
  EXPECT_TRUE(Exists(unwritten + ".gz"));
  // An empty result means a valid archive with no text, since a failed gzip would give the failure
  // text instead.
  EXPECT_EQ(Gunzip(unwritten + ".gz", dir), "");
}

TEST(LoggerTest, MakesOnlyTheImmediateParentFolderWithExactMode) {
  TempDir dir;
  // With this mask a plain mkdir with 0755 would yield 0700. The mask applies to the whole
  // process, so it is put back once the logger is closed.
  const mode_t previousMask = ::umask(077);  // the exact mode must not depend on the mask
  {
    std::mutex fileMutex;
    Logger logger(fileMutex, dir.Path() + "/Logs/session.log");
    EXPECT_FALSE(Exists(dir.Path() + "/Logs")) << "nothing is made before the first write";
    logger.AppendToLog(LogAppender::kLogInfo, "made");
    EXPECT_EQ(ParseLog(ReadFile(dir.Path() + "/Logs/session.log")).back().text, "made");
  }
  ::umask(previousMask);
  struct stat st;
  ASSERT_EQ(::stat((dir.Path() + "/Logs").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The mask 07777 takes in the set-id and sticky bits too, so an extra bit there also fails.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_TRUE(Exists(dir.Path() + "/Logs/session.log.gz"));
}

TEST(LoggerTest, UnwritablePathsDropRecordsAndNeverThrow) {
  TempDir dir;
  testsupport::WriteFile(dir.Path() + "/file", "not a folder");
  ASSERT_EQ(::mkdir((dir.Path() + "/folder").c_str(), 0755), 0);
  struct Case {
    const char* name;
    std::string path;
  } cases[] = {
      {"empty", ""},
      {"relative", "relative-name.log"},
      {"grandparent missing", dir.Path() + "/missing/deeper/x.log"},
      {"parent is a file", dir.Path() + "/file/x.log"},
      {"path is a folder", dir.Path() + "/folder"},
      {"component too long", dir.Path() + "/" + std::string(300, 'c') + ".log"},
      {"path too long", dir.Path() + "/" + std::string(200, 'p') + "/" + std::string(200, 'p') +
                            "/" + std::string(200, 'p') + "/" + std::string(200, 'p') + "/" +
                            std::string(200, 'p') + "/x.log"},
      {"embedded zero byte", dir.Path() + std::string("/zero\0byte.log", 14)},
  };
  for (const auto& c : cases) {
    // Covers the whole life of the logger, including the END line of the block and the closing of
    // a file that could not be opened, as both run at the end of this statement's scope.
    EXPECT_NO_THROW({
      std::mutex fileMutex;
      Logger logger(fileMutex, c.path);
      logger.SetLevel(LogAppender::kLogDebug);
      logger.AppendToLog(LogAppender::kLogInfo, "dropped");
      logger.AppendToLog(LogAppender::kLogDebug, "dropped again");
      InfoLogBlock block(&logger, "block");
    }) << c.name;
  }
  EXPECT_EQ(ReadFile(dir.Path() + "/file"), "not a folder");
  // Only the direct parent may be created, so a path with two missing folders must leave nothing
  // behind.
  EXPECT_FALSE(Exists(dir.Path() + "/missing"));
  // System calls stop at the zero byte and would see a path ending in "/zero". Such a path must
  // not create that shortened name.
  EXPECT_FALSE(Exists(dir.Path() + "/zero"));
  struct stat st;
  EXPECT_TRUE(::stat((dir.Path() + "/folder").c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

// The working folder belongs to whoever started the installer: a logger that
// still has its name as its path must not pack up and delete a file there.
TEST(LoggerTest, ALoggerWithoutARealPathLeavesTheWorkingFolderAlone) {
  TempDir dir;
  char previous[4096];
  // The working folder is shared by the whole process. It is saved here and restored before the
  // temporary folder is removed, so later tests are not left in a deleted one.
  ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
  testsupport::WriteFile(dir.Path() + "/SessionLog", "somebody else's file");
  {
    std::mutex fileMutex;
    Logger logger(fileMutex, "SessionLog");
    logger.AppendToLog(LogAppender::kLogInfo, "dropped");
  }
  ASSERT_EQ(::chdir(previous), 0);
  // Shows two things at once: the record was not appended to the file, and closing did not take it
  // away.
  EXPECT_EQ(ReadFile(dir.Path() + "/SessionLog"), "somebody else's file");
  EXPECT_FALSE(Exists(dir.Path() + "/SessionLog.gz"));
}

TEST(LoggerTest, NullLoggersAndEmptyHeadersWriteNothing) {
  TempDir dir;
  const std::string path = dir.Path() + "/quiet.log";
  std::mutex fileMutex;
  Logger logger(fileMutex, path);
  {
    InfoLogBlock info(nullptr, "x");
    ErrorLogBlock error(nullptr, "y");
    InfoLogHeader header(nullptr, "z");
    // An empty title suppresses the rows of stars as well, not just the title line.
    InfoLogHeader empty(&logger, "");
    // The cast gives the null pointer the C string type. A null text is dropped without even a
    // header.
    logger.AppendToLog(LogAppender::kLogInfo, static_cast<const char*>(nullptr));
  }
  // The file would be created by the first write, so its absence proves that nothing above wrote,
  // destructors included.
  EXPECT_FALSE(Exists(path));
  logger.AppendToLog(LogAppender::kLogInfo, "c string");
  EXPECT_EQ(ParseLog(ReadFile(path)).back().text, "c string");
}

TEST(LoggerTest, SharedBlockEndsWhenTheLastHolderLetsGo) {
  TempDir dir;
  const std::string path = dir.Path() + "/shared.log";
  std::mutex fileMutex;
  Logger logger(fileMutex, path);
  auto block = std::make_shared<ErrorLogBlock>(&logger, "Shared");
  auto other = block;
  block.reset();
  // One holder is left, so the last line is still the BEGIN line.
  EXPECT_EQ(ParseLog(ReadFile(path)).back().text, Begin("Shared"));
  other.reset();
  EXPECT_EQ(ParseLog(ReadFile(path)).back().text, End("Shared"));
  EXPECT_EQ(BaseLogBlock::kMarker, std::string(20, '-'));
  EXPECT_EQ(BaseLogHeader::kSectionMarker, kStars);
  // 42 pairs of "*=" and a final star make 2 * 42 + 1 = 85.
  EXPECT_EQ(kStars.size(), 85u);
}

TEST(LogFactoryTest, HandsOutOneLoggerPerName) {
  LogFactory* factory = LogFactory::Instance();
  EXPECT_EQ(factory, LogFactory::Instance());
  EXPECT_EQ(factory->GetLogger(""), nullptr);
  Logger* a = factory->GetLogger("FactoryTestA");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(factory->GetLogger("FactoryTestA"), a);
  // Names are told apart by case.
  EXPECT_NE(factory->GetLogger("factorytesta"), a);
  EXPECT_EQ(a->GetLevel(), LogAppender::kLogInfo);

  // Each thread fills its own element, so the vector needs no lock; the joins make the results
  // visible here.
  std::vector<Logger*> seen(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&seen, i] { seen[i] = LogFactory::Instance()->GetLogger("Raced"); });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(std::set<Logger*>(seen.begin(), seen.end()).size(), 1u);
  // Eight null pointers would also form a set of one, so this check is needed beside the size.
  EXPECT_NE(seen[0], nullptr);
}

// Run by the test below in a child process of this program: it logs through
// the factory and returns, so the factory is destroyed by the process's exit.
TEST(LogFactoryTest, ExitChild) {
  const char* folder = std::getenv("VELTO_LOG_EXIT_FOLDER");
  // In a normal run the variable is not set and the test skips itself, leaving the factory without
  // these two loggers.
  if (folder == nullptr) GTEST_SKIP() << "only run as the child of ProcessExitCompressesEveryLog";
  for (const char* name : {"ExitFirst", "ExitSecond"}) {
    Logger* logger = LogFactory::Instance()->GetLogger(name);
    ASSERT_NE(logger, nullptr);
    // At the default info level the debug record below would be dropped, and the parent counts on
    // three records.
    logger->SetLevel(LogAppender::kLogDebug);
    logger->SetLogfilePath(std::string(folder) + "/" + name + ".log");
    // Ends with each loop round, so the END line is written well before the exit closes the
    // logger.
    InfoLogBlock block(logger, name);
    logger->AppendToLog(LogAppender::kLogDebug, "written before exit");
  }
}

TEST(LogFactoryTest, ProcessExitCompressesEveryLog) {
  TempDir dir;
  char self[4096];
  // readlink adds no terminator, so one byte is kept back for the zero written below.
  ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(length, 0);
  self[length] = '\0';
  // The filter makes the child run just the one test. A failed check there gives a nonzero exit
  // status, and the child's output is then shown as the message.
  ASSERT_EQ(
      RunShell("VELTO_LOG_EXIT_FOLDER='" + dir.Path() + "' '" + self +
               "' --gtest_filter=LogFactoryTest.ExitChild > '" + dir.Path() + "/child.out' 2>&1"),
      0)
      << ReadFile(dir.Path() + "/child.out");
  for (const char* name : {"ExitFirst", "ExitSecond"}) {
    const std::string path = dir.Path() + "/" + name + ".log";
    // The child has exited by now, so its loggers must have been closed: no plain file, only the
    // archive.
    EXPECT_FALSE(Exists(path)) << path;
    auto records = Records(ParseLog(Gunzip(path + ".gz", dir)));
    ASSERT_EQ(records.size(), 3u) << path;
    EXPECT_EQ(records[0].text, Begin(name));
    EXPECT_EQ(records[1].text, "written before exit");
    EXPECT_EQ(records[1].header.level, "DEBUG");
    EXPECT_EQ(records[2].text, End(name));
  }
}

}  // namespace
