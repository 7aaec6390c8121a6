#pragma once
// Runs the built installer (or its fault-injection twin) as a child process in
// the current test system root and collects what it wrote.

#include <string>
#include <vector>

#include "support/TestSystemRoot.h"

namespace installerrun {

inline std::string SetupBinary() {
  return std::string(VELTO_BINARY_DIR) + "/Setup.app/Contents/MacOS/Setup";
}
inline std::string FaultHarness() {
  return std::string(VELTO_BINARY_DIR) + "/app/setup-fault-harness";
}

inline std::string Quote(std::string const& text) { return testsupport::ShellQuote(text); }

struct Run {
  int status = -1;  // the exit status as the shell sees it (the code modulo 256)
  std::string out;
  std::string err;
};

// Runs `program` with `arguments` and the environment settings `environment`
// ("NAME=value"); the system root is the one the process points at.
inline Run RunInstaller(std::vector<std::string> const& arguments,
                        std::vector<std::string> const& environment = {},
                        std::string const& program = SetupBinary()) {
  testsupport::TempDir capture;
  std::string command;
  for (auto const& setting : environment) command += Quote(setting) + " ";
  command = (command.empty() ? "" : "env " + command) + Quote(program);
  for (auto const& argument : arguments) command += " " + Quote(argument);
  command += " >" + Quote(capture.Path() + "/out") + " 2>" + Quote(capture.Path() + "/err");
  Run run;
  run.status = testsupport::RunShell(command);
  run.out = testsupport::ReadFile(capture.Path() + "/out");
  run.err = testsupport::ReadFile(capture.Path() + "/err");
  return run;
}

// The sample install medium, copied into a fresh folder.
class SampleMedium {
 public:
  SampleMedium() {
    testsupport::RunShell("cp -R " + Quote(std::string(VELTO_FIXTURES_DIR) + "/medium/.") + " " +
                          Quote(folder_.Path()));
  }
  std::string const& Path() const { return folder_.Path(); }
  std::string ParentOption() const { return "--installerParent=" + folder_.Path(); }

 private:
  testsupport::TempDir folder_;
};

}  // namespace installerrun
