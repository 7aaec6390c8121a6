#pragma once
// What the installer's runs logged in the system root in use (a test's own
// root, or one it made for a single run), for checks on a run's session log
// and for failure messages.

#include <string>

#include "platform/SystemRoot.h"
#include "support/TestSystemRoot.h"

namespace testsupport {

// Every compressed session log of the root, unpacked one after another; empty
// when there is none.
inline std::string SessionLogs() {
  std::string const logs = platform::SystemRoot::Path() + "/Library/Logs/Velto/Installers";
  TempDir dir;
  RunShell("for f in " + ShellQuote(logs) + "/*.gz; do gzip -dc \"$f\"; done > " +
           ShellQuote(dir.Path() + "/log") + " 2>/dev/null");
  return ReadFile(dir.Path() + "/log");
}

}  // namespace testsupport
