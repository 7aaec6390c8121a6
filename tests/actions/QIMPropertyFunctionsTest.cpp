/*
 * Script access to installer properties and to the rows of the Vusk database is checked here
 * through the text form of script results. A property is looked up among the determined values,
 * then those of the client, then those set by script, so a script can add names but not override
 * the earlier sources. Database reads return two parallel lists, keys and values, for one domain
 * of a collection or payload, and undefined when there is nothing to return. They must also leave
 * the database unlocked.
 */
#include <gtest/gtest.h>

#include <string>

#include "ScriptGlobalsTestSupport.h"
#include "database/VuskInterface.h"
#include "database/VuskSession.h"

using namespace actionstest;

namespace {

TEST(QIMPropertyFunctions, DeterminedThenClientThenScriptProperties) {
  // "INSTALL_MODE" is given to all three sources and "shared" to two, so each step of the
  // precedence has a key that would show the wrong winner.
  ScriptGlobals op({{"INSTALL_MODE", "client-mode"}, {"shared", "client"}, {"only-client", "c"}});
  op.engine.SetDetermined("INSTALL_MODE", "install");
  op.engine.SetDetermined("only-determined", "d");
  // Setting a property gives undefined even when a stronger source hides the new value; the script
  // gets no sign that it had no effect.
  EXPECT_EQ(op.Eval("QIMSetProperty('shared', 'script'); QIMSetProperty('INSTALL_MODE', 'x'); "
                    "QIMSetProperty('mine', 3)"),
            "undefined");
  struct Case {
    char const* key;
    char const* value;
  } cases[] = {
      {"INSTALL_MODE", "\"install\""},  // determined over client and script
      {"shared", "\"client\""},         // client over script
      {"only-client", "\"c\""},
      {"only-determined", "\"d\""},
      {"mine", "\"3\""},  // the text form of a number
      {"nobody", "undefined"},
  };
  for (auto const& c : cases)
    EXPECT_EQ(op.Eval(std::string("QIMGetProperty('") + c.key + "')"), c.value) << c.key;
  // The keys are the sorted union of all sources, and a key held by several of them is listed
  // once.
  EXPECT_EQ(op.Eval("QIMGetAllPropertyKeys()"),
            "[\"INSTALL_MODE\",\"mine\",\"only-client\",\"only-determined\",\"shared\"]");
  // The raw form covers the client's properties alone and ignores precedence: the mode is still
  // "client-mode" here, while a normal lookup gives "install".
  EXPECT_EQ(op.Eval("QIMGetRawSessionProperties()"),
            "[[\"INSTALL_MODE\",\"only-client\",\"shared\"],[\"client-mode\",\"c\",\"client\"]]");
  // A script property written again replaces its value.
  op.Eval("QIMSetProperty('mine', 'again')");
  EXPECT_EQ(op.Eval("QIMGetProperty('mine')"), "\"again\"");
}

TEST(QIMPropertyFunctions, ArgumentCountsAndAnEngineWithoutClientProperties) {
  ScriptGlobals op;
  // Without client properties the answer is still two lists, both empty, unlike a database read
  // without rows.
  EXPECT_EQ(op.Eval("QIMGetRawSessionProperties()"), "[[],[]]");
  EXPECT_EQ(op.Eval("QIMGetAllPropertyKeys()"), "[]");
  for (char const* call : {"QIMGetProperty()", "QIMGetProperty('a', 'b')", "QIMSetProperty('a')",
                           "QIMGetAllPropertyKeys(1)", "QIMGetRawSessionProperties(1)",
                           "QIMGetVuskCollectionDataKeysAndValues('C')",
                           "QIMGetVuskPayloadDataKeysAndValues('P', 0, 1)"})
    EXPECT_EQ(op.Code(call), "20") << call;
}

// Writes committed data rows for collection COLL and payload PAY.
void SeedData() {
  vuskiSession* session = nullptr;
  ASSERT_EQ(vuskOpenSession(&session), 0);
  ASSERT_EQ(vuskAddCollection(session, "COLL", "PAY"), 0);
  // An array with only a null entry is an empty list, passed for both list arguments of the
  // payload.
  char const* none[] = {nullptr};
  ASSERT_EQ(vuskAddPayload(session, "COLL", "PAY", "F", "N", "1", "S", none, none), 0);
  ASSERT_EQ(vuskSetCollectionData(session, "COLL", 0, "installSourcePath", "/Volumes/Disc"), 0);
  // An empty value is stored as a row of its own and must be read back as an empty text, not left
  // out.
  ASSERT_EQ(vuskSetCollectionData(session, "COLL", 0, "aliasPath", ""), 0);
  ASSERT_EQ(vuskSetCollectionData(session, "COLL", 5, "color", "blue"), 0);
  ASSERT_EQ(vuskSetPayloadData(session, "PAY", 0, "INSTALLDIR", "/Applications/Sample"), 0);
  ASSERT_EQ(vuskSetPayloadData(session, "PAY", 5, "setupVersion", "3"), 0);
  // Closing the session is the last step, and the readers in the tests find the rows after it.
  ASSERT_EQ(vuskCloseSession(session), 0);
}

TEST(QIMPropertyFunctions, DatabaseReadsGiveKeysAndValuesOfOneDomain) {
  SeedData();
  ScriptGlobals op;
  // Both lists run in the order of the sorted keys: "aliasPath" comes first although it was
  // written second, and its empty value stands first in the other list. Domains may be given by
  // constant or by number.
  struct Case {
    char const* call;
    char const* expected;
  } cases[] = {
      {"QIMGetVuskCollectionDataKeysAndValues('COLL', kVuskDomainInstaller)",
       "[[\"aliasPath\",\"installSourcePath\"],[\"\",\"/Volumes/Disc\"]]"},
      {"QIMGetVuskCollectionDataKeysAndValues('COLL', kVuskDomainInstallProperties)",
       "[[\"color\"],[\"blue\"]]"},
      {"QIMGetVuskPayloadDataKeysAndValues('PAY', 0)",
       "[[\"INSTALLDIR\"],[\"/Applications/Sample\"]]"},
      {"QIMGetVuskPayloadDataKeysAndValues('PAY', 5)", "[[\"setupVersion\"],[\"3\"]]"},
      // No rows is undefined, not two empty lists.
      {"QIMGetVuskCollectionDataKeysAndValues('COLL', kVuskDomainQrn)", "undefined"},
      {"QIMGetVuskPayloadDataKeysAndValues('OTHER', 0)", "undefined"},
  };
  for (auto const& c : cases) EXPECT_EQ(op.Eval(c.call), c.expected) << c.call;
  // The reads must not leave the lock held.
  EXPECT_FALSE(op.globals->IsVuskLocked());
}

TEST(QIMPropertyFunctions, ADomainOutsideZeroToFiveIsRefusedWithoutOpeningTheDatabase) {
  ScriptGlobals op;
  for (char const* call : {"QIMGetVuskPayloadDataKeysAndValues('PAY', 6)",
                           "QIMGetVuskPayloadDataKeysAndValues('PAY', -1)",
                           "QIMGetVuskCollectionDataKeysAndValues('COLL', 6)"})
    EXPECT_EQ(op.Code(call), "19") << call;
  // A nonzero status means there is no database file, so the domain was refused before anything
  // could create one.
  EXPECT_NE(testsupport::RunShell("test -e " + testsupport::ShellQuote(VuskDb())), 0);
}

TEST(QIMPropertyFunctions, DatabaseReadsSeeOnlyCommittedRows) {
  SeedData();
  ScriptGlobals op;
  // The two empty arguments are the alias path and one whose value is not checked below.
  ASSERT_EQ(op.Eval("QIMVUSKWriteCollectionData('NEW', '', '/Volumes/New', '')"), "true");
  // The write holds its transaction open; a reader in another engine sees the
  // committed rows only.
  ScriptGlobals reader;
  EXPECT_EQ(reader.Eval("QIMGetVuskCollectionDataKeysAndValues('NEW', 0)"), "undefined");
  ASSERT_TRUE(op.engine.CommitPerformedCommands());
  // The same reader now finds the rows, so its earlier undefined answer was not kept.
  EXPECT_EQ(reader.Eval("QIMGetVuskCollectionDataKeysAndValues('NEW', 0)"),
            "[[\"aliasPath\",\"installSourcePath\"],[\"\",\"/Volumes/New\"]]");
}

}  // namespace

namespace {

// A database that cannot be opened or read is no script error: the reads
// answer undefined, as for no rows.
TEST(QIMPropertyFunctions, AnUnreadableDatabaseReadsAsUndefinedWithoutError) {
  struct Case {
    char const* name;
    // The lambdas below capture nothing, which is what lets them convert to this plain function
    // pointer.
    void (*spoil)(std::string const& file);
  } const cases[] = {
      {"a folder where the file belongs",
       [](std::string const& file) {
         ASSERT_EQ(testsupport::RunShell("mkdir -p " + testsupport::ShellQuote(file)), 0);
       }},
      {"a file that is no database",
       [](std::string const& file) { testsupport::WriteFile(file, std::string(4096, 'x')); }},
  };
  for (auto const& c : cases) {
    // Each case gets a root of its own, so the folder made by the first is not in the way of the
    // file written by the second.
    testsupport::TestSystemRoot root;
    ASSERT_EQ(testsupport::RunShell(
                  "mkdir -p " + testsupport::ShellQuote(VuskDb().substr(0, VuskDb().rfind('/')))),
              0);
    // The damage is done before the engine exists, so its first access already meets it.
    c.spoil(VuskDb());
    ScriptGlobals op;
    for (char const* call : {"QIMGetVuskCollectionDataKeysAndValues('COLL', 0)",
                             "QIMGetVuskPayloadDataKeysAndValues('PAY', 5)"}) {
      EXPECT_EQ(op.Eval(call), "undefined") << c.name << ": " << call;
      // An undefined answer alone could hide an exception; code 0 shows that the script ran
      // without one.
      EXPECT_EQ(op.Code(call), "0") << c.name << ": " << call;
    }
    // A failed open or read must give up the lock as a successful one does.
    EXPECT_FALSE(op.globals->IsVuskLocked()) << c.name;
  }
}

}  // namespace
