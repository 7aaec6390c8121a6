/*
 * Checks property list files, Finder refreshing and alias making against evidence from outside the
 * tested calls: Python's plistlib, the refresh log and result codes. Sample() is the value both
 * property list directions compare with, and the two Python scripts spell it out again, so a
 * change to it has to be made in three places. The refresh tests depend on the thread that runs
 * them: a worker's refresh completes while the main thread serves its queue, whereas a call made
 * on the main thread needs no serving.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "foundation/FileSystemPath.h"
#include "foundation/MacUtils.h"
#include "foundation/RefreshInFinder.h"
#include "platform/FinderRefreshLog.h"
#include "platform/MainThreadQueue.h"
#include "platform/PropertyList.h"
#include "platform/SystemRoot.h"
#include "support/TestSystemRoot.h"

namespace {

using namespace std::chrono_literals;
using platform::PlistArray;
using platform::PlistData;
using platform::PlistDict;
using platform::PlistValue;

// The script file is overwritten on each call, so one folder serves many scripts. `args` goes into
// the shell command without quotes and must hold no blanks or shell characters.
int Python(const testsupport::TempDir& dir, const std::string& script, const std::string& args) {
  testsupport::WriteFile(dir.Path() + "/check.py", script);
  return testsupport::RunShell("python3 " + dir.Path() + "/check.py " + args);
}

// Covers each kind of value with its awkward cases: a negative number, text with non-ASCII letters
// and characters XML must escape, the bytes 0 and 255, and empty containers.
PlistValue Sample() {
  return PlistValue(PlistDict{
      {"Label", "com.velto.agent"},
      {"ProgramArguments", PlistArray{"/usr/bin/true", "--quiet", "Grüße & <tags>"}},
      {"Count", int64_t{-42}},
      {"Ratio", 2.5},
      {"Enabled", true},
      {"Disabled", false},
      {"Blob", PlistData{0, 1, 2, 255}},
      {"Nested", PlistDict{{"empty", PlistDict{}}, {"list", PlistArray{}}}},
  });
}

TEST(MacUtilsServicesTest, APropertyListWrittenHereIsReadEqualByPython) {
  testsupport::TempDir dir;
  const std::string file = dir.Path() + "/out.plist";
  ASSERT_TRUE(MacUtils::WritePropertyListFile(file, Sample()));
  // A failed assert ends Python with a non-zero status, which is what the comparison with 0
  // catches. The types of Count and Ratio are checked apart because Python holds -42 equal to
  // -42.0, so a number written as the wrong kind would pass the comparison.
  EXPECT_EQ(Python(dir, R"PY(
import plistlib, sys
with open(sys.argv[1], "rb") as f:
    head = f.read(6)
    f.seek(0)
    p = plistlib.load(f)
assert head == b"<?xml ", head
expected = {
    "Label": "com.velto.agent",
    "ProgramArguments": ["/usr/bin/true", "--quiet", "Grüße & <tags>"],
    "Count": -42, "Ratio": 2.5, "Enabled": True, "Disabled": False,
    "Blob": bytes([0, 1, 2, 255]),
    "Nested": {"empty": {}, "list": []},
}
assert p == expected, p
assert type(p["Count"]) is int and type(p["Ratio"]) is float
)PY",
                   file),
            0);
}

TEST(MacUtilsServicesTest, APropertyListWrittenByPythonIsReadHere) {
  testsupport::TempDir dir;
  for (const char* format : {"FMT_XML", "FMT_BINARY"}) {
    // The format name is also pasted into the script, whose text breaks off after "plistlib.",
    // giving for example `fmt=plistlib.FMT_BINARY)`.
    const std::string file = dir.Path() + "/" + format + ".plist";
    ASSERT_EQ(Python(dir,
                     std::string(R"PY(
import plistlib, sys
p = {"Label": "com.velto.agent",
     "ProgramArguments": ["/usr/bin/true", "--quiet", "Grüße & <tags>"],
     "Count": -42, "Ratio": 2.5, "Enabled": True, "Disabled": False,
     "Blob": bytes([0, 1, 2, 255]), "Nested": {"empty": {}, "list": []}}
with open(sys.argv[1], "wb") as f:
    plistlib.dump(p, f, fmt=plistlib.)PY") +
                         format + ")\n",
                     file),
              0);
    PlistValue read;
    ASSERT_TRUE(MacUtils::ReadPropertyListFile(file, read)) << format;
    EXPECT_TRUE(read == Sample()) << format;
  }
  // Roots other than a dictionary are read as they are.
  testsupport::WriteFile(dir.Path() + "/array.plist",
                         "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>a</string>"
                         "</array></plist>");
  PlistValue array;
  ASSERT_TRUE(MacUtils::ReadPropertyListFile(dir.Path() + "/array.plist", array));
  EXPECT_TRUE(array == PlistValue(PlistArray{"a"}));
}

TEST(MacUtilsServicesTest, UnreadablePropertyListsLeaveTheValueAlone) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir.Path() + "/broken.plist", "<plist><dict><key>a</key>");
  const PlistValue before(PlistDict{{"kept", "yes"}});
  for (const std::string& path : {dir.Path() + "/broken.plist", dir.Path() + "/missing.plist",
                                  std::string("relative.plist\0x", 16)}) {
    // A fresh copy for each path, so a change made by one failed read cannot carry over into the
    // next check.
    PlistValue value = before;
    EXPECT_FALSE(MacUtils::ReadPropertyListFile(path, value)) << path;
    EXPECT_TRUE(value == before) << path;
  }
  PlistValue unused;
  // The byte 0xFF occurs nowhere in valid UTF-8. Such a path is reported by an exception, unlike a
  // missing or broken file, which gives false.
  EXPECT_THROW(MacUtils::ReadPropertyListFile("/tmp/\xff.plist", unused), std::runtime_error);
  EXPECT_FALSE(MacUtils::WritePropertyListFile(dir.Path() + "/no folder/x.plist", Sample()));
}

TEST(MacUtilsServicesTest, AWorkerRefreshingTheFinderWaitsForTheMainThread) {
  const std::string item = testsupport::CurrentRoot().Resolve("/Library/Preferences/item");
  testsupport::WriteFile(item, "x");
  std::atomic<int> result{-1};
  std::thread worker([&] { result = RefreshInFinder(FileSystemPath(item)) ? 1 : 0; });
  // Gives the worker time to reach its wait. The two checks below must come before the first
  // ServeFor, which lets the refresh go through.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(result, -1) << "nothing is refreshed until the main thread serves";
  EXPECT_TRUE(platform::FinderRefreshLog::Recorded().empty());
  while (result == -1) platform::MainThreadQueue::ServeFor(10ms);
  // Joining before the loop above has seen a result would block for ever, as the worker waits for
  // this very thread to serve the queue.
  worker.join();
  EXPECT_EQ(result, 1);
  // From the root down, each folder before what it holds.
  const std::string root = testsupport::CurrentRoot().Path();
  // The loop climbs from the item until a path is its own parent, which holds for "/" alone. That
  // entry is therefore not added by the loop and is put in front afterwards. Inserting at the
  // front turns the climb into root-first order.
  std::vector<std::string> expected;
  for (std::filesystem::path p = item; p != p.parent_path(); p = p.parent_path())
    expected.insert(expected.begin(), platform::SystemRoot::MacPathOf(p.string()));
  expected.insert(expected.begin(), "/");
  EXPECT_EQ(platform::FinderRefreshLog::Recorded(), expected);
  EXPECT_EQ(expected.back(), "/Library/Preferences/item");
}

TEST(MacUtilsServicesTest, RefreshingWhatDoesNotExistFails) {
  const std::string missing = testsupport::CurrentRoot().Resolve("/Library/missing/item");
  EXPECT_FALSE(RefreshInFinder(FileSystemPath(missing)));  // on the main thread: at once
  // A copy taken before the second refresh below, so the check sees the entries up to the first
  // call.
  const auto recorded = platform::FinderRefreshLog::Recorded();
  ASSERT_FALSE(recorded.empty());
  EXPECT_EQ(recorded.back(), "/Library") << "the chain stops at the first missing folder";
  EXPECT_FALSE(MacUtils::RefreshInFinder(FileSystemPath(missing)));
}

// The calls build on each other: the second gets -48 because the first has already put "a" in the
// folder. The last two use the unused name "b", so their codes come from the missing target (-43)
// and the missing folder (-120), not from a name already taken.
TEST(MacUtilsServicesTest, CreateAliasWithFinderResults) {
  const std::string folder = testsupport::CurrentRoot().Resolve("/Users/Shared");
  const std::string target = folder + "/target";
  testsupport::WriteFile(target, "t");
  EXPECT_EQ(MacUtils::CreateAliasWithFinder(FileSystemPath(target), FileSystemPath(folder), "a"),
            0);
  EXPECT_EQ(MacUtils::CreateAliasWithFinder(FileSystemPath(target), FileSystemPath(folder), "a"),
            -48);
  EXPECT_EQ(MacUtils::CreateAliasWithFinder(FileSystemPath(folder + "/none"),
                                            FileSystemPath(folder), "b"),
            -43);
  EXPECT_EQ(MacUtils::CreateAliasWithFinder(FileSystemPath(target),
                                            FileSystemPath(folder + "/none"), "b"),
            -120);
}

}  // namespace
