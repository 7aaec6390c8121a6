/*
 * Checks how Mac paths are mapped to real paths below a per-test root directory and back again.
 * The root is process-wide state that Path, Resolve and MacPathOf all consult, so a test that
 * changes it has to put the old one back. Other tests cover a root reached through a symbolic
 * link, the environment passed to child processes, and options given to a second root.
 */
#include "platform/SystemRoot.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/TestSystemRoot.h"

namespace {

TEST(SystemRootTest, EveryTestGetsItsOwnRootWithTheMacSkeleton) {
  const auto& root = testsupport::CurrentRoot();
  EXPECT_EQ(platform::SystemRoot::Path(), root.Path());
  // If the root were "/", the tests would work on the machine's own files.
  EXPECT_NE(root.Path(), "/");
  struct stat st;
  for (const char* mac : {"/Library/Application Support", "/Applications", "/Volumes",
                          "/System/Library/CoreServices/SystemVersion.plist",
                          "/etc/simulated-volumes.conf"}) {
    EXPECT_EQ(::stat(platform::SystemRoot::Resolve(mac).c_str(), &st), 0) << mac;
  }
}

TEST(SystemRootTest, ResolveAndMacPathOfAreInverse) {
  const std::string root = platform::SystemRoot::Path();
  struct Case {
    const char* mac;
    std::string real;
  } cases[] = {
      {"/", root},
      {"/Library/Preferences", root + "/Library/Preferences"},
      {"relative", "relative"},
  };
  // Each pair is checked in both directions. "/" maps to the bare root without a trailing slash,
  // and a relative path passes through both ways unchanged.
  for (const auto& c : cases) {
    EXPECT_EQ(platform::SystemRoot::Resolve(c.mac), c.real) << c.mac;
    EXPECT_EQ(platform::SystemRoot::MacPathOf(c.real), c.mac) << c.mac;
  }
  // A real path beside the root, sharing its prefix, is outside it.
  EXPECT_EQ(platform::SystemRoot::MacPathOf(root + "x/y"), root + "x/y");
}

// The installer opens its own files below the root without following links,
// so a root named through a link is taken by its real path.
TEST(SystemRootTest, ARootNamedThroughALinkIsTakenByItsRealPath) {
  // Copied before the root is changed, as it is both the expected value and what is restored at
  // the end.
  std::string const real = platform::SystemRoot::Path();
  testsupport::TempDir links;
  std::string const link = links.Path() + "/root";
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  // The third form goes through the link into Library and back up, so it too ends at the real
  // root; it needs Library to exist there.
  for (std::string const& named : {link, link + "/", link + "/Library/.."}) {
    platform::SystemRoot::SetForTesting(named);
    EXPECT_EQ(platform::SystemRoot::Path(), real) << named;
    EXPECT_EQ(platform::SystemRoot::Resolve("/Library"), real + "/Library") << named;
  }
  // A root that is not there yet keeps the name it was given.
  platform::SystemRoot::SetForTesting(links.Path() + "/missing/");
  // There is nothing to resolve for a missing directory, so only the trailing slash is dropped.
  EXPECT_EQ(platform::SystemRoot::Path(), links.Path() + "/missing");
  platform::SystemRoot::SetForTesting(real);
}

TEST(SystemRootTest, ChildrenSeeTheRootInTheEnvironment) {
  const std::string expected = platform::SystemRoot::Path();
  // The shell compares the variable itself and its exit status is the result. The path stands in
  // single quotes, so it must not contain one.
  EXPECT_EQ(testsupport::RunShell("test \"$VELTO_SYSTEM_ROOT\" = '" + expected + "'"), 0);
}

TEST(SystemRootTest, OptionsReachTheVolumeDeclaration) {
  testsupport::TestSystemRoot other({"--case-sensitive", "--os-version", "10.4.3"});
  EXPECT_NE(testsupport::ReadFile(other.Resolve("/etc/simulated-volumes.conf"))
                .find("case-sensitive=1"),
            std::string::npos);
  EXPECT_NE(testsupport::ReadFile(other.Resolve("/System/Library/CoreServices/SystemVersion.plist"))
                .find("<string>10.4.3</string>"),
            std::string::npos);
}

}  // namespace
