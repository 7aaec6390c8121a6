/*
 * Builds a small tree of application and framework bundles in the test's system root and checks
 * the bundle lookups against it. The tree is made again by each test through Fixture, so a test
 * may add folders of its own without planning for the others. The tests cover the search for the
 * nearest bundle of a given type above a path, the identifier and executables a bundle reports,
 * and the type and creator codes of a folder. Expected answers are plain paths, with "(none)" for
 * a search that finds nothing.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "foundation/BundleUtils.h"
#include "foundation/FileSystemPath.h"
#include "foundation/MacUtils.h"
#include "platform/FourCharCode.h"
#include "platform/PropertyList.h"
#include "support/TestSystemRoot.h"

namespace {

using platform::FourCharCode;
namespace fs = std::filesystem;

// A failed write ends just this helper, because ASSERT_TRUE returns from the function it stands
// in. The test is marked as failed but runs on with an incomplete tree.
void WriteInfo(const std::string& path, platform::PlistDict info) {
  fs::create_directories(fs::path(path).parent_path());
  std::string error;
  ASSERT_TRUE(
      platform::PropertyList::WriteXmlFile(path, platform::PlistValue(std::move(info)), error))
      << error;
}

// The mode is set after the file exists. Without the execute bits the file could not count as a
// program for lookups that ask for one.
void WriteExecutable(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  testsupport::WriteFile(path, "#!/bin/sh\n");
  ::chmod(path.c_str(), 0755);
}

// <root>/Applications/Suite.app holds Helper.app (without its executable)
// and Engine.framework in the framework layout.
struct Fixture {
  std::string apps = testsupport::CurrentRoot().Resolve("/Applications");
  std::string suite = apps + "/Suite.app";
  std::string helper = suite + "/Contents/Resources/Helper.app";
  std::string framework = suite + "/Contents/Frameworks/Engine.framework";
  // Helper.app names an executable in its information but gets no such file, which is what
  // separates the two Helper cases of the enclosing search. The readme lies beside Helper.app, in
  // the Resources folder that writing Helper's Info.plist has already made.
  Fixture() {
    WriteInfo(suite + "/Contents/Info.plist", {{"CFBundlePackageType", "APPL"},
                                               {"CFBundleSignature", "SUIT"},
                                               {"CFBundleIdentifier", "com.velto.suite"},
                                               {"CFBundleExecutable", "Suite"}});
    WriteExecutable(suite + "/Contents/MacOS/Suite");
    WriteExecutable(suite + "/Contents/MacOS/RemoverTool");
    WriteInfo(helper + "/Contents/Info.plist",
              {{"CFBundlePackageType", "APPL"}, {"CFBundleExecutable", "Helper"}});
    testsupport::WriteFile(suite + "/Contents/Resources/readme", "text");
    WriteInfo(framework + "/Versions/A/Resources/Info.plist",
              {{"CFBundlePackageType", "FMWK"}, {"CFBundleExecutable", "Engine"}});
    WriteExecutable(framework + "/Versions/A/Engine");
    // Link targets are relative, so each is read from the folder that holds the link. Engine at
    // the top leads to Versions/Current/Engine and from there to Versions/A/Engine.
    fs::create_directory_symlink("A", framework + "/Versions/Current");
    fs::create_directory_symlink("Versions/Current/Resources", framework + "/Resources");
    fs::create_symlink("Versions/Current/Engine", framework + "/Engine");
    fs::create_directories(framework + "/Versions/A/Headers");
  }
};

// Turns an empty reference into text, so a case can expect "no bundle" and a failure prints a path
// instead of a pointer.
std::string PathOf(const BundleUtils::BundleRef& bundle) {
  return bundle ? bundle->Path() : "(none)";
}

TEST(BundleUtilsTest, TheEnclosingBundleOfAType) {
  Fixture f;
  // With `executable` set, a bundle whose executable is missing is passed over and the search goes
  // on upwards: from Helper's Info.plist it ends at Suite.app, and without the flag at Helper.app.
  // The search begins above the given path, so Suite.app does not find itself. Paths count as
  // written: Headers under Versions/A gives Versions/A, while the Resources link at the top gives
  // the framework folder.
  struct Case {
    const char* name;
    std::string path;
    const char* type;
    bool executable;
    std::string expected;
  } cases[] = {
      {"a file in the executables folder", f.suite + "/Contents/MacOS/Suite", "APPL", true,
       f.suite},
      {"the application itself looks above it", f.suite, "APPL", true, "(none)"},
      {"a file beside a nested application", f.suite + "/Contents/Resources/readme", "APPL", true,
       f.suite},
      {"inside an application without its executable", f.helper + "/Contents/Info.plist", "APPL",
       true, f.suite},
      {"the same without requiring it", f.helper + "/Contents/Info.plist", "APPL", false, f.helper},
      {"inside a framework", f.framework + "/Versions/A/Headers", "FMWK", true,
       f.framework + "/Versions/A"},
      {"a framework's top folder", f.framework + "/Resources", "FMWK", true, f.framework},
      {"no bundle of the type above", f.apps + "/loose", "APPL", true, "(none)"},
  };
  for (const auto& c : cases) {
    auto bundle = BundleUtils::CreateEnclosingCFBundleOfType(FileSystemPath(c.path),
                                                             FourCharCode(c.type), c.executable);
    EXPECT_EQ(PathOf(bundle), c.expected) << c.name;
  }
}

TEST(BundleUtilsTest, BundleInformationAndExecutables) {
  Fixture f;
  auto suite = BundleUtils::CreateBundleFromPath(FileSystemPath(f.suite));
  ASSERT_TRUE(suite);
  EXPECT_EQ(suite->Identifier(), "com.velto.suite");
  std::string executable, tool;
  ASSERT_TRUE(suite->ExecutablePath(executable));
  EXPECT_EQ(executable, f.suite + "/Contents/MacOS/Suite");
  ASSERT_TRUE(suite->AuxiliaryExecutablePath("RemoverTool", tool));
  EXPECT_EQ(tool, f.suite + "/Contents/MacOS/RemoverTool");
  // This path leads to a file that exists, so the refusal is about stepping out of the folder by
  // name and not about a missing file.
  EXPECT_FALSE(suite->AuxiliaryExecutablePath("../MacOS/Suite", tool));
  EXPECT_FALSE(suite->AuxiliaryExecutablePath("Missing", tool));

  auto framework = BundleUtils::CreateBundleFromPath(FileSystemPath(f.framework));
  ASSERT_TRUE(framework);
  ASSERT_TRUE(framework->ExecutablePath(executable));
  // The executable is reported through the link at the framework's top, not as Versions/A/Engine.
  EXPECT_EQ(executable, f.framework + "/Engine");

  // A plain folder is a bundle without information; a file is none.
  auto plain = BundleUtils::CreateBundleFromPath(FileSystemPath(f.apps));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->Identifier(), "");
  EXPECT_FALSE(plain->ExecutablePath(executable));
  EXPECT_FALSE(BundleUtils::CreateBundleFromPath(FileSystemPath(f.suite + "/Contents/Info.plist")));
}

TEST(BundleUtilsTest, PackageInfoOfFolders) {
  Fixture f;
  // Neither folder has an Info.plist. They differ in the .app extension alone, and that is enough
  // for Bare.app to be answered as APPL.
  fs::create_directories(f.apps + "/Bare.app");
  fs::create_directories(f.apps + "/Plain");
  struct Case {
    std::string path;
    bool answers;
    const char* type;
    const char* creator;
  } cases[] = {
      {f.suite, true, "APPL", "SUIT"},
      {f.helper, true, "APPL", "????"},
      {f.framework, true, "FMWK", "????"},
      {f.apps + "/Bare.app", true, "APPL", "????"},  // known by its extension
      {f.apps + "/Plain", false, "", ""},
      {f.suite + "/Contents/Info.plist", false, "", ""},
  };
  for (const auto& c : cases) {
    // Neither start value equals an expected code, so a call that answers true without filling
    // both outputs fails the comparison below.
    unsigned long type = 1, creator = 2;
    EXPECT_EQ(MacUtils::GetPackageInfo(FileSystemPath(c.path), type, creator), c.answers) << c.path;
    if (!c.answers) continue;
    EXPECT_EQ(type, FourCharCode(c.type)) << c.path;
    EXPECT_EQ(creator, FourCharCode(c.creator)) << c.path;
  }
}

}  // namespace
