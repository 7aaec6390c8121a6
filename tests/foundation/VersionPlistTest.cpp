/*
 * Checks VersionPlist::GetVersion, which turns a property list file into five numbers: three from
 * CFBundleShortVersionString, then SourceVersion, then BuildVersion. Each test writes its files
 * into a temporary directory and starts with a vector holding 42, so that it can tell a replaced
 * result from an untouched one. A missing or unusable key gives 0, while a file that cannot be
 * read as a dictionary makes the call fail.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/VersionPlist.h"
#include "platform/SystemLog.h"
#include "support/TestSystemRoot.h"

namespace {

using testsupport::TempDir;
using testsupport::WriteFile;

// The body is the root value, so a test can pass an array to get a well-formed list with the wrong
// root.
std::string Plist(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n" +
         body + "\n</plist>\n";
}

TEST(VersionPlistTest, ReadsTheFiveNumbers) {
  struct Case {
    const char* name;
    std::string dict;
    // For 2.1b3.7x.9 the parts are 2, 1b3, 7x and 9; their leading integers give 2, 1 and 7, the
    // fourth part is dropped, and the two missing keys add 0 and 0.
    std::vector<int> version;
  };
  const Case cases[] = {
      {"no SourceVersion",
       "<dict><key>CFBundleShortVersionString</key><string>9.0</string>"
       "<key>BuildVersion</key><string>12</string></dict>",
       {9, 0, 0, 0, 12}},
      {"all five",
       "<dict><key>BuildVersion</key><string>27</string>"
       "<key>CFBundleShortVersionString</key><string>10.4.11</string>"
       "<key>SourceVersion</key><string>3</string></dict>",
       {10, 4, 11, 3, 27}},
      {"leading integers of each component, fourth component ignored",
       "<dict><key>CFBundleShortVersionString</key><string>2.1b3.7x.9</string></dict>",
       {2, 1, 7, 0, 0}},
      {"numbers stored as integers",
       "<dict><key>CFBundleShortVersionString</key><string>1</string>"
       "<key>SourceVersion</key><integer>5</integer>"
       "<key>BuildVersion</key><integer>-2</integer></dict>",
       {1, 0, 0, 5, -2}},
      {"no keys at all", "<dict/>", {0, 0, 0, 0, 0}},
      {"short version that is not a string",
       "<dict><key>CFBundleShortVersionString</key><integer>9</integer></dict>",
       {0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir.Path() + "/version.plist";
    WriteFile(path, Plist(c.dict));
    std::vector<int> version = {42};
    ASSERT_TRUE(VersionPlist::GetVersion(path, version)) << c.name;
    EXPECT_EQ(version, c.version) << c.name;
  }
}

TEST(VersionPlistTest, UnreadableFilesAndOtherRootsFail) {
  std::vector<std::string> logged;
  // The capture writes into the local vector logged, so it has to be taken off again before that
  // vector goes away.
  platform::SystemLog::SetCaptureForTesting(
      [&](platform::SystemLog::Priority, const std::string& message) {
        logged.push_back(message);
      });

  TempDir dir;
  const std::string arrayRoot = dir.Path() + "/array.plist";
  WriteFile(arrayRoot, Plist("<array><string>9.0</string></array>"));
  const std::string garbage = dir.Path() + "/garbage.plist";
  WriteFile(garbage, "this is not a property list");

  std::vector<int> version = {42};
  EXPECT_FALSE(VersionPlist::GetVersion(arrayRoot, version));
  EXPECT_TRUE(logged.empty());
  EXPECT_FALSE(VersionPlist::GetVersion(dir.Path() + "/missing.plist", version));
  EXPECT_FALSE(VersionPlist::GetVersion("relative/version.plist", version));
  EXPECT_FALSE(VersionPlist::GetVersion(garbage, version));
  platform::SystemLog::SetCaptureForTesting(nullptr);

  EXPECT_EQ(version, std::vector<int>{42});
  // Of the four failures just the unparsable file is logged; the wrong root, the missing file and
  // the relative path fail silently.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find(garbage), std::string::npos) << logged[0];
}

}  // namespace
