// Stand-in for the Mac's firewall tool inside a system root:
//
//   FirewallTool
//
// Reads the firewall preferences, <root>/Library/Preferences/
// com.apple.sharing.firewall.plist, and records that it took the rules up:
// one line appended to <root>/var/log/FirewallTool.log with the names of the
// enabled rules and the "allports" list, separated by commas. There is no
// packet filter behind it. The root is two levels above this program
// (<root>/usr/libexec), since child environments are stripped. Status 0 when
// the file was read, 1 when it is missing or unreadable, 2 for arguments.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/PropertyList.h"

namespace fs = std::filesystem;
using platform::PlistArray;
using platform::PlistDict;
using platform::PlistValue;

namespace {

std::string Root() {
  std::error_code error;
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  return self.parent_path().parent_path().parent_path().string();
}

void AppendLog(std::string const& line) {
  std::string folder = Root() + "/var/log";
  std::error_code error;
  fs::create_directories(folder, error);
  int fd = ::open((folder + "/FirewallTool.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC,
                  0644);
  if (fd < 0) return;
  std::string text = line + "\n";
  ssize_t ignored = ::write(fd, text.data(), text.size());
  (void)ignored;
  ::close(fd);
}

bool Enabled(PlistValue const& rule) {
  PlistValue const* enable = rule.Find("enable");
  return enable && enable->Is<bool>() && *enable->Get<bool>();
}

}  // namespace

int main(int argc, char**) {
  if (argc != 1) {
    std::fprintf(stderr, "usage: FirewallTool\n");
    return 2;
  }
  PlistValue root;
  std::string error;
  if (!platform::PropertyList::ReadFile(
          Root() + "/Library/Preferences/com.apple.sharing.firewall.plist", root, error)) {
    AppendLog("unreadable preferences");
    return 1;
  }
  std::string rules, ports;
  if (PlistValue const* firewall = root.Find("firewall"); firewall && firewall->Is<PlistDict>()) {
    for (auto const& [name, rule] : *firewall->Get<PlistDict>())
      if (Enabled(rule)) rules += (rules.empty() ? "" : ",") + name;
  }
  if (PlistValue const* all = root.Find("allports"); all && all->Is<PlistArray>()) {
    for (auto const& port : *all->Get<PlistArray>())
      if (port.Is<std::string>()) ports += (ports.empty() ? "" : ",") + *port.Get<std::string>();
  }
  AppendLog("took up rules=" + rules + " allports=" + ports);
  return 0;
}
