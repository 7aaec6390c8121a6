/*
 * Runs QIMStoreRelocationData, QIMGetRelocationData and QIMDeleteRelocationData from script text
 * and checks what they leave in the uninstall database of a storage key. A test makes real folders
 * under its system root, evaluates a call through a ScriptGlobals, then commits or rolls back that
 * object's engine. The outcome is read from the returned text, the log, the database file or a
 * later read by another ScriptGlobals. A store or delete is final after the commit, so the order
 * of evaluate, commit and move or remove matters in the tests that change the disk.
 */
#include <gtest/gtest.h>

#include <string>

#include "ScriptGlobalsTestSupport.h"
#include "support/TreeSnapshot.h"

using namespace actionstest;
using testsupport::RunShell;
using testsupport::ShellQuote;

namespace {

// A real folder inside the running test's system root; payload scripts pass
// real paths.
std::string Made(std::string const& macPath) {
  std::string path = platform::SystemRoot::Path() + macPath;
  EXPECT_EQ(RunShell("mkdir -p " + ShellQuote(path)), 0);
  return path;
}

std::string Q(std::string const& text) { return ScriptGlobals::Quote(text); }

bool Exists(std::string const& path) { return RunShell("test -e " + ShellQuote(path)) == 0; }

TEST(QIMRelocationFunctions, AMovedItemIsReportedAtItsNewPath) {
  std::string app = Made("/Applications/Sample");
  std::string stays = Made("/Applications/Stays");
  std::string volume = Made("/Volumes/Work");
  {
    ScriptGlobals op;
    EXPECT_EQ(op.Eval("QIMStoreRelocationData('PAY', [" + Q(app + "/") + ", " + Q(stays) +
                      "], [['WORK', " + Q(volume) + "]])"),
              "true");
    EXPECT_TRUE(op.Logged("1 Storing relocation data for storage key PAY"));
    EXPECT_TRUE(op.Logged("1 Stored"));
    // Nothing is there for a reader until the operation commits.
    ScriptGlobals reader;
    EXPECT_EQ(reader.Eval("QIMGetRelocationData('PAY')"), "[[],[]]");
    ASSERT_TRUE(op.engine.CommitPerformedCommands());
    EXPECT_TRUE(op.Logged("1 Committed"));
  }
  std::string moved = platform::SystemRoot::Path() + "/Applications/Moved Sample";
  // The move comes after the commit and leaves nothing at the old path, so the new path in the
  // answer below has to come from the stored alias data and not from the path text.
  ASSERT_EQ(RunShell("mv " + ShellQuote(app) + " " + ShellQuote(moved)), 0);
  // A new ScriptGlobals does the read, so the answer cannot come from state that `op` kept in
  // memory.
  ScriptGlobals removal;
  // The install path shows without its trailing "/"; an item still in place
  // is not listed.
  EXPECT_EQ(removal.Eval("QIMGetRelocationData('PAY')"),
            "[[[" + removal.Eval(Q(app)) + "," + removal.Eval(Q(moved)) + "]],[[\"WORK\"," +
                removal.Eval(Q(volume)) + "," + removal.Eval(Q(volume)) + "]]]");
}

TEST(QIMRelocationFunctions, AKeyNeverStoredGivesEmptyListsAndCreatesNoFile) {
  ScriptGlobals op;
  EXPECT_EQ(op.Eval("QIMGetRelocationData('NEVER')"), "[[],[]]");
  EXPECT_TRUE(
      op.Logged("No alias data for storage key NEVER because the uninstall database does "
                "not exist"));
  EXPECT_FALSE(Exists(UninstallDb("NEVER")));
  // A key that could leave the folder is refused by the database: empty lists.
  EXPECT_EQ(op.Eval("QIMGetRelocationData('../x')"), "[[],[]]");
  // The script gets the same empty lists as for a missing database; the log line is what tells the
  // two apart.
  EXPECT_TRUE(
      op.Logged("Unable to access uninstall database for storage key ../x due to error 10"));
}

TEST(QIMRelocationFunctions, ARolledBackStoreOrDeleteLeavesTheDatabaseAsItWas) {
  std::string first = Made("/Applications/First");
  std::string second = Made("/Applications/Second");
  {
    ScriptGlobals op;
    ASSERT_EQ(
        op.Eval("QIMStoreRelocationData('PAY', [" + Q(first) + "], [['A', " + Q(first) + "]])"),
        "true");
    ASSERT_TRUE(op.engine.CommitPerformedCommands());
  }
  std::string before = Dump(UninstallDb("PAY"));
  // The equality checks below would also hold for two empty dumps, so the committed baseline must
  // be shown to contain data first.
  ASSERT_NE(before.find("First"), std::string::npos);
  // The store reuses token A with another path and adds token B, so its rollback has to deal with
  // a token that exists and one that is new. The delete's rollback has to bring the rows back.
  for (std::string call : {"QIMStoreRelocationData('PAY', [" + Q(second) + "], [['A', " +
                               Q(second) + "], ['B', " + Q(second) + "]])",
                           std::string("QIMDeleteRelocationData('PAY')")}) {
    ScriptGlobals op;
    ASSERT_EQ(op.Eval(call), "true") << call;
    ASSERT_TRUE(op.engine.RollbackPerformedCommands());
    EXPECT_TRUE(op.Logged("1 Rolled back"));
    EXPECT_EQ(Dump(UninstallDb("PAY")), before) << call;
  }
  // Committed, the delete empties both tables and keeps the file.
  ScriptGlobals op;
  ASSERT_EQ(op.Eval("QIMDeleteRelocationData('PAY')"), "true");
  EXPECT_TRUE(
      op.Logged("1 Deleting all relocation data from uninstall database for storage key PAY"));
  ASSERT_TRUE(op.engine.CommitPerformedCommands());
  EXPECT_EQ(Dump(UninstallDb("PAY")),
            "kdw_meta: schema_compatibility_version|1; schema_version|1;\npath_aliases:\n"
            "token_volumes:\n");
  EXPECT_EQ(op.Eval("QIMGetRelocationData('PAY')"), "[[],[]]");
}

TEST(QIMRelocationFunctions, AFirstStoreThatIsNotCommittedLeavesNoFile) {
  std::string app = Made("/Applications/Sample");
  // The same call is evaluated twice, first rolled back and then committed, which also shows that
  // the rollback leaves nothing behind that stops a later store.
  std::string const store = "QIMStoreRelocationData('NEW', [" + Q(app) + "], [])";
  {
    ScriptGlobals op;
    ASSERT_EQ(op.Eval(store), "true");
    EXPECT_TRUE(Exists(UninstallDb("NEW")));
    ASSERT_TRUE(op.engine.RollbackPerformedCommands());
    EXPECT_FALSE(Exists(UninstallDb("NEW")));
  }
  {
    // A delete for a key that had no file.
    ScriptGlobals op;
    EXPECT_EQ(op.Eval("QIMDeleteRelocationData('NEW2')"), "true");
    op.engine.RollbackPerformedCommands();
    EXPECT_FALSE(Exists(UninstallDb("NEW2")));
  }
  ScriptGlobals op;
  ASSERT_EQ(op.Eval(store), "true");
  ASSERT_TRUE(op.engine.CommitPerformedCommands());
  EXPECT_TRUE(Exists(UninstallDb("NEW")));
}

TEST(QIMRelocationFunctions, StoreArgumentsThatAreRefused) {
  std::string app = Made("/Applications/Sample");
  ScriptGlobals op;
  struct Case {
    std::string call;
    // The expected code as text. In this table 19 goes with an argument of the wrong kind, 20 with
    // a wrong number of arguments and -29 with a relative path.
    char const* code;
  } cases[] = {
      {"QIMStoreRelocationData(undefined, [], [])", "19"},
      {"QIMStoreRelocationData('', [], [])", "19"},
      {"QIMStoreRelocationData('K', 'not a list', [])", "19"},
      {"QIMStoreRelocationData('K', [], 'not a list')", "19"},
      {"QIMStoreRelocationData('K', [], [['A', " + Q(app) + ", 'third']])", "19"},
      {"QIMStoreRelocationData('K', [], ['A'])", "19"},
      {"QIMStoreRelocationData('K', [])", "20"},
      {"QIMDeleteRelocationData()", "20"},
      {"QIMGetRelocationData('K', 1)", "20"},
      {"QIMStoreRelocationData('K', ['relative/path'], [])", "-29"},
  };
  for (auto const& c : cases) EXPECT_EQ(op.Code(c.call), c.code) << c.call;
  EXPECT_EQ(op.engine.GetPerformedCommandCount(), 0u);
  // An undefined key must not be turned into the text "undefined" and used as a file name.
  EXPECT_FALSE(Exists(UninstallDb("undefined")));
  EXPECT_FALSE(Exists(UninstallDb("K")));
  // The delete takes any key; an unusable one fails the command.
  EXPECT_EQ(op.Eval("QIMDeleteRelocationData('')"), "false");
  EXPECT_TRUE(op.Logged("1 Unable to access uninstall database for storage key  due to error 10"));
}

TEST(QIMRelocationFunctions, AMissingItemEndsTheStoringButNotTheCommand) {
  std::string p1 = Made("/Applications/P1");
  std::string p3 = Made("/Applications/P3");
  std::string volume = Made("/Volumes/Work");
  std::string p2 = platform::SystemRoot::Path() + "/Applications/Missing";
  ScriptGlobals op;
  EXPECT_EQ(
      op.Eval("QIMStoreRelocationData('PAY', [" + Q(p1) + ", " + Q(p2) + ", " + Q(p3) +
              "], [['B', " + Q(volume) + "], ['A', " + Q(volume) + "], ['A', '/elsewhere']])"),
      "true");
  EXPECT_TRUE(
      op.LoggedAt(LogAppender::kLogError, "1 Unable to get alias data for path \"" + p2 + "\""));
  ASSERT_TRUE(op.engine.CommitPerformedCommands());
  // Storing stops at `p2`: `p1` before it is kept, `p3` after it is not, and the tokens are not
  // reached. Rows ends each row with a semicolon.
  EXPECT_EQ(Rows(UninstallDb("PAY"), "SELECT installPath FROM path_aliases"), p1 + ";");
  EXPECT_EQ(Rows(UninstallDb("PAY"), "SELECT token FROM token_volumes"), "");

  // Tokens go in token order, the first volume path of a token winning; a
  // missing volume ends the storing there.
  ScriptGlobals tokens;
  EXPECT_EQ(tokens.Eval("QIMStoreRelocationData('TOK', [], [['C', '/no/such/volume'], ['B', " +
                        Q(volume) + "], ['A', " + Q(volume) + "], ['A', '/elsewhere']])"),
            "true");
  EXPECT_TRUE(tokens.Logged(
      "1 Unable to get alias data for volume path \"/no/such/volume\" for token \"C\""));
  ASSERT_TRUE(tokens.engine.CommitPerformedCommands());
  // C comes first in the call but last in token order, so A and B are stored before its missing
  // volume ends the work. ORDER BY sorts the output, so the evidence for the order is that these
  // two rows exist at all.
  EXPECT_EQ(Rows(UninstallDb("TOK"), "SELECT token, volumePath FROM token_volumes ORDER BY 1"),
            "A|" + volume + ";B|" + volume + ";");
}

TEST(QIMRelocationFunctions, AVolumeThatIsGoneReadsAsNull) {
  std::string volume = Made("/Volumes/Gone");
  {
    ScriptGlobals op;
    ASSERT_EQ(op.Eval("QIMStoreRelocationData('PAY', [], [['GONE', " + Q(volume) + "]])"), "true");
    ASSERT_TRUE(op.engine.CommitPerformedCommands());
  }
  ASSERT_EQ(RunShell("rmdir " + ShellQuote(volume)), 0);
  ScriptGlobals op;
  EXPECT_EQ(op.Eval("QIMGetRelocationData('PAY')"),
            "[[],[[\"GONE\"," + op.Eval(Q(volume)) + ",null]]]");
  EXPECT_EQ(op.CountContaining("Unable to resolve alias for token [GONE]"), 1);
}

TEST(QIMRelocationFunctions, AnUnreadableDatabaseFailsTheReadAndTheCommands) {
  // A file that is no database where the key's database belongs.
  Made("/Library/Application Support/Velto/Uninstall");
  // The file exists, so the read cannot take the path for a missing database that gives empty
  // lists; it has to fail on the contents.
  testsupport::WriteFile(UninstallDb("PAY"), std::string(4096, 'x'));
  ScriptGlobals op;
  EXPECT_EQ(op.Code("QIMGetRelocationData('PAY')"), "1");
  EXPECT_EQ(op.CountContaining("for storage key PAY due to error"), 1);
  EXPECT_EQ(op.Eval("QIMStoreRelocationData('PAY', [], [])"), "false");
  EXPECT_EQ(op.Eval("QIMDeleteRelocationData('PAY')"), "false");
  // One line comes from the store and one from the delete. Both carry the number 1, so the failed
  // store does not use up a number.
  EXPECT_EQ(op.CountContaining("1 Unable to open uninstall database for storage key PAY"), 2);
}

}  // namespace

namespace {

// Storage keys become file names: one that is not a single name fails the
// store and the delete, and no file appears anywhere.
TEST(QIMRelocationFunctions, AKeyThatIsNotOneFileNameStoresAndDeletesNothing) {
  std::string app = Made("/Applications/Sample");
  std::string const uninstall = UninstallDb("K").substr(0, UninstallDb("K").rfind('/'));
  // Made adds the root again, so it is cut off first. The `sub` folder must exist, or the key
  // "sub/key" could fail merely because its folder is missing.
  Made(uninstall.substr(platform::SystemRoot::Path().size()) + "/sub");
  // The snapshot starts above the database folder so that a file written one level up by
  // "../escape" would show.
  std::string const library = platform::SystemRoot::Path() + "/Library";
  testsupport::TreeSnapshot const before = testsupport::TreeSnapshot::Take(library);
  for (char const* key : {"../escape", "sub/key", ".", ".."}) {
    ScriptGlobals op;
    EXPECT_EQ(op.Eval("QIMStoreRelocationData(" + Q(key) + ", [" + Q(app) + "], [])"), "false")
        << key;
    EXPECT_TRUE(op.Logged(std::string("1 Unable to access uninstall database for storage key ") +
                          key + " due to error 10"))
        << key;
    EXPECT_EQ(op.Eval("QIMDeleteRelocationData(" + Q(key) + ")"), "false") << key;
    // Committing gives a wrongly accepted command the chance to reach the disk before the second
    // snapshot is taken.
    op.engine.CommitPerformedCommands();
  }
  testsupport::TreeSnapshot const after = testsupport::TreeSnapshot::Take(library);
  EXPECT_TRUE(before == after) << testsupport::TreeSnapshot::Difference(before, after);
}

}  // namespace
