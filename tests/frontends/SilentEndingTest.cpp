// The built program in silent mode on the sample medium, ending while the
// driver's install runs: the workflow returns or throws at a spread of delays
// after starting the install, or the process gets a termination signal. Each
// run must end cleanly with the root either as before the install or fully
// installed and recorded, and an exit code that says which; a later install
// must then succeed.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/InstallerRunTestSupport.h"
#include "engine/OperationTestSupport.h"
#include "platform/SystemRoot.h"
#include "support/ChildProcess.h"
#include "support/PayloadImages.h"
#include "support/SessionLogs.h"
#include "support/TestSystemRoot.h"
#include "support/TreeSnapshot.h"

namespace {

using testsupport::SessionLogs;
using testsupport::ShellQuote;

const std::string kStudio = "{6F3C2A10-5B7D-4E21-9A44-0C1D2E3F4A51}";
const std::string kAppFolder = "/Applications/Sample Studio 2";

// The sample medium with its images built and the ending workflow in place
// of its own; built once for all the runs.
class EndingMedium {
 public:
  EndingMedium() {
    testsupport::BuildPayloadImages(medium_.Path());
    testsupport::BuildBootstrapperImage(medium_.Path());
    EXPECT_EQ(testsupport::RunShell(
                  "cp " + ShellQuote(VELTO_FIXTURES_DIR "/ending/silentWorkflow.js") + " " +
                  ShellQuote(medium_.Path() + "/resources/common/scripts/silentWorkflow.js")),
              0);
  }
  std::vector<std::string> Arguments(std::vector<std::string> const& extra) const {
    std::vector<std::string> arguments = {"--mode=silent", medium_.ParentOption()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
  }
  installerrun::Run Silent(std::vector<std::string> const& extra) const {
    return installerrun::RunInstaller(Arguments(extra));
  }

 private:
  installerrun::SampleMedium medium_;
};

// What an install leaves in the root, as paths with their entries: the logs,
// the databases (looked at through their records), the stand-ins' own traces
// and the application registry (a registration has no undo) are left out, and the root's own path
// inside a file or a link reads
// "<root>", so that the pictures of two roots compare (an alias counts by
// its presence).
std::map<std::string, testsupport::TreeEntry> Footprint(std::string const& root) {
  static char const* const kLeftOut[] = {"Library/Logs", "Library/Application Support/Velto",
                                         "var/log",      "var/run",
                                         "tmp",          "var/db/launch-services-registry.plist"};
  std::map<std::string, testsupport::TreeEntry> out;
  testsupport::TreeSnapshot const snapshot = testsupport::TreeSnapshot::Take(root);
  for (auto const& [path, entry] : snapshot.Entries()) {
    bool skip = false;
    for (char const* prefix : kLeftOut) {
      std::string const p = prefix;
      if (path == p || path.rfind(p + "/", 0) == 0) skip = true;
    }
    if (skip) continue;
    testsupport::TreeEntry copy = entry;
    // An alias record names its target by identity too, which no two roots
    // share: only that it is there counts.
    if (path.size() >= 6 && path.compare(path.size() - 6, 6, " Alias") == 0) {
      copy.content.clear();
      for (auto& [name, value] : copy.attributes) value.clear();
    }
    auto normalise = [&root](std::string& text) {
      for (std::string::size_type at; (at = text.find(root)) != std::string::npos;)
        text.replace(at, root.size(), "<root>");
    };
    normalise(copy.content);
    for (auto& [name, value] : copy.attributes) normalise(value);
    out[path] = copy;
  }
  return out;
}

std::string Describe(std::map<std::string, testsupport::TreeEntry> const& a,
                     std::map<std::string, testsupport::TreeEntry> const& b) {
  std::string out;
  auto brief = [](testsupport::TreeEntry const& e) {
    std::string attributes;
    for (auto const& [name, value] : e.attributes) attributes += " " + name + "=" + value;
    return std::string(1, e.kind) + " " + std::to_string(e.mode) + " " + std::to_string(e.owner) +
           ":" + std::to_string(e.group) + " [" + e.content.substr(0, 80) + "]" + attributes;
  };
  for (auto const& [path, entry] : a) {
    if (!b.count(path))
      out += "  - " + path + "\n";
    else if (!(b.at(path) == entry))
      out += "  ~ " + path + ": " + brief(entry) + " -> " + brief(b.at(path)) + "\n";
  }
  for (auto const& [path, entry] : b)
    if (!a.count(path)) out += "  + " + path + "\n";
  return out;
}

// The driver's record in the installed-products database: its links to
// collections with their install states.
std::string DriverRecord() {
  std::string const links = opstest::Links();
  std::string out;
  std::string::size_type start = 0;
  for (std::string::size_type end; (end = links.find(';', start)) != std::string::npos;
       start = end + 1) {
    std::string const row = links.substr(start, end - start);
    if (row.find(kStudio) != std::string::npos) out += row + ";";
  }
  return out;
}

struct Outcome {
  std::map<std::string, testsupport::TreeEntry> footprint;
  std::string record;
};

class SilentEndingTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { medium_ = new EndingMedium; }
  static void TearDownTestSuite() {
    delete medium_;
    medium_ = nullptr;
  }

  // A fresh root with the session recorded; what it holds then.
  static Outcome Prepared(testsupport::TestSystemRoot const& root) {
    installerrun::Run prepare = medium_->Silent({"--endingStep=prepare"});
    EXPECT_EQ(prepare.status, 0) << prepare.out << SessionLogs();
    return {Footprint(root.Path()), DriverRecord()};
  }

  // The root after an install that ran to its end, from a root of its own.
  static Outcome const& Installed() {
    static Outcome installed = [] {
      testsupport::TestSystemRoot root;
      Prepared(root);
      installerrun::Run run = medium_->Silent({"--endingStep=wait"});
      EXPECT_EQ(run.status, 0) << run.out << SessionLogs();
      return Outcome{Footprint(root.Path()), DriverRecord()};
    }();
    return installed;
  }

  // Checks the root against the two allowed outcomes; "rolled back",
  // "installed" or a description of what is wrong.
  static std::string Judge(testsupport::TestSystemRoot const& root, Outcome const& before) {
    Outcome const now{Footprint(root.Path()), DriverRecord()};
    if (now.footprint == before.footprint && now.record == before.record) return "rolled back";
    Outcome const& installed = Installed();
    if (now.footprint == installed.footprint && now.record == installed.record &&
        !now.record.empty())
      return "installed";
    return "neither as before nor installed; record '" + now.record + "' (installed '" +
           installed.record + "')\nagainst before:\n" + Describe(before.footprint, now.footprint) +
           "against installed:\n" + Describe(installed.footprint, now.footprint);
  }

  static EndingMedium* medium_;
};

EndingMedium* SilentEndingTest::medium_ = nullptr;

// A run that ends whatever it is doing, whenever: never a crash, never half
// an install, an exit code that says which, and nothing that keeps the next
// install from working.
TEST_F(SilentEndingTest, AWorkflowThatEndsMidInstallLeavesTheRootWholeAndSaysSo) {
  ASSERT_FALSE(Installed().record.empty()) << "the reference install recorded nothing";
  struct Case {
    char const* delay;  // ms after the start; "commit": after the install has ended
    bool throws;
  } const cases[] = {
      {"0", false},  {"1", false},   {"5", false},     {"20", false},     {"40", false},
      {"80", false}, {"120", false}, {"400", false},   {"commit", false}, {"0", true},
      {"40", true},  {"120", true},  {"commit", true},
  };
  for (auto const& c : cases) {
    bool const afterCommit = std::string(c.delay) == "commit";
    std::string const name =
        std::string(c.throws ? "throws" : "returns") +
        (afterCommit ? " after the commit" : std::string(" at ") + c.delay + " ms");
    testsupport::TestSystemRoot root;
    Outcome const before = Prepared(root);
    std::vector<std::string> options;
    if (afterCommit)
      options.push_back("--endingStep=wait");
    else
      options.push_back(std::string("--endingDelay=") + c.delay);
    if (c.throws) options.push_back("--endingThrows=1");
    installerrun::Run run = medium_->Silent(options);

    std::string const verdict = Judge(root, before);
    std::cout << "[ending] workflow " << name << ": exit " << run.status << ", " << verdict
              << std::endl;
    if (verdict == "installed") {
      EXPECT_EQ(run.status, c.throws ? 4 : 0) << name << "\n" << run.out;
    } else {
      EXPECT_EQ(verdict, "rolled back") << name << "\n" << run.out << SessionLogs();
      EXPECT_EQ(run.status, 14) << name << "\n" << run.out;
    }
    EXPECT_EQ(run.out.find("Exit code: 0\n") != std::string::npos, run.status == 0) << run.out;

    if (verdict != "installed") {
      installerrun::Run again = medium_->Silent({"--endingStep=wait"});
      EXPECT_EQ(again.status, 0) << name << ": a later install failed\n"
                                 << again.out << SessionLogs();
      EXPECT_EQ(Judge(root, before), "installed") << name;
    }
  }
}

// A termination signal while the install runs, in two places: the workflow
// busy in its own script (the install stalls on the main thread meanwhile),
// and the workflow waiting for the install inside the installer. The
// handler only records it; the run cancels the install, waits for its
// rollback and exits with 128 plus the signal's number.
TEST_F(SilentEndingTest, ATerminationSignalRollsTheInstallBackAndSaysSo) {
  struct Case {
    char const* name;
    int signal;
    bool waiting;  // the workflow waits for the install rather than running on
  } const cases[] = {
      {"SIGTERM while the workflow runs", SIGTERM, false},
      {"SIGINT while the workflow runs", SIGINT, false},
      {"SIGHUP while the workflow runs", SIGHUP, false},
      {"SIGTERM while the workflow waits", SIGTERM, true},
  };
  for (auto const& c : cases) {
    testsupport::TestSystemRoot root;
    Outcome const before = Prepared(root);
    testsupport::ChildProcess child(
        installerrun::SetupBinary(),
        medium_->Arguments({c.waiting ? "--endingStep=wait" : "--endingDelay=60000"}));
    std::string const appFolder = root.Resolve(kAppFolder);
    ASSERT_TRUE(testsupport::WaitFor([&] { return std::filesystem::exists(appFolder); },
                                     std::chrono::seconds(30)))
        << c.name << ": the install never began";
    child.Signal(c.signal);
    ASSERT_TRUE(child.Wait(std::chrono::seconds(60))) << c.name << ": the run did not end";
    std::string const verdict = Judge(root, before);
    std::cout << "[ending] " << c.name << ": exit " << child.Code() << ", " << verdict << std::endl;
    EXPECT_EQ(child.Code(), 128 + c.signal) << c.name << "\n" << child.Out();
    if (!c.waiting)
      EXPECT_EQ(verdict, "rolled back") << c.name << "\n" << SessionLogs();
    else
      EXPECT_TRUE(verdict == "rolled back" || verdict == "installed") << c.name << ": " << verdict;
    EXPECT_NE(SessionLogs().find("Termination signal"), std::string::npos) << c.name;
  }
}

}  // namespace
