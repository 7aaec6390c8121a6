#pragma once
// Helpers of the data-access publisher tests: an engine over a medium, calls
// through the method table, and the installed-products records the queries
// read.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bridge/BrelinDataAccess.h"
#include "bridge/BrelinProxyScriptRunner.h"
#include "database/VUSKSessionPtr.h"
#include "database/VuskInterface.h"
#include "engine/InstallerEngine.h"
#include "foundation/FileSystemPath.h"
#include "foundation/LogFactory.h"
#include "foundation/Logger.h"
#include "payload/PayloadSessionManager.h"
#include "payload/PayloadTestMedium.h"
#include "platform/SystemRoot.h"
#include "support/TestSystemRoot.h"

namespace datatest {

using Args = std::vector<std::string>;
using StringMap = std::map<std::string, std::string>;

inline std::string SampleMedium() { return std::string(VELTO_FIXTURES_DIR) + "/medium"; }

// An engine over the medium at `medium` (with its proxy-script runner) and a
// publisher over it, with no
// logger unless one is given. The payload session singleton is released when
// the fixture goes, so the next test starts without one.
class Publisher {
 public:
  explicit Publisher(std::string const& medium, Logger* logger = nullptr)
      : engine_(std::make_unique<InstallerEngine>(FileSystemPath(medium))),
        publisher_(std::make_unique<BrelinDataAccess>(engine_.get(), logger)) {
    // Proxy scripts run over the data methods, as the installer wires them.
    engine_->SetProxyScriptRunner(std::make_shared<BrelinProxyScriptRunner>(*engine_));
  }
  ~Publisher() {
    publisher_.reset();
    engine_.reset();
    PayloadSessionManager::Release();
  }

  InstallerEngine& Engine() { return *engine_; }
  BrelinDataAccess& Data() { return *publisher_; }

  // The method's answer; fails the test when the table refuses the call.
  std::string Call(std::string const& name, Args const& args = {}) {
    std::string result = "<untouched>";
    EXPECT_TRUE(publisher_->InvokeMethodByName(name, args, result)) << name;
    return result;
  }
  // Whether the table answered at all (a method that throws does not).
  bool Answers(std::string const& name, Args const& args) {
    std::string result;
    return publisher_->InvokeMethodByName(name, args, result);
  }
  // Drops the publisher early (the engine stays).
  void ResetPublisher() { publisher_.reset(); }

 private:
  std::unique_ptr<InstallerEngine> engine_;
  std::unique_ptr<BrelinDataAccess> publisher_;
};

// A logger writing into the test's system root, and what it wrote.
inline Logger* TestLogger() {
  Logger* logger = LogFactory::Instance()->GetLogger("DataAccessTest");
  logger->SetLevel(LogAppender::kLogDebug);
  logger->SetLogfilePath(platform::SystemRoot::Path() + "/data-access.log");
  return logger;
}
inline std::string TestLogText() {
  return testsupport::ReadFile(platform::SystemRoot::Path() + "/data-access.log");
}

// A medium of made proxy files in a temporary folder.
class MadeMedium {
 public:
  MadeMedium() : medium_(dir_.Path()) {}
  payloadtest::Medium& operator*() { return medium_; }
  payloadtest::Medium* operator->() { return &medium_; }
  std::string const& Root() const { return dir_.Path(); }

 private:
  testsupport::TempDir dir_;
  payloadtest::Medium medium_;
};

// An installed-products session for seeding records; commits when asked.
class Records {
 public:
  Records() { EXPECT_TRUE(database_.Open()); }
  ~Records() { database_.Close(); }
  vuskiSession* Session() { return database_.session; }

  void Collection(std::string const& id, std::string const& driver = "") {
    ASSERT_EQ(vuskAddCollection(Session(), id.c_str(), driver.c_str()), kVuskStatusSuccess) << id;
  }
  // A payload linked to `collection` (its record "Family", "Name of <code>",
  // "1.0", "sig") and marked installed unless told.
  void Payload(std::string const& collection, std::string const& code,
               std::vector<std::string> const& upgrades = {}, bool installed = true,
               std::vector<std::string> const& conflicts = {}) {
    const std::string name = "Name of " + code;
    std::vector<char const*> up, con;
    for (auto const& u : upgrades) up.push_back(u.c_str());
    up.push_back(nullptr);
    for (auto const& c : conflicts) con.push_back(c.c_str());
    con.push_back(nullptr);
    ASSERT_EQ(vuskAddPayload(Session(), collection.c_str(), code.c_str(), "Family", name.c_str(),
                             "1.0", "sig", con.data(), up.data()),
              kVuskStatusSuccess)
        << code;
    ASSERT_EQ(
        vuskSetInstallState(Session(), collection.c_str(), code.c_str(),
                            installed ? kVuskInstallStateInstalled : kVuskInstallStateNotInstalled),
        kVuskStatusSuccess)
        << code;
  }
  void Commit() { ASSERT_TRUE(database_.Commit()); }

 private:
  VUSKSessionPtr database_;
};

}  // namespace datatest
