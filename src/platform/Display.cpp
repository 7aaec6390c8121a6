/*
 * Answers how large the main display is, from one of two sources. A declaration file inside the
 * system root is tried first, and once it opens it decides the answer alone; otherwise the
 * kernel's connector folders are searched. Both routes read numbers through one strict parser and
 * write the caller's width and height together, after both have passed.
 */
#include "platform/Display.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/SystemRoot.h"

namespace platform {
namespace {

bool ParseNumber(std::string_view text, unsigned int& value) {
  if (text.empty()) return false;
  unsigned int parsed = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  // Refusing 0 here lets ParseDisplayDeclaration use 0 as its mark for a value not yet seen.
  if (error != std::errc() || end != text.data() + text.size() || parsed == 0) return false;
  value = parsed;
  return true;
}

std::string FirstLine(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// "1920x1080" (a mode name may carry a suffix such as "i" for interlaced).
bool ParseMode(const std::string& mode, unsigned int& width, unsigned int& height) {
  const size_t x = mode.find('x');
  if (x == std::string::npos) return false;
  // Stops at the first non-digit: for "1920x1080i" x is 4 and end becomes 9, so the height text is
  // the 4 characters "1080".
  size_t end = x + 1;
  while (end < mode.size() && mode[end] >= '0' && mode[end] <= '9') ++end;
  unsigned int w = 0, h = 0;
  if (!ParseNumber(std::string_view(mode).substr(0, x), w) ||
      !ParseNumber(std::string_view(mode).substr(x + 1, end - x - 1), h)) {
    return false;
  }
  width = w;
  height = h;
  return true;
}

bool ConnectedDisplaySize(unsigned int& width, unsigned int& height) {
  std::error_code error;
  std::vector<std::filesystem::path> connectors;
  for (const auto& entry : std::filesystem::directory_iterator("/sys/class/drm", error)) {
    connectors.push_back(entry.path());
  }
  // Directory iteration has no defined order; sorting makes the choice repeatable.
  std::sort(connectors.begin(), connectors.end());
  for (const auto& connector : connectors) {
    // An entry without a readable "status" gives an empty line and is passed over.
    if (FirstLine(connector / "status") != "connected") continue;
    // A connected entry whose first mode does not parse leaves the search running.
    if (ParseMode(FirstLine(connector / "modes"), width, height)) return true;
  }
  return false;
}

}  // namespace

bool ParseDisplayDeclaration(std::string_view text, unsigned int& width, unsigned int& height) {
  std::istringstream in{std::string(text)};
  std::string word;
  unsigned int w = 0, h = 0;
  while (in >> word) {
    const size_t equals = word.find('=');
    // Words without "=" and unknown keys are ignored; a repeated key keeps its last value.
    if (equals == std::string::npos) continue;
    const std::string key = word.substr(0, equals);
    const std::string_view value = std::string_view(word).substr(equals + 1);
    if (key == "width" && !ParseNumber(value, w)) return false;
    if (key == "height" && !ParseNumber(value, h)) return false;
  }
  if (w == 0 || h == 0) return false;
  width = w;
  height = h;
  return true;
}

bool MainDisplaySize(unsigned int& width, unsigned int& height) {
  std::ifstream declaration(SystemRoot::Resolve("/etc/simulated-display.conf"));
  if (declaration) {
    std::ostringstream text;
    text << declaration.rdbuf();
    // A malformed declaration gives false here, with no fallback to the connectors.
    return ParseDisplayDeclaration(text.str(), width, height);
  }
  return ConnectedDisplaySize(width, height);
}

}  // namespace platform
