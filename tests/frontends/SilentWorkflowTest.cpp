// Workflow scripts driving payload operations through the published methods:
// in-process on a copy of the sample medium with the scripted runners (the
// install thread, its prompt queue and the database are real), and as the
// built program where the exit code reaches the shell.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "InstallerComposition.h"
#include "SilentTestSupport.h"
#include "database/VuskInterface.h"
#include "engine/FakeRunners.h"
#include "engine/InstallerEngine.h"
#include "engine/InstallerRunTestSupport.h"
#include "engine/OperationTestSupport.h"
#include "foundation/FileSystemPath.h"
#include "platform/MainThreadQueue.h"
#include "support/TestSystemRoot.h"

namespace {

using fakerunners::Kind;
using fakerunners::Outcome;

const std::string kStudio = "{6F3C2A10-5B7D-4E21-9A44-0C1D2E3F4A51}";
const std::string kFonts = "{A1E0B7C4-2D3F-4B59-8C61-7E9F0A1B2C3D}";
const std::string kLegacy = "{D4C3B2A1-0F9E-4D8C-B7A6-958473625140}";
const std::string kHelper = "{5E2B9C71-3A4D-4F68-B1C2-D3E4F5A6B7C8}";

// A copy of the sample medium whose workflow may be replaced.
class WorkflowMedium {
 public:
  WorkflowMedium() { fakerunners::Reset(); }
  std::string Scripts() const { return medium_.Path() + "/resources/common/scripts"; }
  void SetWorkflow(std::string const& text) {
    testsupport::WriteFile(Scripts() + "/silentWorkflow.js", text);
  }
  std::string const& Path() const { return medium_.Path(); }
  std::string ParentOption() const { return medium_.ParentOption(); }

  // The key of the silent session, which holds only the payloads that have
  // full proxy files.
  std::string SessionKey() const { return silenttest::SessionKey(medium_.Path()); }

  // Main in silent mode, in this process; its exit code and what it printed.
  int RunInProcess(std::vector<std::string> extra, std::string& out) const {
    InstallerEngine engine{FileSystemPath(medium_.Path())};
    InstallerComposition::Compose(engine);
    std::vector<std::string> arguments = {"Setup", "--mode=silent"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    testing::internal::CaptureStdout();
    int code = engine.Main(arguments);
    out = testing::internal::GetCapturedStdout();
    return code;
  }

 private:
  installerrun::SampleMedium medium_;
};

std::string const kFollowCancelRemove = R"(
var STUDIO = "{6F3C2A10-5B7D-4E21-9A44-0C1D2E3F4A51}";
var proxy = new ContainerProxy(this);
function expect(condition, what) { if (!condition) throw new Error(what); }
function show(value) { return JSON.stringify(value); }
function poll(read, done) {
  var deadline = new Date().getTime() + 20000, value = read();
  while (!done(value) && new Date().getTime() < deadline) value = read();
  return value;
}

var started = proxy.startOperation(STUDIO, "install", { k: "v" }, false);
expect(started.success === "1", "not started: " + show(started));
expect(proxy.status().isRunning === "1", "not running");
expect(VeltoUtils.errorOf(proxy.startOperation(STUDIO, "install", {}, false)) === 18,
       "a second start while one runs");

expect(show(proxy.call("PostInstallThreadMessage", "0")) === "{}", "cancel not posted");
var question = poll(function () { return proxy.pendingQuestion(); },
                    function (q) { return q.messageID !== undefined; });
expect(question.messageID.length === 31, "message id: " + show(question));
expect(question.data.Buttons[0].name === "yes" && question.data.Buttons[1].name === "no",
       "buttons: " + show(question));
// An answer that is none of the question's buttons is refused, and the
// question keeps waiting for a real one.
var offered = ["99", "0", "3", "8"];
for (var i = 0; i < offered.length; i++) {
  expect(VeltoUtils.errorOf(proxy.answer(question.messageID, offered[i])) === 2,
         "answer " + offered[i] + " not refused");
  expect(proxy.pendingQuestion().messageID === question.messageID, "question gone");
  expect(proxy.status().isRunning === "1", "stopped by answer " + offered[i]);
}
expect(VeltoUtils.errorOf(proxy.answer(question.messageID, "1")) === 0, "not answered");

var status = poll(function () { return proxy.status(); },
                  function (s) { return s.isRunning === "0"; });
expect(status.message.code === "1" && status.percentComplete === "100",
       "not cancelled: " + show(status));
Log("4", "install ended with status " + status.message.code);

// This install hands work to the main thread and waits for it: polling must
// serve it.
expect(proxy.startOperation(STUDIO, "install", {}, false).success === "1", "not restarted");
var installed = poll(function () { return proxy.status(); },
                     function (s) { return s.isRunning === "0"; });
expect(installed.isRunning === "0" && installed.message.code === "0", "install: " + show(installed));
var removed = proxy.startOperation(STUDIO, "remove", {}, true);
expect(removed.message && removed.message.code === "0", "removal: " + show(removed));
SetWorkflowExitCode("17");
)";

TEST(SilentWorkflowTest, ScriptFollowsCancelsAndAnswersAnInstallThenRemoves) {
  WorkflowMedium medium;
  std::string const key = medium.SessionKey();
  ASSERT_EQ(key.size(), 31u);
  medium.SetWorkflow(kFollowCancelRemove);
  Outcome waits;
  waits.waitForControlMessage = true;
  fakerunners::Script(Kind::kInstall, waits);
  // What the payload's own scripts record when the second install goes on,
  // after a Finder refresh that the main thread must run.
  Outcome records;
  records.work = [key] {
    platform::MainThreadQueue::Perform([] {}, true);
    opstest::Seed([&](vuskiSession* s) {
      opstest::AddCollection(s, key.c_str(), kStudio.c_str());
      dbtest::AddPayload(s, key.c_str(), kStudio.c_str());
      opstest::SetPayloadData(s, kStudio.c_str(), kVuskDomainInstallProperties, "sessionID",
                              key.c_str());
    });
  };
  fakerunners::Script(Kind::kInstall, records);

  std::string out;
  EXPECT_EQ(medium.RunInProcess({}, out), 17) << out;
  EXPECT_EQ(out.find("Javascript error"), std::string::npos) << out;
  auto calls = fakerunners::Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].kind, Kind::kInstall);
  EXPECT_EQ(calls[0].properties.at("k"), "v");
  EXPECT_EQ(calls[1].kind, Kind::kInstall);
  EXPECT_EQ(calls[2].kind, Kind::kUninstall);
  EXPECT_EQ(calls[2].payloadCode, kStudio);
}

// What the workflow sets is what the process returns, unless the script then
// fails.
TEST(SilentWorkflowTest, ExitCodeReachesTheShell) {
  struct Case {
    char const* name;
    std::string script;
    int status;
    int code;  // on the last line
  } const cases[] = {
      {"set", "SetWorkflowExitCode('7');", 7, 7},
      {"not a number", "if (SetWorkflowExitCode('7a') !== '{\"_error\":\"2\"}') throw 1;", 0, 0},
      {"set, then a script error", "SetWorkflowExitCode('7'); throw new Error('late');", 4, 4},
      {"never set", "GetInstallStatus();", 0, 0},
      // The shell sees the low byte only: one of 0 must still read as failure.
      {"low byte 0", "SetWorkflowExitCode('256');", 255, 256},
      {"larger than a byte", "SetWorkflowExitCode('9999');", 15, 9999},
  };
  for (auto const& c : cases) {
    WorkflowMedium medium;
    medium.SetWorkflow(c.script);
    installerrun::Run run = installerrun::RunInstaller({"--mode=silent", medium.ParentOption()});
    EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.out;
    std::string const last = "End Velto Setup.  Exit code: " + std::to_string(c.code) + "\n";
    EXPECT_TRUE(run.out.size() >= last.size() &&
                run.out.compare(run.out.size() - last.size(), last.size(), last) == 0)
        << c.name << "\n"
        << run.out;
  }
}

// What the scripts record when an install goes on: the bootstrapper's the
// session's collection, a native payload's (the driver's unless named) its
// payload.
Outcome Records(std::string const& key, bool collection, bool payload,
                std::string const& code = kStudio) {
  Outcome records;
  records.work = [key, collection, payload, code] {
    opstest::Seed([&](vuskiSession* s) {
      if (collection) opstest::AddCollection(s, key.c_str(), kStudio.c_str());
      if (!payload) return;
      dbtest::AddPayload(s, key.c_str(), code.c_str());
      opstest::SetPayloadData(s, code.c_str(), kVuskDomainInstallProperties, "sessionID",
                              key.c_str());
    });
  };
  return records;
}

// The session log of the sample medium's silent session, as written so far.
std::string SessionLog() {
  return testsupport::ReadFile(
      testsupport::CurrentRoot().Resolve("/Library/Logs/Velto/Installers/Sample Studio 2.0.1.log"));
}

// The medium's own workflow: the bootstrapper, every payload of the silent
// session with the driver first, then the collection's properties; a second run finds everything
// installed; the removal deployment file takes it out again.
TEST(SilentWorkflowTest, MediumWorkflowInstallsThenFindsItInstalledThenRemoves) {
  WorkflowMedium medium;
  std::string const key = medium.SessionKey();
  testsupport::WriteFile(medium.Path() + "/Bootstrapper.dmg", "image");
  fakerunners::Script(Kind::kInstall, Records(key, true, false));
  fakerunners::Script(Kind::kInstall, Records(key, false, true));
  fakerunners::Script(Kind::kInstall, Records(key, false, true, kHelper));

  std::string out;
  ASSERT_EQ(medium.RunInProcess({}, out), 0) << out << SessionLog();
  auto calls = fakerunners::Calls();
  ASSERT_EQ(calls.size(), 3u) << "the third party package runs on its own";
  EXPECT_EQ(FileSystemPath(calls[0].payloadPath).NameAsUTF8String(), "Bootstrapper.dmg");
  EXPECT_EQ(calls[0].properties.at("ConfiguringBootstrapper"), "1");
  EXPECT_EQ(calls[0].properties.at("driverVeltoCode"), kStudio);
  EXPECT_EQ(FileSystemPath(calls[1].payloadPath).NameAsUTF8String(), "SampleStudio.dmg");
  EXPECT_EQ(calls[1].properties.at("sessionID"), key);
  EXPECT_EQ(FileSystemPath(calls[2].payloadPath).NameAsUTF8String(), "SampleHelper.dmg");
  EXPECT_EQ(calls[2].properties.at("sessionID"), key);
  EXPECT_EQ(opstest::Links(), key + "|" + kHelper + "|2;" + key + "|" + kStudio + "|2;" + key +
                                  "|" + kLegacy + "|2;");
  std::string log = SessionLog();
  std::size_t legacy = log.find("Silent workflow: install " + kLegacy + " (Legacy Converter)");
  std::size_t studio = log.find("Silent workflow: install " + kStudio + " (Sample Studio)");
  EXPECT_NE(legacy, std::string::npos) << log;
  EXPECT_NE(studio, std::string::npos) << log;
  EXPECT_LT(studio, legacy) << "the driver goes first";
  EXPECT_NE(log.find("Silent workflow: end, exit code 0"), std::string::npos) << log;
  EXPECT_NE(opstest::Rows(("SELECT value FROM collection_data WHERE collectionID = '" + key +
                           "' AND key = 'sessionID'")
                              .c_str()),
            "")
      << "the collection keeps its install properties";

  fakerunners::Reset();
  ASSERT_EQ(medium.RunInProcess({}, out), 0) << out;
  EXPECT_TRUE(fakerunners::Calls().empty())
      << "installed already: only records, and the session needs no bootstrapper";

  ASSERT_EQ(medium.RunInProcess({"--deploymentFile=" + medium.Path() +
                                 "/resources/deployment/SampleStudio.remove.xml"},
                                out),
            0)
      << out << SessionLog();
  calls = fakerunners::Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].kind, Kind::kUninstall);
  EXPECT_EQ(calls[0].payloadCode, kHelper);
  EXPECT_EQ(calls[1].kind, Kind::kUninstall);
  EXPECT_EQ(calls[1].payloadCode, kStudio);
  EXPECT_EQ(calls[2].kind, Kind::kUninstall) << "the bootstrapper goes last";
  EXPECT_EQ(calls[2].payloadCode, "");
  EXPECT_EQ(calls[2].properties.at("sessionID"), key);
  EXPECT_EQ(opstest::Links().find(kLegacy), std::string::npos) << "records-only removal";
}

// A removal that can only change records, and cannot (the payload is
// another collection's alone), is a failure: the run ends there with its
// status instead of passing it for done and going on.
TEST(SilentWorkflowTest, ARemovalWhoseRecordsCannotChangeEndsTheRunAsAFailure) {
  WorkflowMedium medium;
  std::string const key = medium.SessionKey();
  testsupport::WriteFile(medium.Path() + "/Bootstrapper.dmg", "image");
  opstest::Seed([&](vuskiSession* s) {
    opstest::AddCollection(s, key.c_str(), kStudio.c_str());
    dbtest::AddPayload(s, key.c_str(), kStudio.c_str());
    opstest::SetPayloadData(s, kStudio.c_str(), kVuskDomainInstallProperties, "sessionID",
                            key.c_str());
    dbtest::AddPayload(s, key.c_str(), kLegacy.c_str());
    opstest::AddCollection(s, "OTHER", "");
    dbtest::AddPayload(s, "OTHER", kHelper.c_str());
  });
  std::string const links = opstest::Links();

  std::string out;
  EXPECT_EQ(medium.RunInProcess({"--deploymentFile=" + medium.Path() +
                                 "/resources/deployment/SampleStudio.remove.xml"},
                                out),
            2)
      << out << SessionLog();
  std::string const log = SessionLog();
  EXPECT_NE(log.find("VUSK uninstall manipulation failed"), std::string::npos) << log;
  EXPECT_NE(log.find("Silent workflow: remove " + kHelper + " ended with status 2"),
            std::string::npos)
      << log;
  EXPECT_TRUE(fakerunners::Calls().empty()) << "nothing after the failure is removed";
  EXPECT_EQ(opstest::Links(), links);
}

// A deployment file chooses the payloads; the first operation that fails
// ends the run with its status.
TEST(SilentWorkflowTest, MediumWorkflowFollowsTheDeploymentFileAndStopsAtAFailure) {
  WorkflowMedium medium;
  std::string const install =
      "--deploymentFile=" + medium.Path() + "/resources/deployment/SampleStudio.install.xml";
  Outcome fails;
  fails.succeed = false;
  fakerunners::Script(Kind::kInstall, fails);
  std::string out;
  EXPECT_EQ(medium.RunInProcess({install}, out), 2) << out;
  EXPECT_NE(SessionLog().find("Silent workflow: install " + kStudio + " ended with status 2"),
            std::string::npos)
      << SessionLog();

  fakerunners::Reset();
  // Without a bootstrapper on the medium the driver's install goes first.
  fakerunners::Script(Kind::kInstall, Records(medium.SessionKey(), true, true));
  EXPECT_EQ(medium.RunInProcess({install}, out), 0) << out;
  EXPECT_EQ(fakerunners::Calls().size(), 1u);
  EXPECT_EQ(opstest::Links().find(kLegacy), std::string::npos) << "not chosen";
}

}  // namespace
