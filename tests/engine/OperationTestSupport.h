#pragma once
// Helpers of the payload operation tests: run an operation on a real install
// thread, read its log, seed and read the installed-products database of the
// test's system root, and write small proxy files.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "database/DatabaseRecords.h"
#include "database/VUSKSessionPtr.h"
#include "database/VuskFiles.h"
#include "database/VuskInterface.h"
#include "database/VuskSession.h"
#include "database/VuskiDataStore.h"
#include "engine/FakeRunners.h"
#include "engine/ThreadOperation.h"
#include "engine/ThreadPayloadOperation.h"
#include "engine/ThreadPayloadOperationState.h"
#include "foundation/FileSystemPath.h"
#include "foundation/LogFactory.h"
#include "foundation/Logger.h"
#include "foundation/UIThreadOperationManager.h"
#include "foundation/UserInterfaceMessagePrompt.h"
#include "payload/PayloadAccessor.h"
#include "payload/PayloadOperationConstants.h"
#include "payload/ProxyFileDataStore.h"
#include "platform/MainThreadQueue.h"
#include "platform/SystemRoot.h"
#include "support/TestSystemRoot.h"

namespace opstest {

inline const std::string kLogName = "OperationsTest";

// The names the operation tests speak in.
using fakerunners::Kind;
using fakerunners::Outcome;
using PayloadOperationConstants::kActionInstall;
using PayloadOperationConstants::kActionRemove;
using PayloadOperationConstants::kActionRepair;
using StringMap = std::map<std::string, std::string>;

// The collection the operations under test record into.
inline constexpr char kSession[] = "SESSION";

// The system root the process points at now (a test may make a fresh one).
inline std::string Root() { return platform::SystemRoot::Path(); }

inline std::string LogPath() { return Root() + "/operations.log"; }

// The operation's log so far.
inline std::string LogText() { return testsupport::ReadFile(LogPath()); }

// What the engine holds of a started operation.
struct Started {
  std::shared_ptr<ThreadOperation> operation;
  std::shared_ptr<UIThreadOperationManager> queue;
  std::shared_ptr<std::vector<UserInterfaceMessagePrompt>> prompts;
  std::shared_ptr<ThreadPayloadOperation> thread;
};

// Main thread: serves the main-thread queue until `done` or a generous limit.
template <typename Predicate>
bool WaitUntil(Predicate done) {
  for (int i = 0; i < 1000 && !done(); ++i)
    platform::MainThreadQueue::ServeFor(std::chrono::milliseconds(10));
  return done();
}

inline Started Start(std::shared_ptr<ThreadOperation> operation) {
  Logger* logger = LogFactory::Instance()->GetLogger(kLogName);
  logger->SetLevel(LogAppender::kLogDebug);
  logger->SetLogfilePath(LogPath());
  Started started;
  started.operation = operation;
  started.queue = std::make_shared<UIThreadOperationManager>(nullptr);
  started.prompts = std::make_shared<std::vector<UserInterfaceMessagePrompt>>();
  started.thread =
      std::make_shared<ThreadPayloadOperation>(operation, started.queue, started.prompts, kLogName);
  started.thread->SetUICallManager(started.queue.get());
  EXPECT_TRUE(started.thread->Run());
  return started;
}

inline ThreadPayloadOperationState Status(Started& started) {
  ThreadPayloadOperationState state;
  EXPECT_TRUE(started.thread->GetStatus(state));
  return state;
}

// Runs `operation` to its end; the final record.
inline ThreadPayloadOperationState RunToEnd(std::shared_ptr<ThreadOperation> operation) {
  Started started = Start(std::move(operation));
  EXPECT_TRUE(WaitUntil([&] { return !started.thread->IsRunning(); }));
  return Status(started);
}

// Changes to the installed-products database, made in one session that is
// committed and closed before an operation runs.
inline void Seed(std::function<void(vuskiSession*)> change) {
  vuskiSession* session = nullptr;
  ASSERT_EQ(kVuskStatusSuccess, vuskOpenSession(&session));
  change(session);
  ASSERT_EQ(kVuskStatusSuccess, vuskCloseSession(session));
}

inline void AddCollection(vuskiSession* session, const char* id, const char* driver) {
  ASSERT_EQ(kVuskStatusSuccess, vuskAddCollection(session, id, driver));
}

using dbtest::AddPayload;

inline void SetPayloadData(vuskiSession* session, const char* code, vuskDomain domain,
                           const char* key, const char* value) {
  ASSERT_EQ(kVuskStatusSuccess, vuskSetPayloadData(session, code, domain, key, value));
}

// The rows of `sql` read in a session of their own: columns joined by "|",
// each row ended by ";".
inline std::string Rows(const char* sql) {
  vuskiSession* session = nullptr;
  if (vuskOpenSession(&session) != kVuskStatusSuccess) return "<no database>";
  std::string out = dbtest::Rows(*session->store, sql);
  vuskSessionRollback(session);
  vuskCloseSession(session);
  return out;
}

inline std::string Links() {
  return Rows(
      "SELECT collectionID, payloadID, installState FROM nolt_collection_payload ORDER BY 1, 2");
}
inline std::string RecordedPayloads() {
  return Rows("SELECT payloadID FROM nolt_payload ORDER BY 1");
}
inline std::string Collections() {
  return Rows("SELECT collectionID, collectionPayloadID FROM nolt_collection ORDER BY 1");
}

// The bytes of "vusk.db".
inline std::string DatabaseFile() {
  std::string path;
  if (!vuskiDatabaseFile(VuskiDatabase::kInstalledProducts, path)) return "<no path>";
  return testsupport::ReadFile(path);
}

// A proxy file for a payload named `name` inside "<root>/medium/payloads",
// loaded into an accessor. `body` goes inside the PayloadInfo element.
inline std::shared_ptr<PayloadAccessor> LoadPayload(const std::string& name,
                                                    const std::string& body) {
  const std::string medium = Root() + "/medium";
  const std::string folder = medium + "/payloads/" + name;
  EXPECT_EQ(0, testsupport::RunShell("mkdir -p '" + folder + "'"));
  const std::string proxyPath = folder + "/" + name + ".proxy.xml";
  testsupport::WriteFile(
      proxyPath, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<PayloadInfo version=\"1.0\">" +
                     body + "</PayloadInfo>\n");
  auto store = std::make_shared<PayloadProxy::ProxyFileDataStore>();
  EXPECT_TRUE(store->Load(proxyPath));
  std::vector<ConfigurationData::VolumeInfo> volumes;
  return std::make_shared<PayloadAccessor>(FileSystemPath(medium), FileSystemPath(proxyPath),
                                           FileSystemPath(folder + "/" + name + ".dmg"), store,
                                           volumes);
}

// The InstallerProperties, BuildInfo and Satisfies of a payload.
inline std::string Description(const std::string& code, const std::string& family = "Studio") {
  return "<InstallerProperties><Property name=\"VeltoCode\">" + code +
         "</Property><Property name=\"ProductName\">Product " + code +
         "</Property><Property name=\"ProductVersion\">2.0</Property></InstallerProperties>"
         "<BuildInfo><Property name=\"Created\">20260101.r.1</Property></BuildInfo>"
         "<Satisfies><ProductInfo><Family>" +
         family + "</Family><ProductName>Product " + code +
         "</ProductName><ProductVersion>2.0</ProductVersion></ProductInfo></Satisfies>";
}

// One case of a table run in a system root of its own, from an empty script
// and no calls.
struct FreshCase {
  FreshCase() { fakerunners::Reset(); }
  testsupport::TestSystemRoot root;
};

// Every test starts from an empty script and no calls.
class OperationTest : public testing::Test {
 protected:
  void SetUp() override { fakerunners::Reset(); }
};

}  // namespace opstest
