/*
 * Checks what the data access publisher says about installed products: the whole dump from GetVUSK
 * and the state of one code from GetPayloadPhysicalInstallState. The tests first write and commit
 * records to the database, then let a Publisher read them, and some damage or extend the file
 * directly with SQL. Most answers are compared as complete text, so member order, omitted members
 * and escaping are fixed as well. Later tests add session payloads from a made medium, whose
 * answers depend on their proxy as well as on the database.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "bridge/DataAccessTestSupport.h"
#include "database/VuskFiles.h"
#include "platform/SystemRoot.h"

namespace {

using datatest::Publisher;
using datatest::Records;

// Runs statements on the installed-products database file itself, for states
// the interface does not make.
void Sql(std::string const& statements) {
  // An ASSERT in this helper leaves only the helper; the calling test goes on with the failure
  // recorded.
  std::string file;
  ASSERT_TRUE(vuskiDatabaseFile(VuskiDatabase::kInstalledProducts, file));
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* message = nullptr;
  const int rc = sqlite3_exec(db, statements.c_str(), nullptr, nullptr, &message);
  // The message is copied before it is freed, and the database is closed before the assertion,
  // which would otherwise return with it open.
  const std::string text = message ? message : "";
  sqlite3_free(message);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << text;
}

// Reads the two times in a session of its own and closes it again. The checks are EXPECTs because
// an ASSERT cannot be used in a function that returns a value.
std::pair<int, int> Times(std::string const& collection) {
  VUSKSessionPtr database;
  EXPECT_TRUE(database.Open());
  vuskCollection record{};
  EXPECT_EQ(vuskGetCollection(database.session, collection.c_str(), &record), kVuskStatusSuccess);
  std::pair<int, int> times{record.tsInstalled, record.tsModified};
  database.Close();
  return times;
}

// The tests do not choose these times, so the expected dump takes them from the database, in the
// order in which the dump writes them.
std::string TimesJSON(std::string const& collection) {
  auto [installed, modified] = Times(collection);
  return "\"tsInstalled\":\"" + std::to_string(installed) + "\",\"tsModified\":\"" +
         std::to_string(modified) + "\"";
}

TEST(BrelinDataAccessInstalledStateTest, EmptyDatabase) {
  Publisher p(datatest::SampleMedium());
  EXPECT_EQ(p.Call("GetVUSK"), "{\"Collections\":{},\"Payloads\":{}}");
}

// Every record the dump reads, with texts that earlier installs wrote and that
// must not break the page's script literal.
TEST(BrelinDataAccessInstalledStateTest, DumpOfCollectionsAndPayloads) {
  {
    Records records;
    // C1 names a driver payload and C2 does not; the dump then leaves out driverPayloadID for C2
    // instead of writing an empty one.
    records.Collection("C1", "{A}");
    records.Collection("C2");
    // {A} goes into both collections, installed in C1 and not installed in C2. The dump must show
    // it as one payload with two collection entries, with states "2" and "0".
    records.Payload("C1", "{A}", {"{OLD}"}, true, {"{X}"});
    records.Payload("C2", "{A}", {}, false);
    // Added through the database call itself to choose the texts: a double quote, an apostrophe, a
    // backslash before a 0, and a line break, one in each field.
    ASSERT_EQ(vuskAddPayload(records.Session(), "C2", "{Q}", "Fam\"ily", "It's", "2\\0", "s\nig",
                             nullptr, nullptr),
              kVuskStatusSuccess);
    // The requirement appears only under {Q}, the payload that declares it; {A} gets no entry
    // pointing back.
    ASSERT_EQ(vuskAddPayloadConstraint(records.Session(), "{Q}", kVuskConstraintRequires, "{A}"),
              kVuskStatusSuccess);
    records.Commit();
  }
  Publisher p(datatest::SampleMedium());
  // The apostrophe is expected as \', which a script literal accepts but strict JSON does not. The
  // line break becomes the two characters \n and the backslash is doubled.
  EXPECT_EQ(p.Call("GetVUSK"),
            "{\"Collections\":{"
            "\"C1\":{\"driverPayloadID\":\"{A}\"," +
                TimesJSON("C1") +
                "},"
                "\"C2\":{" +
                TimesJSON("C2") +
                "}},"
                "\"Payloads\":{"
                "\"{A}\":{\"payloadID\":\"{A}\",\"productFamily\":\"Family\","
                "\"productName\":\"Name of {A}\",\"version\":\"1.0\",\"identifier\":\"sig\","
                "\"Conflicts\":[\"{X}\"],\"Upgrades\":[\"{OLD}\"],\"Requires\":[],"
                "\"Collections\":[{\"collectionID\":\"C1\",\"installState\":\"2\"},"
                "{\"collectionID\":\"C2\",\"installState\":\"0\"}]},"
                "\"{Q}\":{\"payloadID\":\"{Q}\",\"productFamily\":\"Fam\\\"ily\","
                "\"productName\":\"It\\'s\",\"version\":\"2\\\\0\",\"identifier\":\"s\\nig\","
                "\"Conflicts\":[],\"Upgrades\":[],\"Requires\":[\"{A}\"],"
                "\"Collections\":[{\"collectionID\":\"C2\",\"installState\":\"0\"}]}}}");
}

// A failing database call names its status; the walk stops there.
TEST(BrelinDataAccessInstalledStateTest, DatabaseFailuresCarryTheStatus) {
  {
    Records records;
    records.Collection("C1");
    records.Payload("C1", "{A}");
    records.Commit();
  }
  // Only the constraint table goes, so the collections and payloads recorded above are still there
  // when the walk fails.
  Sql("DROP TABLE nolt_payload_constraint;");
  Publisher p(datatest::SampleMedium());
  const std::string answer = p.Call("GetVUSK");
  // Only the start is compared because the exact status is left open; the next two checks rule out
  // 0 and 8.
  EXPECT_EQ(answer.rfind("{\"_error\":\"16\",\"vuskError\":\"", 0), 0u) << answer;
  EXPECT_EQ(answer.find("\"vuskError\":\"0\""), std::string::npos) << answer;
  EXPECT_EQ(answer.find("\"vuskError\":\"8\""), std::string::npos) << answer;
}

TEST(BrelinDataAccessInstalledStateTest, DatabaseThatDoesNotOpen) {
  std::string file;
  ASSERT_TRUE(vuskiDatabaseFile(VuskiDatabase::kInstalledProducts, file));
  // A folder where the database file belongs.
  std::filesystem::create_directories(file + "/in the way");
  Publisher p(datatest::SampleMedium());
  const std::string answer = p.Call("GetVUSK");
  EXPECT_EQ(answer.rfind("{\"_error\":\"9999\",\"vuskError\":\"", 0), 0u) << answer;
  EXPECT_EQ(answer.find("\"vuskError\":\"0\""), std::string::npos) << answer;
  // The same unusable database gives different errors: the dump answers 9999 with a database
  // status, this query answers 16 without one.
  EXPECT_EQ(p.Call("GetPayloadPhysicalInstallState", {"{A}"}), "{\"_error\":\"16\"}");
}

// Codes that are not in the session are answered from the database alone.
TEST(BrelinDataAccessInstalledStateTest, InstallStatesFromTheDatabase) {
  {
    Records records;
    records.Collection("C1");
    records.Collection("C2");
    records.Collection("C3");
    // {A} installed, then upgraded by {B}.
    records.Payload("C1", "{A}");
    records.Payload("C2", "{B}", {"{A}"});
    // {Z} never installed, but installed payloads declare they upgrade it.
    records.Payload("C3", "{Y2}", {"{Z}"});
    // {Y1} is recorded after {Y2} but expected before it, and as the effective code of {Z}, so the
    // answer does not follow the order of recording.
    records.Payload("C3", "{Y1}", {"{Z}"});
    // {P} installed alone.
    records.Payload("C3", "{P}");
    // {N} upgraded the installed {O}, then was marked not installed.
    records.Payload("C1", "{O}");
    records.Payload("C2", "{N}", {}, false);
    records.Commit();
  }
  // Records directly that {N} upgraded {O}. With this row {N} is expected to count as installed,
  // although it was recorded as not installed.
  Sql("INSERT OR REPLACE INTO upgraded_payloads (payloadIDOriginal, payloadIDUpgraded) "
      "VALUES ('{O}', '{N}');");
  struct Case {
    std::string code;
    std::string answer;
  };
  // The upgrade lists appear only when they have entries. {A} counts as logically installed
  // through {B} but not physically, whereas {Z} was never installed and gets 0 for both, even
  // though it has an effective code. An unknown code is a normal answer with itself as the
  // effective code; an empty one is error 16. The codes with a NUL are built with an explicit
  // length, since the literal alone would end there.
  const Case cases[] = {
      {"{P}",
       "{\"logicallyInstalled\":\"1\",\"physicallyInstalled\":\"1\","
       "\"effectiveVeltoCode\":\"{P}\"}"},
      {"{A}",
       "{\"logicallyInstalled\":\"1\",\"physicallyInstalled\":\"0\","
       "\"effectiveVeltoCode\":\"{B}\",\"payloadsUpgradingMe\":[\"{B}\"]}"},
      {"{B}",
       "{\"logicallyInstalled\":\"1\",\"physicallyInstalled\":\"1\","
       "\"effectiveVeltoCode\":\"{B}\"}"},
      {"{Z}",
       "{\"logicallyInstalled\":\"0\",\"physicallyInstalled\":\"0\","
       "\"effectiveVeltoCode\":\"{Y1}\",\"payloadsUpgradingMe\":[\"{Y1}\",\"{Y2}\"]}"},
      {"{N}",
       "{\"logicallyInstalled\":\"1\",\"physicallyInstalled\":\"1\","
       "\"effectiveVeltoCode\":\"{N}\",\"payloadsUpgradedByMe\":[\"{O}\"]}"},
      {"{UNKNOWN}",
       "{\"logicallyInstalled\":\"0\",\"physicallyInstalled\":\"0\","
       "\"effectiveVeltoCode\":\"{UNKNOWN}\"}"},
      {"", "{\"_error\":\"16\"}"},
      // Cut at the NUL, the code would be the installed "{P}".
      {std::string("{P}\0", 4), "{\"_error\":\"2\"}"},
      {std::string("{P}\0junk", 8), "{\"_error\":\"2\"}"},
  };
  Publisher p(datatest::SampleMedium());
  for (Case const& c : cases) {
    EXPECT_EQ(p.Call("GetPayloadPhysicalInstallState", {c.code}), c.answer) << c.code;
  }
  // Only read: the dump is the same before and after.
  const std::string dump = p.Call("GetVUSK");
  p.Call("GetPayloadPhysicalInstallState", {"{A}"});
  EXPECT_EQ(p.Call("GetVUSK"), dump);
}

// A session payload of this installer is asked in the database too; one whose
// proxy can no longer be classified (a session never loads such a proxy, but
// its store may be reloaded or dropped later) is refused.
TEST(BrelinDataAccessInstalledStateTest, SessionPayloadsOfThisInstaller) {
  // All three payloads are made with payloadtest::Native, so the session can load them; two are
  // changed only after that.
  datatest::MadeMedium medium;
  medium->Add("Native", payloadtest::Native("{NATIVE}"));
  medium->Add("Reloaded", payloadtest::Native("{RELOADED}"));
  medium->Add("Dropped", payloadtest::Native("{DROPPED}"));
  // Has the code of {RELOADED} but not what payloadtest::Native adds, so loading it over that
  // payload's store leaves a proxy that cannot be classified.
  payloadtest::Proxy unclassified;
  unclassified.code = "{RELOADED}";
  const std::string plain = medium.Root() + "/plain.xml";
  payloadtest::Write(plain, payloadtest::ProxyXml(unclassified));
  {
    Records records;
    records.Collection("C1");
    records.Payload("C1", "{NATIVE}");
    records.Commit();
  }
  Publisher p(medium.Root());
  std::shared_ptr<PayloadSessionManager> session = p.Engine().GetPayloadSessionManager();
  ASSERT_TRUE(session);
  ASSERT_TRUE(session->GetPayloadAccessorForVeltoCode("{RELOADED}")->proxyStore->Load(plain));
  // The accessor stays in the session without a store, so its code is still found there.
  session->GetPayloadAccessorForVeltoCode("{DROPPED}")->proxyStore.reset();

  EXPECT_EQ(p.Call("GetPayloadPhysicalInstallState", {"{NATIVE}"}),
            "{\"logicallyInstalled\":\"1\",\"physicallyInstalled\":\"1\","
            "\"effectiveVeltoCode\":\"{NATIVE}\"}");
  // Neither code is in the database. An answer of "not installed" here would mean that the query
  // had passed over the session payload and asked the database alone.
  EXPECT_EQ(p.Call("GetPayloadPhysicalInstallState", {"{RELOADED}"}), "{\"_error\":\"13\"}");
  EXPECT_EQ(p.Call("GetPayloadPhysicalInstallState", {"{DROPPED}"}), "{\"_error\":\"13\"}");
}

// Payloads not made for this installer answer through their proxy's script,
// which sees the data methods; only "1" counts as installed.
TEST(BrelinDataAccessInstalledStateTest, ThirdPartyPayloadsAskTheirScript) {
  datatest::MadeMedium medium;
  struct Case {
    std::string folder;
    std::string script;  // empty: no IsInstalledScript element
    std::string answerFlags;
  };
  // The script value true is not the text "1", so it counts as not installed. The last script
  // calls a data method and answers with the major version, which must be 1 for the expected
  // flags.
  const Case cases[] = {
      {"NoScript", "", "\"logicallyInstalled\":\"0\",\"physicallyInstalled\":\"0\""},
      {"One", "1", "\"logicallyInstalled\":\"1\",\"physicallyInstalled\":\"1\""},
      {"True", "true", "\"logicallyInstalled\":\"0\",\"physicallyInstalled\":\"0\""},
      {"Methods", "JSON.parse(GetNOLTBuildInfo()).Version.major",
       "\"logicallyInstalled\":\"1\",\"physicallyInstalled\":\"1\""},
  };
  for (Case const& c : cases) {
    payloadtest::Proxy proxy;
    proxy.code = "{" + c.folder + "}";
    proxy.family = "NonVeltoPayload";
    // An empty script leaves the whole IsInstalledScript element out, so NoScript tests a missing
    // script and not an empty one.
    proxy.extra =
        "<ThirdPartyComponent><Metadata><Type>cfmApplication</Type><Name>" + c.folder +
        ".sh</Name>" +
        (c.script.empty() ? "" : "<IsInstalledScript>" + c.script + "</IsInstalledScript>") +
        "</Metadata></ThirdPartyComponent>";
    medium->Add(c.folder, proxy, false);
    medium->AddFile(c.folder, c.folder + ".sh", "#!/bin/sh\n");
  }
  // This script does not parse. Its payload must answer with an error, not as not installed.
  payloadtest::Proxy broken;
  broken.code = "{Broken}";
  broken.family = "NonVeltoPayload";
  broken.extra =
      "<ThirdPartyComponent><Metadata><Type>cfmApplication</Type><Name>b.sh</Name>"
      "<IsInstalledScript>this is not ( a script</IsInstalledScript></Metadata>"
      "</ThirdPartyComponent>";
  medium->Add("Broken", broken, false);
  medium->AddFile("Broken", "b.sh", "#!/bin/sh\n");

  // The publisher comes before the records here because its session supplies the key that names
  // one of the collections.
  Publisher p(medium.Root());
  std::shared_ptr<PayloadSessionManager> session = p.Engine().GetPayloadSessionManager();
  ASSERT_TRUE(session);
  {
    // The session's own collection holds {One}; another collection holds
    // {NoScript}.
    Records records;
    records.Collection(session->GetSessionKey());
    records.Payload(session->GetSessionKey(), "{One}");
    records.Collection("other");
    records.Payload("other", "{NoScript}");
    records.Commit();
  }
  for (Case const& c : cases) {
    // Only {One} is recorded in the session's own collection, so it alone has owner "1".
    // {NoScript} is recorded in another collection, yet its flags stay 0: they come from the
    // script, not from the database.
    const std::string owner = c.folder == "One" ? "1" : "0";
    EXPECT_EQ(p.Call("GetPayloadPhysicalInstallState", {"{" + c.folder + "}"}),
              "{" + c.answerFlags + ",\"effectiveVeltoCode\":\"{" + c.folder +
                  "}\",\"thirdPartyOwner\":\"" + owner + "\"}")
        << c.folder;
  }
  EXPECT_EQ(p.Call("GetPayloadPhysicalInstallState", {"{Broken}"}), "{\"_error\":\"16\"}");
}

}  // namespace
