/*
 * Runs QRNConfigToVusk on small XML files and checks everything it touches: the settings in the
 * master and cache sessions, the paths recorded for the payload, and the XML files themselves. The
 * fixture opens three sessions and registers one payload before each test, so every test starts by
 * writing files and ends by reading state back through the helpers. Successful copies are checked
 * first, then inputs that must leave no trace, then the status that each failing step returns.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "database/VuskInterface.h"
#include "database/VuskSession.h"
#include "engine/QRNConfigData.h"
#include "support/TestSystemRoot.h"

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

constexpr char kCode[] = "PAY-A";

// Closes the session at scope end; closing commits.
class Session {
 public:
  Session() = default;
  // The check matters when SetUp stops at a failed assertion, because the sessions after that
  // point were never opened and are still null.
  ~Session() {
    if (session_) vuskCloseSession(session_);
  }
  // A copy would hold the same handle, and both destructors would close it.
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  vuskiSession** out() { return &session_; }
  vuskiSession* get() const { return session_; }

 private:
  vuskiSession* session_ = nullptr;
};

// A product-configuration setting as the database holds it.
std::string Setting(vuskiSession* session, const std::string& scope, const std::string& key) {
  char const* value = nullptr;
  // A failed lookup and a null value give different markers, so neither can be mistaken for a
  // setting stored as an empty string.
  if (kdwGetDomainData(session, kVuskDomainJova, scope.c_str(), key.c_str(), &value) !=
      kVuskStatusSuccess)
    return "<none>";
  return value ? value : "<null>";
}

// Every setting of domain 1 as "scope/key=value", scopes and keys sorted.
std::vector<std::string> AllSettings(vuskiSession* session) {
  std::vector<std::string> out;
  char const** scopes = nullptr;
  kdwGetDomainDataSubdomains(session, kVuskDomainJova, &scopes);
  std::vector<std::string> scopeList;
  // Both name arrays end with a null pointer. An array pointer left null counts as empty.
  for (; scopes && *scopes; ++scopes) scopeList.push_back(*scopes);
  for (const std::string& scope : scopeList) {
    char const** keys = nullptr;
    kdwGetDomainDataKeys(session, kVuskDomainJova, scope.c_str(), &keys);
    for (; keys && *keys; ++keys)
      out.push_back(scope + "/" + *keys + "=" + Setting(session, scope, *keys));
  }
  // Sorting works on the whole joined text, which fixes the order tests must expect:
  // "/shared=everyone" precedes "PAY-A/..." because '/' sorts before 'P', and "PAY-A/=no key"
  // precedes "PAY-A/blank=" because '=' sorts before letters.
  std::sort(out.begin(), out.end());
  return out;
}

class QRNConfigDataTest : public testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT here ends SetUp, and the test body is then not run.
    ASSERT_EQ(kVuskStatusSuccess, vuskOpenSession(vusk_.out()));
    ASSERT_EQ(kVuskStatusSuccess, kdwOpenSession(master_.out()));
    ASSERT_EQ(kVuskStatusSuccess, kdwOpenCacheSession(cache_.out()));
    ASSERT_EQ(kVuskStatusSuccess, vuskAddCollection(vusk(), "SESSION", kCode));
    ASSERT_EQ(kVuskStatusSuccess, vuskAddPayload(vusk(), "SESSION", kCode, "Family", "Product",
                                                 "1.0", "sig", nullptr, nullptr));
    folder_ = testsupport::CurrentRoot().Resolve("/Applications/Product");
    ASSERT_EQ(0, testsupport::RunShell("mkdir -p '" + folder_ + "'"));
  }

  vuskiSession* vusk() { return vusk_.get(); }
  vuskiSession* master() { return master_.get(); }
  vuskiSession* cache() { return cache_.get(); }

  // Writes a file into the product's folder; its path.
  std::string File(const std::string& name, const std::string& contents) {
    std::string path = folder_ + "/" + name;
    WriteFile(path, contents);
    return path;
  }
  std::string Path(const std::string& name) { return folder_ + "/" + name; }

  // Returns the status of the copy, 0 for success. The three sessions share one type, so the
  // compiler would not notice if master and cache were swapped.
  int Copy(const std::string& config, const std::string& override,
           const std::string& code = kCode) {
    return QRNConfigData::QRNConfigToVusk(config, override, code, vusk(), master(), cache());
  }

  std::string PayloadData(const std::string& key) {
    char const* value = nullptr;
    if (vuskGetPayloadData(vusk(), kCode, kVuskDomainInstaller, key.c_str(), &value) !=
        kVuskStatusSuccess)
      return "<none>";
    return value ? value : "<null>";
  }

  // The scope attribute of every block of a saved file, "Payload" blocks
  // first, as "Payload:code".
  static std::vector<std::string> Scopes(const std::string& path) {
    // A fresh store loads the file from disk, so the result shows what was really saved.
    QRNConfigData::QRNConfigDataStore store;
    std::vector<std::string> out;
    if (!store.Load(path)) return {"<unreadable>"};
    std::vector<QRNConfigData::QRNConfigBlock> blocks;
    auto into = std::back_inserter(blocks);
    store.PayloadConfigData().Get(into);
    store.OtherConfigData().Get(into);
    for (auto& block : blocks) {
      // Starts empty for each block, so a block without a code appears as just "Other:".
      std::string scope;
      block.ScopingValue().Get(scope);
      out.push_back((block.IsPayloadBlock() ? "Payload:" : "Other:") + scope);
    }
    return out;
  }

 private:
  Session vusk_, master_, cache_;
  std::string folder_;
};

// Only protected="0" sends a setting to the cache session. A flag that is "1", missing, empty or
// the word "false" sends it to master.
TEST_F(QRNConfigDataTest, CopiesEachSettingIntoItsBucketUnderItsBlockScope) {
  std::string config = File("config.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<Configuration>
  <Other veltoCode="PAY-B">
    <Data key="theme" protected="0">dark</Data>
  </Other>
  <Payload veltoCode="LEFT-BY-THE-BUILD">
    <Data key="serial" protected="0">cached</Data>
    <Data key="locked" protected="1">one</Data>
    <Data key="plain">none</Data>
    <Data key="empty-flag" protected="">empty</Data>
    <Data key="word-flag" protected="false">word</Data>
    <Data key="blank"></Data>
    <Data>no key</Data>
  </Payload>
  <Other>
    <Data key="shared" protected="1">everyone</Data>
  </Other>
</Configuration>
)");
  ASSERT_EQ(0, Copy(config, ""));

  EXPECT_EQ((std::vector<std::string>{"PAY-A/serial=cached", "PAY-B/theme=dark"}),
            AllSettings(cache()));
  // The block without a code yields an empty scope, hence "/shared", and the element without a key
  // is kept under an empty key. The code written in the "Payload" block appears nowhere, as PAY-A
  // replaces it.
  EXPECT_EQ((std::vector<std::string>{"/shared=everyone", "PAY-A/=no key",
                                      "PAY-A/blank=", "PAY-A/empty-flag=empty", "PAY-A/locked=one",
                                      "PAY-A/plain=none", "PAY-A/word-flag=word"}),
            AllSettings(master()));
  EXPECT_EQ(config, PayloadData("QRNConfigPath"));
  EXPECT_EQ("<none>", PayloadData("QRNConfigOverridePath"));
  // Only the "Payload" block takes the installing payload's code.
  EXPECT_EQ((std::vector<std::string>{"Payload:PAY-A", "Other:PAY-B", "Other:"}), Scopes(config));
}

TEST_F(QRNConfigDataTest, TheOverrideComesSecondAndIsRecorded) {
  std::string config = File("config.xml", R"(<Configuration>
  <Payload><Data key="mode">base</Data><Data key="keep">kept</Data></Payload>
</Configuration>)");
  std::string override = File("config.xml.override", R"(<Configuration>
  <Payload veltoCode="X"><Data key="mode">override</Data></Payload>
  <Other veltoCode="PAY-C"><Data key="extra" protected="0">more</Data></Other>
</Configuration>)");
  ASSERT_EQ(0, Copy(config, override));

  // "mode" is in both files and ends as "override", while "keep" is only in the first and
  // survives. The override is thus merged setting by setting and does not replace the whole scope.
  EXPECT_EQ((std::vector<std::string>{"PAY-A/keep=kept", "PAY-A/mode=override"}),
            AllSettings(master()));
  EXPECT_EQ(std::vector<std::string>{"PAY-C/extra=more"}, AllSettings(cache()));
  EXPECT_EQ(config, PayloadData("QRNConfigPath"));
  EXPECT_EQ(override, PayloadData("QRNConfigOverridePath"));
  EXPECT_EQ(std::vector<std::string>{"Payload:PAY-A"}, Scopes(config));
  EXPECT_EQ((std::vector<std::string>{"Payload:PAY-A", "Other:PAY-C"}), Scopes(override));
}

TEST_F(QRNConfigDataTest, WithNothingToCopyOnlyThePathIsRecorded) {
  // A comment would not survive a save, so an unchanged file proves none.
  const std::string noBlocks = "<Configuration><!-- nothing yet --></Configuration>\n";
  std::string config = File("empty.xml", noBlocks);

  ASSERT_EQ(0, Copy("", ""));
  // An empty configuration path is still recorded, as an empty value, whereas an empty override
  // path records nothing.
  EXPECT_EQ("", PayloadData("QRNConfigPath"));
  EXPECT_EQ("<none>", PayloadData("QRNConfigOverridePath"));

  ASSERT_EQ(0, Copy(config, ""));
  // The second copy replaces the empty value recorded by the first.
  EXPECT_EQ(config, PayloadData("QRNConfigPath"));
  EXPECT_EQ(noBlocks, ReadFile(config));
  EXPECT_TRUE(AllSettings(master()).empty());
  EXPECT_TRUE(AllSettings(cache()).empty());
}

TEST_F(QRNConfigDataTest, ABadFileFailsAndChangesNothing) {
  // Holds one setting for each bucket and an outdated code, so a copy that began before a bad
  // override was detected would show up in a session or in the rewritten file.
  const std::string good = R"(<Configuration>
  <Payload veltoCode="OLD"><Data key="k" protected="0">v</Data></Payload>
  <Other veltoCode="PAY-B"><Data key="o">w</Data></Other>
</Configuration>)";
  const std::string claimsOwnCode = R"(<Configuration>
  <Payload><Data key="k">v</Data></Payload>
  <Other veltoCode="PAY-A"><Data key="o">w</Data></Other>
</Configuration>)";
  const std::string malformed = "<Configuration><Payload></Configuration>";
  struct Case {
    const char* name;
    const char* config;  // null: no such file
    // null: path given but no such file; empty: no override path given
    const char* override;
  };
  const Case cases[] = {
      {"missing configuration", nullptr, ""},
      {"malformed configuration", malformed.c_str(), ""},
      {"configuration whose other block names the payload", claimsOwnCode.c_str(), ""},
      {"missing override", good.c_str(), nullptr},
      {"malformed override", good.c_str(), malformed.c_str()},
      {"override whose other block names the payload", good.c_str(), claimsOwnCode.c_str()},
  };
  for (const Case& c : cases) {
    std::string config = Path("config.xml"), override = Path("config.xml.override");
    // The cases share the same two paths, so files left by the previous case must go first.
    testsupport::RunShell("rm -f '" + config + "' '" + override + "'");
    if (c.config) WriteFile(config, c.config);
    if (c.override && *c.override) WriteFile(override, c.override);
    std::string overridePath = c.override && !*c.override ? "" : override;

    EXPECT_EQ(1, Copy(config, overridePath)) << c.name;
    EXPECT_TRUE(AllSettings(master()).empty()) << c.name;
    EXPECT_TRUE(AllSettings(cache()).empty()) << c.name;
    EXPECT_EQ("<none>", PayloadData("QRNConfigPath")) << c.name;
    // For a configuration that was never written, ReadFile must give an empty string, which also
    // shows that the copy did not create the file.
    EXPECT_EQ(c.config ? c.config : "", ReadFile(config)) << c.name;
    if (c.override && *c.override) {
      EXPECT_EQ(c.override, ReadFile(override)) << c.name;
    }
  }
}

TEST_F(QRNConfigDataTest, AFailedStepReportsItsStatus) {
  const std::string contents =
      R"(<Configuration><Payload veltoCode="OLD"><Data key="k">v</Data></Payload></Configuration>)";
  std::string config = File("config.xml", contents);
  // A non-null session whose first member is null: it gets past the check for missing sessions and
  // fails only when a setting is written.
  vuskiSession storeless{nullptr, kVuskiSessionProductConfiguration};

  struct Case {
    const char* name;
    std::string code;
    vuskiSession* vusk;
    vuskiSession* master;
    vuskiSession* cache;
    int status;
    bool fileChanged;
  };
  // The status tells which step failed: 9999 for a null session, 100 plus the database status for
  // writing a setting, 5 for the file, 200 plus the database status for recording the path. The
  // last column shows the order: a failed setting leaves the file untouched, but by the time
  // recording fails the file has been saved. Character 1 is not allowed in XML 1.0, so that code
  // cannot be stored as an attribute.
  const Case cases[] = {
      {"no installed-products session", kCode, nullptr, master(), cache(), 9999, false},
      {"no master session", kCode, vusk(), nullptr, cache(), 9999, false},
      {"no cache session", kCode, vusk(), master(), nullptr, 9999, false},
      {"a setting that cannot be written", kCode, vusk(), &storeless, cache(),
       100 + kVuskStatusNoStore, false},
      {"a code that the file cannot carry", "PAY\x01", vusk(), master(), cache(), 5, false},
      {"a payload the database does not know", "PAY-UNKNOWN", vusk(), master(), cache(),
       200 + kVuskStatusConstraint, true},
  };
  for (const Case& c : cases) {
    // Restores the file for each case, since the comparison below needs the original text as its
    // baseline.
    WriteFile(config, contents);
    EXPECT_EQ(c.status,
              QRNConfigData::QRNConfigToVusk(config, "", c.code, c.vusk, c.master, c.cache))
        << c.name;
    // In the last case the change is the code OLD giving way to PAY-UNKNOWN.
    EXPECT_EQ(c.fileChanged, ReadFile(config) != contents) << c.name;
  }
  EXPECT_EQ("<none>", PayloadData("QRNConfigPath"));
}

}  // namespace
