#pragma once
// Stands in for Authorization Services: obtaining the administrator right
// ("system.privilege.admin") and running a tool with it.
//
// On Linux a process whose effective user id is already 0 holds the right at
// once and runs tools itself (fork/exec). Any other process goes through a
// helper program that elevates the tool it is given: pkexec by default, or the
// program named by the environment variable VELTO_PRIVILEGE_HELPER. The helper
// is run as
//     <helper> /usr/bin/env NAME=VALUE... <tool> <arguments...>
// where NAME=VALUE are the caller's values of an allow-list of variables (the
// helper clears the rest, as pkexec does); the tool's exit status is the
// helper's. The helper asks for credentials when the tool is run, so a user's
// refusal shows up in the tool's wait status (pkexec: 126 or 127), not in
// CopyAdminRight.
//
// Thread-safety: an Authorization is used by one thread; the settings may be
// read from any thread but changed only by tests, between their cases.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/ChildProcess.h"

namespace platform {

class Authorization {
 public:
  // The status values of Authorization Services that callers see.
  static constexpr int kSuccess = 0;
  static constexpr int kInternal = -60008;
  static constexpr int kCanceled = -60006;
  static constexpr int kToolExecuteFailure = -60031;

  struct Settings {
    std::string helper;                           // absolute path of the elevating program
    std::vector<std::string> allowedEnvironment;  // variables passed on to the tool
    bool useHelperWhenRoot = false;               // tests run the helper path as root too
  };
  // The settings in force: pkexec with the display, locale and system-root
  // variables, unless a test set others.
  static Settings CurrentSettings();
  static void SetSettingsForTesting(std::optional<Settings> settings);

  // Creates an authorization holding no right yet (always kSuccess here).
  static int Create(std::optional<Authorization>& out);

  // Obtains the administrator right: kSuccess when the caller is root or the
  // helper program can be run, kInternal otherwise.
  int CopyAdminRight();

  // Starts `tool` (an absolute path) with `arguments` and administrator rights;
  // its standard output goes to `output`, its standard input and error are the
  // caller's. The caller owns the child `pid` and must reap it. Returns
  // kSuccess, or kToolExecuteFailure with nothing started (no right obtained,
  // a relative tool path, a path that the helper would misread, or no pipe
  // or process to be had).
  int ExecuteWithPrivileges(const std::string& tool, const std::vector<std::string>& arguments,
                            UniqueFd& output, pid_t& pid);

 private:
  Authorization() = default;
  bool authorized_ = false;
  bool throughHelper_ = false;
};

}  // namespace platform
