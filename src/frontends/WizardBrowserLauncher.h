#pragma once
// Opens a web address that a wizard page leads to (or a page the installer
// wrote for the user) in the user's own browser.
// The installer runs as root, and the address is page text: it is handed to
// the desktop's opener as one argument of a program run directly (never
// through a shell), and when this process is root the opener runs as the
// user who started the installer (the privilege helper's SUDO_UID or
// PKEXEC_UID), with that user's groups and home. With no such user the
// address is not opened.
//
// Threads: main thread only.

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

class Logger;

namespace WizardBrowserLauncher {

struct Plan {
  bool launch = false;
  std::string refusal;            // why not, when launch is false
  std::vector<std::string> argv;  // the opener and the address
  bool switchUser = false;        // run as `uid`/`gid` with `groups`
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
  std::vector<std::string> environment;  // "NAME=value" entries to set
};

// Looks up a user by id: false when there is none; else its name, primary
// group and home folder.
using UserLookup = std::function<bool(uid_t uid, std::string& name, gid_t& gid, std::string& home)>;
using EnvironmentLookup = std::function<char const*(char const* name)>;

// How `uri` would be opened by a process whose effective user is `euid`.
// Only "http" and "https" addresses without spaces or control characters are
// opened.
Plan PlanLaunch(std::string const& uri, uid_t euid, EnvironmentLookup const& environment,
                UserLookup const& users);

// How the opener would run for `uri`, whatever its scheme.
Plan PlanOpener(std::string const& uri, uid_t euid, EnvironmentLookup const& environment,
                UserLookup const& users);

// Opens `uri` as planned for this process; false (with a WARN line in
// `logger`, when given) when it is refused or the opener cannot be started.
bool Open(std::string const& uri, Logger* logger);

// Opens the local file `path` (absolute, a regular file) that the installer
// wrote itself, by the same rules apart from the web-address check.
bool OpenLocalFile(std::string const& path, Logger* logger);

// Replaces the opener for tests (an empty function restores it).
void SetOpenerForTesting(std::function<bool(std::string const&)> opener);

}  // namespace WizardBrowserLauncher
