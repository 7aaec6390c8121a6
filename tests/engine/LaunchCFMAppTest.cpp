// The CFM launcher of the system root: third party "cfmApplication" packages
// are run through it and judged by its exit status alone.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "foundation/ExecUtils.h"
#include "support/TestSystemRoot.h"

namespace {

using testsupport::CurrentRoot;
using testsupport::TempDir;
using testsupport::WriteFile;

const char kLauncher[] =
    "/System/Library/Frameworks/Carbon.framework/Versions/A/Support/LaunchCFMApp";

// Runs the launcher the way the third party install does: no input, output
// read and dropped, broken pipes ignored.
int Launch(const std::vector<std::string>& packageArguments, bool* ioError = nullptr) {
  // The launcher's resolved path is element 0, so the package arguments start at element 1, and an
  // empty list runs the launcher with no argument at all.
  std::vector<std::string> arguments{CurrentRoot().Resolve(kLauncher)};
  arguments.insert(arguments.end(), packageArguments.begin(), packageArguments.end());
  std::vector<char> output;
  bool error = false;
  int status = ExecUtils::RunExecutable(arguments, nullptr, 0, &output, error, true);
  if (ioError) *ioError = error;
  return status;
}

// The mode is set by a separate chmod because the umask can strip bits when a file is created.
// With 0644 the script is readable but cannot be executed.
std::string Script(const TempDir& dir, const std::string& name, const std::string& body,
                   mode_t mode = 0755) {
  std::string path = dir.Path() + "/" + name;
  WriteFile(path, "#!/bin/sh\n" + body + "\n");
  ::chmod(path.c_str(), mode);
  return path;
}

TEST(LaunchCFMAppTest, ReturnsThePackagesExitStatus) {
  TempDir dir;
  struct Case {
    const char* name;
    const char* body;
    int expected;
  } cases[] = {
      {"success", "exit 0", 0},
      {"failure code", "exit 3", 3},
      {"high code", "exit 254", 254},
      {"talkative package", "i=0; while [ $i -lt 2000 ]; do echo line $i; i=$((i+1)); done; exit 2",
       2},
  };
  for (const auto& c : cases) {
    // Starts as true, so the check below passes only if Launch stores false through the pointer.
    bool ioError = true;
    EXPECT_EQ(Launch({Script(dir, "package", c.body)}, &ioError), c.expected) << c.name;
    EXPECT_FALSE(ioError) << c.name;
  }
}

TEST(LaunchCFMAppTest, AnswersSeventyOneWhenThePackageCannotRun) {
  TempDir dir;
  std::string plain = Script(dir, "plain", "exit 0", 0644);
  std::string good = Script(dir, "good", "exit 0");
  // Both scripts would exit 0 if they ran, so a 71 shows that the launcher answered in their
  // place.
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
  } cases[] = {
      {"missing package", {dir.Path() + "/no-such-package"}},
      {"not executable", {plain}},
      {"a folder", {dir.Path()}},
      {"no argument", {}},
      {"empty argument", {""}},
      {"two arguments", {good, "extra"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Launch(c.arguments), 71) << c.name;
}

}  // namespace
