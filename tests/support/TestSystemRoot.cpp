/*
 * Makes and removes temporary folders and system roots, with the shell and file helpers that go
 * with them. TestSystemRoot fills its folder by a command run through RunShell, then points
 * platform::SystemRoot at it; its destructor restores the path found at construction. Nested roots
 * must therefore end in the reverse order of their making.
 */
#include "support/TestSystemRoot.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/SystemRoot.h"

namespace testsupport {
namespace {

std::string MakeTempFolder(const char* prefix) {
  std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
  // mkdtemp writes the chosen name over the X's in place, so `pattern` afterwards holds the real
  // path.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

}  // namespace

TestSystemRoot::TestSystemRoot(const std::vector<std::string>& options)
    : path_(MakeTempFolder("velto-root")), previous_(platform::SystemRoot::Path()) {
  std::string command = ShellQuote(VELTO_MAKE_SYSTEM_ROOT) + " " + ShellQuote(path_);
  for (const auto& option : options) command += " " + ShellQuote(option);
  command += " --tools " + ShellQuote(std::string(VELTO_TOOLS_BINARY_DIR) + "/stand-in-root");
  if (RunShell(command) != 0) {
    // The destructor does not run when a constructor throws, so the folder has to be removed here.
    std::filesystem::remove_all(path_);
    throw std::runtime_error("make-system-root failed for " + path_);
  }
  platform::SystemRoot::SetForTesting(path_);
}

TestSystemRoot::~TestSystemRoot() {
  platform::SystemRoot::SetForTesting(previous_ == "/" ? "" : previous_);
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TestSystemRoot::Resolve(const std::string& macPath) const {
  if (macPath == "/") return path_;
  return path_ + macPath;
}

TempDir::TempDir() : path_(MakeTempFolder("velto-tmp")) {}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    // A single-quoted shell word cannot contain a single quote, so the word is closed, an escaped
    // quote added and the word reopened: it's becomes 'it'\''s'.
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

int RunShell(const std::string& commandLine) {
  int status = std::system(commandLine.c_str());
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace testsupport
