/*
 * Checks the list of running processes against the one process the test knows for certain, itself.
 * It then checks how an executable's path leads to a bundle name, using application folders built
 * in the system root. The executables are never created there, so the name must follow from the
 * path and the bundle's Info.plist alone.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "platform/ProcessList.h"
#include "platform/PropertyList.h"
#include "platform/SystemRoot.h"
#include "support/TestSystemRoot.h"

namespace {

TEST(ProcessListTest, ListsThisProcess) {
  std::vector<platform::RunningProcess> processes;
  ASSERT_TRUE(platform::ListRunningProcesses(processes));
  auto self = std::find_if(processes.begin(), processes.end(),
                           [](auto const& p) { return p.pid == ::getpid(); });
  // Has to stop the test on failure, since the iterator is dereferenced next.
  ASSERT_NE(self, processes.end());
  EXPECT_EQ(self->executable, std::filesystem::read_symlink("/proc/self/exe").string());
  EXPECT_FALSE(self->bundleName);
  EXPECT_TRUE(std::is_sorted(processes.begin(), processes.end(),
                             [](auto const& a, auto const& b) { return a.pid < b.pid; }));
}

TEST(ProcessListTest, BundleNamesOfExecutables) {
  const std::string app = platform::SystemRoot::Resolve("/Applications/Tool.app");
  std::filesystem::create_directories(app + "/Contents/MacOS");
  std::string error;
  ASSERT_TRUE(platform::PropertyList::WriteXmlFile(
      app + "/Contents/Info.plist",
      platform::PlistValue(platform::PlistDict{{"CFBundleName", "Tool Name"}}), error));
  const std::string nameless = platform::SystemRoot::Resolve("/Applications/Nameless.app");
  std::filesystem::create_directories(nameless + "/Contents/MacOS");
  struct Case {
    std::string executable;
    std::optional<std::string> name;
  };
  // Only a program in Contents/MacOS takes the bundle's name: the same Tool.app gives none for
  // Contents/Resources/tool. A bundle without an Info.plist also has no name, which is not an
  // error.
  const Case cases[] = {
      {app + "/Contents/MacOS/tool", "Tool Name"},
      {nameless + "/Contents/MacOS/tool", std::nullopt},
      {app + "/Contents/Resources/tool", std::nullopt},
      {"/usr/bin/env", std::nullopt},
  };
  for (Case const& c : cases) {
    EXPECT_EQ(platform::BundleNameForExecutable(c.executable), c.name) << c.executable;
  }
}

}  // namespace
