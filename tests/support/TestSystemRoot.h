#pragma once
// A fresh system root for one test. The shared test main makes one before every
// test and removes it afterwards, so no test can reach the real "/Library" by
// forgetting to ask for one. Tests that need a second root, or a root with other
// options, build their own TestSystemRoot and point the process at it.

#include <string>
#include <vector>

namespace testsupport {

class TestSystemRoot {
 public:
  // Makes the root with tools/make-system-root (extra arguments are passed on,
  // such as "--case-sensitive") and points the process at it. Throws
  // std::runtime_error when the root cannot be made.
  explicit TestSystemRoot(const std::vector<std::string>& options = {});
  ~TestSystemRoot();  // removes the folder and restores the previous root

  TestSystemRoot(const TestSystemRoot&) = delete;
  TestSystemRoot& operator=(const TestSystemRoot&) = delete;

  const std::string& Path() const { return path_; }
  // Real path of a Mac path inside this root.
  std::string Resolve(const std::string& macPath) const;

 private:
  std::string path_;
  std::string previous_;
};

// A private temporary folder under /tmp, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// The root the shared test main made for the running test.
const TestSystemRoot& CurrentRoot();

// The text as one single-quoted shell word.
std::string ShellQuote(const std::string& text);

// Runs a shell command line; returns its exit status (-1 when it did not exit).
int RunShell(const std::string& commandLine);

// Reads a whole file into a string (empty when it cannot be read).
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& contents);

}  // namespace testsupport
