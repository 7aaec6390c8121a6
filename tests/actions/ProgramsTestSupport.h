#pragma once
// A payload operation's script engine with its QIMGlobalsLC over a test
// engine, for the tests of the commands that run programs and change system
// settings. The system root is the one the shared test main made.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "QIMScriptFixture.h"
#include "platform/PropertyList.h"
#include "support/TestSystemRoot.h"

namespace actionstest {

struct ScriptFixture : QIMScriptFixture {
  ~ScriptFixture() {
    // Whatever a test left performed is rolled back, as a failed operation would.
    engine.RollbackPerformedCommands();
  }

  // The code a call raises, as text ("none" when it raises nothing).
  std::string CodeOf(std::string const& call) { return ErrorCode(call); }

  // Whether a line holding `part` was logged (the command number in front
  // does not matter).
  bool Logged(std::string const& part) const {
    for (auto const& line : log.lines)
      if (line.text.find(part) != std::string::npos) return true;
    return false;
  }
  bool LoggedAt(LogAppender::LogLevel level, std::string const& part) const {
    for (auto const& line : log.lines)
      if (line.level == level && line.text.find(part) != std::string::npos) return true;
    return false;
  }
};

// Real path of a Mac path inside the current test's system root.
inline std::string InRoot(std::string const& macPath) {
  return testsupport::CurrentRoot().Resolve(macPath);
}

// The text as a single-quoted script string literal.
inline std::string ScriptString(std::string const& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

// The property list in a file, failing the test when it cannot be read.
inline platform::PlistValue ReadPlist(std::string const& path) {
  platform::PlistValue value;
  std::string error;
  EXPECT_TRUE(platform::PropertyList::ReadFile(path, value, error)) << error;
  return value;
}

inline void WritePlist(std::string const& path, platform::PlistDict const& root) {
  std::string error;
  ASSERT_TRUE(platform::PropertyList::WriteXmlFile(path, root, error)) << error;
}

// Writes an executable shell script, making its folder when missing.
inline void WriteScript(std::string const& path, std::string const& body) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  testsupport::WriteFile(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
}

// Waits up to `seconds` for a file to appear and hold something.
inline bool WaitForFile(std::string const& path, double seconds = 10) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    struct stat info;
    if (::stat(path.c_str(), &info) == 0 && info.st_size > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace actionstest
