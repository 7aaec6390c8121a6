/*
 * Names a process by its pid and start time, read from /proc, so that a later process given the
 * same pid is not mistaken for the first. Such tags can be picked out of file names and checked
 * against the running processes.
 */
#include "foundation/OwnerProcess.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

std::string OwnerProcess::TagOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!stat || !std::getline(stat, text)) return std::string();
  // The command name (field 2) may hold blanks and parentheses: the fields
  // after it start past its last ')'.
  std::size_t close = text.rfind(')');
  if (close == std::string::npos) return std::string();
  std::istringstream fields(text.substr(close + 1));
  std::string field;
  // Fields 3..22; the start time is field 22.
  for (int index = 3; index <= 22; ++index) {
    if (!(fields >> field)) return std::string();
  }
  return std::to_string(pid) + "-" + field;
}

std::string const& OwnerProcess::Tag() {
  static std::string const tag = [] {
    std::string own = TagOf(::getpid());
    return own.empty() ? std::to_string(::getpid()) + "-0" : own;
  }();
  return tag;
}

bool OwnerProcess::Parse(std::string const& tag, pid_t& pid) {
  // Accepts digits, one dash, digits: "42-900" gives pid 42, while "-9", "42-" and "4-2-9" fail.
  std::size_t dash = tag.find('-');
  if (dash == 0 || dash == std::string::npos || dash + 1 >= tag.size() || dash > 10) return false;
  for (std::size_t i = 0; i < tag.size(); ++i)
    if (i != dash && (tag[i] < '0' || tag[i] > '9')) return false;
  pid = static_cast<pid_t>(std::stol(tag.substr(0, dash)));
  return pid > 0;
}

bool OwnerProcess::IsAlive(std::string const& tag) {
  pid_t pid = 0;
  if (!Parse(tag, pid)) return true;  // not ours to judge: treated as in use
  // An ended process yields an empty tag and a reused pid another start time; neither matches.
  return TagOf(pid) == tag;
}

std::string OwnerProcess::TagIn(std::string const& name, std::string const& prefix) {
  if (name.compare(0, prefix.size(), prefix) != 0) return std::string();
  // The search starts after the prefix, so dots inside the prefix do not count. With prefix
  // "tmp-", "tmp-42-900.part" gives "42-900".
  std::size_t dot = name.find('.', prefix.size());
  if (dot == std::string::npos || dot + 1 >= name.size()) return std::string();
  std::string tag = name.substr(prefix.size(), dot - prefix.size());
  pid_t pid = 0;
  return Parse(tag, pid) ? tag : std::string();
}
