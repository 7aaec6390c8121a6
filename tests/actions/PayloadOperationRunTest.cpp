// Real installs, repairs and removals of the sample medium's payloads: the
// engine's operations on an install thread, the install-action engine's
// runners, the framing scripts and the payloads' own scripts, in the test's
// system root.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "PayloadRunTestSupport.h"
#include "SampleSessionSupport.h"
#include "actions/QIMEngine.h"
#include "actions/QIMPayloadRunners.h"
#include "database/VuskInterface.h"
#include "database/VuskSession.h"
#include "engine/EngineThreadTestSupport.h"
#include "engine/InstallPayloadOperation.h"
#include "engine/LocalFileSourceProvider.h"
#include "engine/PayloadRunners.h"
#include "engine/ThreadPayloadOperation.h"
#include "foundation/FileSystemUtils.h"
#include "foundation/FileSystemUtilsMac.h"
#include "foundation/FolderResolver.h"
#include "foundation/UIThreadOperationManager.h"
#include "foundation/UserInterfaceMessagePrompt.h"
#include "payload/PayloadAccessor.h"
#include "payload/VUSKQueryUtilities.h"
#include "platform/ApplicationRegistry.h"
#include "platform/FolderLookup.h"
#include "platform/MainThreadQueue.h"
#include "support/SqliteFaults.h"
#include "support/TreeSnapshot.h"

using namespace actionstest;
using testsupport::ReadFile;
using testsupport::TreeSnapshot;

namespace {

char const kDriverCode[] = "{6F3C2A10-5B7D-4E21-9A44-0C1D2E3F4A51}";
char const kUpdateCode[] = "{7A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9}";
char const kLongName[] =
    "Sample Studio 2 Getting Started Guide - the notes on projects, palettes, brushes and "
    "filters that a first session needs, kept under a name long enough to need the long names "
    "of the image.txt";
// The actions of the driver's install: six folders, five copies, one mode,
// then a link, an alias, an owner, a mode and a registration.
constexpr unsigned long kDriverActions = 17;

// An install thread that keeps every percent and log line it is given.
class RecordingThread : public ThreadPayloadOperation {
 public:
  using ThreadPayloadOperation::ThreadPayloadOperation;
  bool SetPercentCompleteAndStatusMessage(unsigned long percent,
                                          ContainerMessage const& message) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      percents_.push_back(percent);
    }
    return ThreadPayloadOperation::SetPercentCompleteAndStatusMessage(percent, message);
  }
  void AppendToLog(LogLevel level, std::string const& text) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(text);
    }
    ThreadPayloadOperation::AppendToLog(level, text);
  }
  std::vector<unsigned long> Percents() {
    std::lock_guard<std::mutex> lock(mutex_);
    return percents_;
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<unsigned long> percents_;
  std::vector<std::string> lines_;
};

// A removal or repair handed straight to the runners, as the operations that
// read the records do.
class RunnerOperation : public enginetest::TestThreadOperation {
 public:
  enum Kind { kRepair, kRemove };
  RunnerOperation(Kind kind, std::string subject, std::map<std::string, std::string> properties)
      : kind_(kind), subject_(std::move(subject)), properties_(std::move(properties)) {}
  int operator()(UIThreadOperationManager& queue,
                 std::vector<UserInterfaceMessagePrompt>& prompts) override {
    unsigned long status = 0;
    if (kind_ == kRepair)
      return PayloadRunners::Instance()->RepairPayload(FileSystemPath(subject_), properties_, *this,
                                                       queue, prompts, status);
    return PayloadRunners::Instance()->UninstallPayload(subject_, properties_, *this, queue,
                                                        prompts, status);
  }
  std::string GetOperationType() const override { return "RunnerOperation"; }

 private:
  Kind kind_;
  std::string subject_;
  std::map<std::string, std::string> properties_;
};

struct Outcome {
  int result = -1;
  int status = -1;
  std::vector<unsigned long> percents;
  std::vector<std::string> lines;
};

// The picture of the system root that an operation must keep: everything but
// the logs and the tools' run records under "/var", and the volumes.
std::map<std::string, TreeSnapshot> Picture() {
  std::map<std::string, TreeSnapshot> picture;
  for (auto const& entry : fs::directory_iterator(testsupport::CurrentRoot().Path())) {
    std::string name = entry.path().filename().string();
    if (name == "var" || name == "Volumes") continue;
    picture[name] = TreeSnapshot::Take(entry.path().string());
  }
  return picture;
}

std::string Difference(std::map<std::string, TreeSnapshot> const& before,
                       std::map<std::string, TreeSnapshot> const& after) {
  std::string text;
  for (auto const& [name, snapshot] : after) {
    auto found = before.find(name);
    if (found == before.end())
      text += "new top-level entry " + name + "\n";
    else
      text += TreeSnapshot::Difference(found->second, snapshot);
  }
  for (auto const& [name, snapshot] : before)
    if (!after.count(name)) text += "lost top-level entry " + name + "\n";
  return text;
}

class PayloadOperationRun : public testing::Test {
 protected:
  void SetUp() override {
    PayloadRunners::SetInstance(std::make_shared<QIMPayloadRunners>());
    // What any first operation makes once and keeps: the database files, the
    // standard folders, the folder that holds deleted files until commit.
    vuskiSession* session = nullptr;
    ASSERT_EQ(vuskOpenSession(&session), kVuskStatusSuccess);
    ASSERT_EQ(vuskCloseSession(session), kVuskStatusSuccess);
    for (char const* token : {"VeltoCommon", "SharedDocuments", "UserInternetPlugins",
                              "UserPreferences", "Utilities", "ScriptingAdditions"}) {
      FileSystemPath folder;
      ASSERT_TRUE(FolderResolver::ExpandPathKey(token, folder)) << token;
    }
    std::string cleanup;
    platform::FindFolderOnVolume(testsupport::CurrentRoot().Path(),
                                 platform::kChewableItemsFolderType, true, cleanup);
    fs::create_directories(UninstallFolder());
  }
  void TearDown() override {
    QIMEngine::FailCommandForTesting(0);
    FileSystemFaults::Reset();
    PayloadRunners::SetInstance(nullptr);
  }

  // The payload folder `name` of the sample medium (or of its updates), copied
  // into the test's medium with its image built.
  std::shared_ptr<PayloadAccessor> Payload(std::string const& from, std::string const& name) {
    std::string const folder = medium_.Path() + "/payloads/" + name;
    fs::create_directories(folder);
    fs::copy(std::string(VELTO_FIXTURES_DIR) + "/medium/" + from + "/" + name, folder,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    std::string const image = folder + "/" + name + ".image";
    std::string const dmg = folder + "/" + name + ".dmg";
    fs::remove(dmg);
    testsupport::BuildImage(image, dmg);
    std::string proxyPath = folder + "/" + name + ".proxy.xml";
    auto store = std::make_shared<PayloadProxy::ProxyFileDataStore>();
    EXPECT_TRUE(store->Load(proxyPath));
    std::vector<ConfigurationData::VolumeInfo> volumes;
    return std::make_shared<PayloadAccessor>(FileSystemPath(medium_.Path()),
                                             FileSystemPath(proxyPath), FileSystemPath(dmg), store,
                                             volumes);
  }
  std::string ImageOf(std::string const& name) const {
    return medium_.Path() + "/payloads/" + name + "/" + name + ".dmg";
  }

  // Runs `operation` on an install thread to its end; `onStart` may arrange
  // things that need the thread, and every question is answered `answer`.
  Outcome Run(std::shared_ptr<ThreadOperation> operation,
              std::function<void(std::shared_ptr<RecordingThread> const&)> onStart = {},
              unsigned long answer = NOLTUIRequest::kResponseYes) {
    auto queue = std::make_shared<UIThreadOperationManager>(nullptr);
    auto prompts = std::make_shared<std::vector<UserInterfaceMessagePrompt>>();
    auto thread = std::make_shared<RecordingThread>(operation, queue, prompts, "");
    thread->SetUICallManager(queue.get());
    if (onStart) onStart(thread);
    EXPECT_TRUE(thread->Run());
    for (int i = 0; i < 3000 && thread->IsRunning(); ++i) {
      bool pending = false;
      std::string id, json;
      if (queue->PeekThreadMessage(pending, id, json) && pending)
        queue->PopThreadMessage(id, answer);
      platform::MainThreadQueue::ServeFor(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(thread->IsRunning());
    Outcome outcome;
    outcome.result = operation->GetResult();
    outcome.status = operation->GetStatusMessage().Code();
    outcome.percents = thread->Percents();
    outcome.lines = thread->Lines();
    return outcome;
  }

  Outcome Install(std::shared_ptr<PayloadAccessor> const& payload,
                  std::function<void(std::shared_ptr<RecordingThread> const&)> onStart = {},
                  std::string image = "", std::string const& session = "") {
    if (image.empty())
      image = payload->proxyPath.Parent().AsNative() + "/" +
              payload->proxyPath.Parent().NameAsNative() + ".dmg";
    LocalFileSourceProvider source{FileSystemPath(image)};
    std::map<std::string, std::string> properties{{"INSTALLDIR", Home()}};
    if (!session.empty()) properties["sessionID"] = session;
    auto operation = std::make_shared<InstallPayloadOperation<LocalFileSourceProvider>>(
        payload, session.empty() ? "session-1" : session, FileSystemPath(medium_.Path()), source,
        properties);
    return Run(operation, std::move(onStart));
  }

  // Records the session `session` whose driver is `driverCode`, as the
  // session's own bootstrapper operation does before any payload installs;
  // a payload installed in it then writes its own record.
  void RecordSession(std::string const& session, std::string const& driverCode) {
    std::string const image = medium_.Path() + "/Bootstrapper.dmg";
    if (!Exists(image)) {
      ASSERT_TRUE(testsupport::MakeImage(
          VELTO_FIXTURES_DIR "/medium/resources/bootstrapper/Bootstrapper.image", image));
    }
    RecordSampleSession(image, session, driverCode, medium_.Path());
  }

  static std::string Home() {
    return testsupport::CurrentRoot().Resolve("/Applications/Sample Studio 2");
  }

  testsupport::TempDir medium_;
  TestBundle bundle_;
};

mode_t ModeOf(std::string const& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode;
}

TEST_F(PayloadOperationRun, TheDriverInstallsWhereItsProxySaysAndSavesItsUninstallScript) {
  auto driver = Payload("payloads", "SampleStudio");
  Outcome outcome = Install(driver);
  ASSERT_EQ(outcome.result, 0) << testing::PrintToString(outcome.lines);
  EXPECT_EQ(outcome.status, 0);

  std::string const home = Home();
  std::string const assets =
      std::string(VELTO_FIXTURES_DIR) + "/medium/payloads/SampleStudio/SampleStudio.image/Assets";
  struct Item {
    std::string path;
    mode_t mode;
    std::string source;  // the asset it is a copy of, if any
  } const items[] = {
      {"", S_IFDIR | 0755, ""},
      {"/Sample Studio.app/Contents/MacOS", S_IFDIR | 0755, ""},
      {"/Settings", S_IFDIR | 0700, ""},
      {"/ReadMe.txt", S_IFREG | 0644, "/ReadMe.txt"},
      {"/Sample Studio.app/Contents/MacOS/Sample Studio", S_IFREG | 0755,
       "/Sample Studio.app/Contents/MacOS/Sample Studio"},
      {"/Settings/Studio Licence.txt", S_IFREG | 0600, "/Settings/Studio Licence.txt"},
      {std::string("/Documents/") + kLongName, S_IFREG | 0644,
       std::string("/Documents/") + kLongName},
  };
  for (auto const& item : items) {
    EXPECT_EQ(ModeOf(home + item.path), item.mode) << item.path;
    if (!item.source.empty()) {
      EXPECT_EQ(ReadFile(home + item.path), ReadFile(assets + item.source)) << item.path;
    }
  }

  // The link, the alias, the owner and the read-only mode; the app registered.
  EXPECT_EQ(fs::read_symlink(home + "/Sample Studio").string(),
            "Sample Studio.app/Contents/MacOS/Sample Studio");
  FileSystemPath aliasTarget("/");
  EXPECT_TRUE(FileSystemUtilsMac::GetMacAliasTarget(FileSystemPath(home + "/Sample Studio Alias"),
                                                    aliasTarget));
  EXPECT_EQ(aliasTarget.AsUTF8String(), home + "/Sample Studio.app");
  struct stat app {};
  ASSERT_EQ(::stat((home + "/Sample Studio.app").c_str(), &app), 0);
  EXPECT_EQ(app.st_uid, ::geteuid());
  EXPECT_EQ(ModeOf(home + "/Sample Studio.app/Contents/Info.plist"), S_IFREG | 0444);
  std::string registered;
  EXPECT_TRUE(platform::ApplicationRegistry::Find(0, "com.example.samplestudio", "", registered));
  EXPECT_EQ(registered, home + "/Sample Studio.app");

  // Progress: 0 first, rising below 100 until the end, then only 100.
  auto const& percents = outcome.percents;
  auto const end = std::find(percents.begin(), percents.end(), 100u);
  ASSERT_NE(end, percents.end());
  EXPECT_EQ(percents.front(), 0u);
  EXPECT_TRUE(std::is_sorted(percents.begin(), end)) << testing::PrintToString(percents);
  EXPECT_TRUE(std::all_of(end, percents.end(), [](unsigned long p) { return p == 100; }));
  EXPECT_NE(std::find(percents.begin(), end, 94u), end) << "17 of 18 steps";

  // The uninstall script: the conditional block, then one entry per step
  // that can be undone, newest first, each with its progress line.
  std::string const quoted = "'" + home;
  auto undoCall = [&](std::string const& name, std::string const& relative) {
    std::string p = quoted + relative + "'";
    return "if (QIMPathExists(" + p + ") && !" + name + "(" + p +
           ")) throw new Error('Unable to remove ' + " + p + ");\n";
  };
  auto undoFile = [&](std::string const& relative) { return undoCall("QIMDeleteFile", relative); };
  auto restore = [&](std::string const& name, std::string const& relative,
                     std::string const& args) {
    std::string p = quoted + relative + "'";
    return "if (QIMPathExists(" + p + ") && !" + name + "(" + p + ", " + args +
           ")) throw new Error('Unable to restore ' + " + p + ");\n";
  };
  std::string const ownerArgs =
      "'" + std::to_string(::geteuid()) + "', '" + std::to_string(::getegid()) + "'";
  auto undoFolder = [&](std::string const& relative) {
    std::string p = quoted + relative + "'";
    return "if (QIMConditions.isEmptyFolder(" + p + "))\t{\n\tif (QIMPathExists(" + p +
           ") && !QIMDeleteDirectory(" + p + ")) throw new Error('Unable to remove ' + " + p +
           ");\n}\n";
  };
  std::string const image =
      std::string(VELTO_FIXTURES_DIR) + "/medium/payloads/SampleStudio/SampleStudio.image";
  struct Section {
    std::string what, text;
  } const sections[] = {
      {"conditional block", ReadFile(bundle_.Script("InstallConditionsPrefix.js")) +
                                ReadFile(image + "/Conditions.js") +
                                ReadFile(bundle_.Script("InstallConditionsSuffix.js")) +
                                "SetFractionComplete(1, 16);\n"},
      {"read-only property list",
       restore("QIMChmodCommand", "/Sample Studio.app/Contents/Info.plist", "420") +
           "SetFractionComplete(2, 16);\n"},
      {"owner of the app", restore("QIMChownCommand", "/Sample Studio.app", ownerArgs) +
                               "SetFractionComplete(3, 16);\n"},
      {"alias", undoFile("/Sample Studio Alias") + "SetFractionComplete(4, 16);\n"},
      {"link", undoCall("QIMDeleteSymlink", "/Sample Studio") + "SetFractionComplete(5, 16);\n"},
      {"long name",
       undoFile(std::string("/Documents/") + kLongName) + "SetFractionComplete(6, 16);\n"},
      {"licence", undoFile("/Settings/Studio Licence.txt") + "SetFractionComplete(7, 16);\n"},
      {"executable", undoFile("/Sample Studio.app/Contents/MacOS/Sample Studio") +
                         "SetFractionComplete(8, 16);\n"},
      {"property list",
       undoFile("/Sample Studio.app/Contents/Info.plist") + "SetFractionComplete(9, 16);\n"},
      {"read me", undoFile("/ReadMe.txt") + "SetFractionComplete(10, 16);\n"},
      {"Documents", undoFolder("/Documents") + "SetFractionComplete(11, 16);\n"},
      {"Settings", undoFolder("/Settings") + "SetFractionComplete(12, 16);\n"},
      {"MacOS", undoFolder("/Sample Studio.app/Contents/MacOS") + "SetFractionComplete(13, 16);\n"},
      {"Contents", undoFolder("/Sample Studio.app/Contents") + "SetFractionComplete(14, 16);\n"},
      {"app", undoFolder("/Sample Studio.app") + "SetFractionComplete(15, 16);\n"},
      {"home", undoFolder("") + "SetFractionComplete(16, 16);\n"},
  };
  std::string const saved = ReadFile(UninstallScript(kDriverCode));
  std::size_t at = 0;
  for (auto const& section : sections) {
    EXPECT_EQ(saved.substr(at, section.text.size()), section.text) << section.what;
    at += section.text.size();
  }
  EXPECT_EQ(at, saved.size());
}

TEST_F(PayloadOperationRun, AFailureAtAnyPointLeavesTheSystemAsItWas) {
  auto driver = Payload("payloads", "SampleStudio");
  // The same payload with instructions that throw once all steps are done.
  std::string const throwingImage = medium_.Path() + "/payloads/SampleStudio/SampleStudio.image";
  testsupport::WriteFile(throwingImage + "/Instructions.js", [&] {
    std::string text = ReadFile(throwingImage + "/Instructions.js");
    std::string const run = "SampleStudio.run();";
    text.insert(text.rfind(run),
                "SampleStudio.steps.push({ what: 'refuse', run: function () {\n"
                "  throw new Error('refused after every step'); } });\n");
    return text;
  }());
  std::string const throwingDmg = medium_.Path() + "/Throwing.dmg";
  ASSERT_TRUE(testsupport::MakeImage(throwingImage, throwingDmg));

  auto const before = Picture();
  for (unsigned long k = 1; k <= kDriverActions; ++k) {
    QIMEngine::FailCommandForTesting(k);
    Outcome outcome = Install(driver);
    QIMEngine::FailCommandForTesting(0);
    EXPECT_EQ(outcome.result, 1) << "action " << k;
    EXPECT_EQ(outcome.status, 2) << "action " << k;
    EXPECT_EQ(outcome.percents.back(), 100u) << "action " << k;
    EXPECT_TRUE(Contains(outcome.lines, "InstallPayload failed.")) << "action " << k;
    EXPECT_EQ(Difference(before, Picture()), "") << "action " << k;
  }

  // A failure of the file layer at any of its operations, the save included.
  FileSystemFaults::Reset();
  ASSERT_EQ(Install(driver).result, 0);
  unsigned long const fileOperations = FileSystemFaults::OperationCount();
  {
    // Back to the start for the walk.
    Outcome removal = Run(std::make_shared<RunnerOperation>(RunnerOperation::kRemove, kDriverCode,
                                                            std::map<std::string, std::string>{}));
    ASSERT_EQ(removal.result, 0);
    ASSERT_EQ(Difference(before, Picture()), "");
  }
  ASSERT_GT(fileOperations, kDriverActions);
  for (unsigned long k = 1; k <= fileOperations; ++k) {
    FileSystemFaults::Reset();
    FileSystemFaults::FailNthOperation(k);
    Outcome outcome = Install(driver);
    bool const injected = FileSystemFaults::HasInjectedFailure();
    FileSystemFaults::Reset();
    if (outcome.result == 0) {
      // Only a failure that nothing consults (a read the script does not need)
      // may let the install through; then the removal undoes it.
      ASSERT_TRUE(injected) << "file operation " << k;
      ASSERT_EQ(Run(std::make_shared<RunnerOperation>(RunnerOperation::kRemove, kDriverCode,
                                                      std::map<std::string, std::string>{}))
                    .result,
                0);
    } else {
      EXPECT_EQ(outcome.status, 2) << "file operation " << k;
    }
    EXPECT_EQ(Difference(before, Picture()), "") << "file operation " << k;
  }

  // Instructions that throw after all their steps.
  Outcome thrown = Install(driver, {}, throwingDmg);
  EXPECT_EQ(thrown.status, 2);
  EXPECT_TRUE(Contains(thrown.lines, "refused after every step"));
  EXPECT_EQ(Difference(before, Picture()), "");

  // A cancellation confirmed with Yes in the middle of the install.
  Outcome cancelled = Install(driver, [](std::shared_ptr<RecordingThread> const& thread) {
    std::weak_ptr<RecordingThread> weak = thread;
    // The hook is copied for every call: the count lives outside it.
    auto count = std::make_shared<int>(0);
    FileSystemFaults::SetOperationHook(
        [weak, count](FileSystemFaults::Operation, std::string const&) {
          if (++*count == 5)
            if (auto locked = weak.lock()) locked->PostMessage(NOLTMessage(0));
        });
  });
  FileSystemFaults::Reset();
  EXPECT_EQ(cancelled.result, 1);
  EXPECT_EQ(cancelled.status, 1);
  EXPECT_TRUE(Contains(cancelled.lines, "InstallPayload was cancelled."));
  EXPECT_EQ(Difference(before, Picture()), "");
}

TEST_F(PayloadOperationRun, RemovalRestoresTheTreeAndRepairPutsBackWhatIsMissing) {
  auto driver = Payload("payloads", "SampleStudio");
  auto const before = Picture();
  ASSERT_EQ(Install(driver).result, 0);
  testsupport::WriteFile(UninstallDatabase(kDriverCode), "relocation data");
  auto const installed = Picture();

  // A repair of an intact install changes nothing; one with a file missing
  // puts it back with its mode.
  std::string const licence = Home() + "/Settings/Studio Licence.txt";
  fs::remove(licence);
  Outcome repaired = Run(std::make_shared<RunnerOperation>(
      RunnerOperation::kRepair, ImageOf("SampleStudio"), std::map<std::string, std::string>{}));
  ASSERT_EQ(repaired.result, 0) << testing::PrintToString(repaired.lines);
  EXPECT_TRUE(Contains(repaired.lines, "Repairing Sample Studio 2 in " + Home()));
  EXPECT_EQ(Difference(installed, Picture()), "");

  // A removal whose script is missing fails and changes nothing.
  fs::rename(UninstallScript(kDriverCode), UninstallScript(kDriverCode) + ".aside");
  Outcome missing = Run(std::make_shared<RunnerOperation>(RunnerOperation::kRemove, kDriverCode,
                                                          std::map<std::string, std::string>{}));
  EXPECT_EQ(missing.status, 2);
  EXPECT_TRUE(
      Contains(missing.lines, "Unable to read instructions from " + UninstallScript(kDriverCode)));
  fs::rename(UninstallScript(kDriverCode) + ".aside", UninstallScript(kDriverCode));
  EXPECT_EQ(Difference(installed, Picture()), "");

  Outcome removed = Run(std::make_shared<RunnerOperation>(RunnerOperation::kRemove, kDriverCode,
                                                          std::map<std::string, std::string>{}));
  ASSERT_EQ(removed.result, 0) << testing::PrintToString(removed.lines);
  EXPECT_EQ(removed.percents.back(), 100u);
  EXPECT_FALSE(Exists(UninstallScript(kDriverCode)));
  EXPECT_FALSE(Exists(UninstallDatabase(kDriverCode)));
  EXPECT_EQ(Difference(before, Picture()), "");
}

// The version the installed-products database holds for `code` and whether
// it is installed in `collection`: "<none>" when it holds no record.
std::string RecordOf(std::string const& collection, std::string const& code) {
  vuskiSession* session = nullptr;
  EXPECT_EQ(vuskOpenSession(&session), kVuskStatusSuccess);
  if (!session) return "<no database>";
  vuskPayload payload{};
  std::string text = "<none>";
  if (vuskGetPayload(session, code.c_str(), &payload) == kVuskStatusSuccess) {
    vuskInstallState state = 0;
    vuskGetInstallState(session, collection.c_str(), code.c_str(), &state);
    text = std::string(payload.version ? payload.version : "") +
           (state == kVuskInstallStateInstalled ? " installed" : " not installed");
  }
  vuskCloseSession(session);
  return text;
}

// Both payloads in recorded sessions, so each writes its own record: the
// database lists the update, not the version it replaced, and a failure
// anywhere leaves the records as they were.
TEST_F(PayloadOperationRun, AnUpdateRemovesThePayloadItUpgradesInTheSameOperation) {
  auto driver = Payload("payloads", "SampleStudio");
  auto update = Payload("updates", "SampleStudioUpdate");
  RecordSession("session-1", kDriverCode);
  ASSERT_EQ(Install(driver, {}, "", "session-1").result, 0);
  ASSERT_EQ(RecordOf("session-1", kDriverCode), "2.0.1 installed");
  RecordSession("session-2", kUpdateCode);
  auto const installed = Picture();

  // A failure anywhere in the upgrade, in the removal of the driver or in the
  // update's own steps, rolls both back. The driver's removal deletes its
  // relocation data and undoes its sixteen steps (its record stays for the
  // update to replace); then the update makes its folder, copies its notes
  // and writes its record (actions 18 to 20).
  for (unsigned long k : {2ul, 7ul, 17ul, 18ul, 19ul, 20ul}) {
    QIMEngine::FailCommandForTesting(k);
    Outcome outcome = Install(update, {}, "", "session-2");
    QIMEngine::FailCommandForTesting(0);
    EXPECT_EQ(outcome.status, 2) << "action " << k;
    EXPECT_EQ(Difference(installed, Picture()), "") << "action " << k;
    EXPECT_EQ(RecordOf("session-1", kDriverCode), "2.0.1 installed") << "action " << k;
    EXPECT_EQ(RecordOf("session-2", kUpdateCode), "<none>") << "action " << k;
  }

  Outcome upgraded = Install(update, {}, "", "session-2");
  ASSERT_EQ(upgraded.result, 0) << testing::PrintToString(upgraded.lines);
  EXPECT_TRUE(Contains(upgraded.lines, std::string("Uninstalling ") + kDriverCode +
                                           " as part of upgrade installation."));
  EXPECT_FALSE(Exists(Home() + "/ReadMe.txt"));
  EXPECT_FALSE(Exists(Home() + "/Sample Studio.app"));
  EXPECT_EQ(ReadFile(Home() + "/Update Notes.txt"),
            "Sample Studio 2.0.2 replaces 2.0.1 and keeps your projects.\n");
  EXPECT_FALSE(Exists(UninstallScript(kDriverCode)));
  EXPECT_FALSE(Exists(UninstallDatabase(kDriverCode)));
  EXPECT_TRUE(Exists(UninstallScript(kUpdateCode)));
  EXPECT_EQ(RecordOf("session-2", kUpdateCode), "2.0.2 installed");
  EXPECT_EQ(RecordOf("session-1", kDriverCode), "<none>");

  // The update's removal takes its record and its files away.
  Outcome removed = Run(std::make_shared<RunnerOperation>(RunnerOperation::kRemove, kUpdateCode,
                                                          std::map<std::string, std::string>{}));
  ASSERT_EQ(removed.result, 0) << testing::PrintToString(removed.lines);
  EXPECT_EQ(RecordOf("session-2", kUpdateCode), "<none>");
  EXPECT_FALSE(Exists(Home()));
  EXPECT_FALSE(Exists(UninstallScript(kUpdateCode)));
}

TEST_F(PayloadOperationRun, AnImageThatCannotBeAttachedRunsNoScript) {
  auto driver = Payload("payloads", "SampleStudio");
  fs::remove(ImageOf("SampleStudio"));
  auto const before = Picture();
  Outcome outcome = Install(driver);
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.percents.front(), 0u);
  EXPECT_EQ(outcome.percents.back(), 100u);
  EXPECT_FALSE(Contains(outcome.lines, "Reading instructions from "));
  EXPECT_EQ(Difference(before, Picture()), "");
}

}  // namespace

namespace {

TEST_F(PayloadOperationRun, ADatabaseThatFailsToCommitFailsTheInstallWithStatus2) {
  testsupport::SqliteFaults::Install();
  testsupport::SqliteFaults::ResetOnExit resetFaults;
  // The session recorded first, as the bootstrapper's own operation does, so
  // that the driver writes its uninstall database and its record.
  std::string const bootstrapper = medium_.Path() + "/Bootstrapper.dmg";
  ASSERT_TRUE(testsupport::MakeImage(
      VELTO_FIXTURES_DIR "/medium/resources/bootstrapper/Bootstrapper.image", bootstrapper));
  ASSERT_NO_FATAL_FAILURE(
      RecordSampleSession(bootstrapper, "session-1", kDriverCode, medium_.Path()));
  // The configuration databases and the Uninstall folder as a first recorded
  // install leaves them, so that the picture shows what this install changes.
  vuskiSession* configuration = nullptr;
  ASSERT_EQ(kdwOpenSession(&configuration), kVuskStatusSuccess);
  vuskCloseSession(configuration);
  ASSERT_EQ(::chown(UninstallFolder().c_str(), 0, 80), 0);
  auto driver = Payload("payloads", "SampleStudio");
  auto const install = [&] {
    LocalFileSourceProvider source{FileSystemPath(ImageOf("SampleStudio"))};
    return Run(std::make_shared<InstallPayloadOperation<LocalFileSourceProvider>>(
        driver, "session-1", FileSystemPath(medium_.Path()), source,
        std::map<std::string, std::string>{{"INSTALLDIR", Home()}, {"sessionID", "session-1"}}));
  };
  auto const before = Picture();

  // The uninstall database that the install creates cannot lose its journal
  // at the commit (the journal of its schema goes first).
  testsupport::SqliteFaults::FailNext(testsupport::SqliteFaults::kDelete,
                                      std::string("/") + kDriverCode + ".db-journal", 1);
  Outcome failed = install();
  EXPECT_TRUE(testsupport::SqliteFaults::Failed()) << testing::PrintToString(failed.lines);
  testsupport::SqliteFaults::Reset();
  EXPECT_EQ(failed.result, 1);
  EXPECT_EQ(failed.status, 2);
  EXPECT_TRUE(Contains(failed.lines, std::string("Unable to commit the changes to the uninstall "
                                                 "database ") +
                                         kDriverCode + ".db; rolling back the operation."));
  EXPECT_EQ(Difference(before, Picture()), "");

  // The next install finds nothing in its way.
  Outcome installed = install();
  EXPECT_EQ(installed.status, 0);
  EXPECT_TRUE(Exists(UninstallDatabase(kDriverCode)));
}

}  // namespace
