/*
 * Checks how a QIMEngine performs, numbers, commits and rolls back commands, and which source wins
 * when a property is set in several places. Scripted commands with results chosen in advance are
 * passed to ProcessCommand, and the tests then compare two records. The journal shows the order in
 * which commands were asked to commit, revert or roll back, while the log shows the numbers, texts
 * and levels. Tests of the closing phase clear both records after performing, so that only the
 * commit or rollback is compared.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <map>

#include "ActionsTestSupport.h"
#include "actions/QIMEngine.h"

using namespace actionstest;

namespace {

// The engine is constructed from the controller and the log, and members are built in declaration
// order, so both must stay above it. Destruction runs the other way, so the journal also outlives
// the engine.
struct EngineFixture {
  RecordingLog log;
  TestController controller;
  std::vector<std::string> journal;
  TestEngine engine{
      controller, log, FileSystemPath("/payloads/Sample.dmg"), {{"INSTALL_MODE", "client"}}};
  // The command is given the engine's log, not the fixture's RecordingLog, so its lines pick up
  // the number that the engine is using at that moment.
  std::shared_ptr<QIMCommand> Make(std::string const& name, bool performOk = true,
                                   bool undoOk = true, bool throws = false) {
    return std::make_shared<ScriptedCommand>(engine.GetLog(), name, journal, performOk, undoOk,
                                             throws);
  }
};

// A command's number is the count of performed commands plus one. A fails and is not kept, so B is
// number 1 again; C, D and E then get 2, 3 and 4.
TEST(QIMEngine, CommandsAreNumberedByTheirPlaceOnTheStack) {
  EngineFixture f;
  EXPECT_EQ(f.engine.ProcessCommand(f.Make("A", false)), QIMEngine::kCommandFailed);
  EXPECT_EQ(f.engine.ProcessCommand(f.Make("B")), QIMEngine::kCommandPerformed);
  // Written outside any command, so the expected text below has no number in front.
  f.engine.GetLog().AppendToLog(LogAppender::kLogInfo, "between commands");
  EXPECT_EQ(f.engine.ProcessCommand(f.Make("C")), QIMEngine::kCommandPerformed);
  EXPECT_EQ(f.engine.ProcessCommand(f.Make("D")), QIMEngine::kCommandPerformed);
  EXPECT_EQ(f.engine.ProcessCommand(f.Make("E")), QIMEngine::kCommandPerformed);
  EXPECT_EQ(f.engine.GetPerformedCommandCount(), 4u);
  EXPECT_EQ(f.log.Texts(),
            (std::vector<std::string>{"1 performing A", "1 Command A failed.", "1 performing B",
                                      "between commands", "2 performing C", "3 performing D",
                                      "4 performing E"}));
  EXPECT_EQ(f.log.lines[1].level, LogAppender::kLogError);
  // The controller is asked once per ProcessCommand call, and the failed A counts too: five calls,
  // though only four commands stay on the stack.
  EXPECT_EQ(f.controller.asked, 5);
  EXPECT_TRUE(f.engine.CommitPerformedCommands());
}

// The number must be withdrawn even when Perform ends in an exception. B would have been number 2;
// the next line is logged bare, the count stays at 1, and C takes number 2.
TEST(QIMEngine, AThrowingCommandLeavesNoNumberBehind) {
  EngineFixture f;
  f.engine.ProcessCommand(f.Make("A"));
  EXPECT_THROW(f.engine.ProcessCommand(f.Make("B", true, true, true)), std::runtime_error);
  f.engine.GetLog().AppendToLog(LogAppender::kLogInfo, "after the exception");
  EXPECT_EQ(f.log.Texts().back(), "after the exception");
  EXPECT_EQ(f.engine.GetPerformedCommandCount(), 1u);
  EXPECT_EQ(f.engine.ProcessCommand(f.Make("C")), QIMEngine::kCommandPerformed);
  EXPECT_EQ(f.log.Texts().back(), "2 performing C");
  f.engine.RollbackPerformedCommands();
}

// The controller's answer is taken before the command is touched, so nothing reaches the journal.
// The notice still bears number 1, the place the command would have had, and is logged at INFO
// because stopping is not an error.
TEST(QIMEngine, StopRequestSkipsTheCommand) {
  EngineFixture f;
  f.controller.goOn = false;
  auto command = f.Make("A");
  EXPECT_EQ(f.engine.ProcessCommand(command), QIMEngine::kTerminationRequested);
  EXPECT_FALSE(command->IsPerformed());
  EXPECT_TRUE(f.journal.empty());
  EXPECT_EQ(
      f.log.Texts(),
      (std::vector<std::string>{"1 Termination request received; stopping command processing."}));
  EXPECT_EQ(f.log.lines[0].level, LogAppender::kLogInfo);
  EXPECT_EQ(f.engine.GetPerformedCommandCount(), 0u);
}

// One failing command must not end the walk: B fails in the middle, yet A is still handled after
// it. The overall answer is then false, and the stack is emptied all the same, so a second call
// would find nothing to do.
TEST(QIMEngine, CommitAndRollbackWalkNewestFirstWithEveryCommand) {
  struct Case {
    char const* name;
    bool commit;
  } cases[] = {{"commit", true}, {"rollback", false}};
  for (auto const& c : cases) {
    EngineFixture f;
    f.engine.ProcessCommand(f.Make("A"));
    f.engine.ProcessCommand(f.Make("B", true, false));  // fails to commit or roll back
    f.engine.ProcessCommand(f.Make("C"));
    // Performing has already filled both records; without clearing them, the exact comparisons
    // below would also see the perform lines.
    f.journal.clear();
    f.log.lines.clear();
    bool ok = c.commit ? f.engine.CommitPerformedCommands() : f.engine.RollbackPerformedCommands();
    EXPECT_FALSE(ok) << c.name;
    EXPECT_EQ(f.engine.GetPerformedCommandCount(), 0u) << c.name;
    std::string verb = c.commit ? "commit" : "rollback";
    EXPECT_EQ(f.journal, (std::vector<std::string>{verb + " C", verb + " B", verb + " A"}))
        << c.name;
    std::string gerund = c.commit ? "committing " : "rolling back ";
    std::string error =
        c.commit ? "2 Error committing command B" : "2 Error rolling back command B";
    // Numbers count down with the walk, and B's error line follows B's own line with the same
    // number 2.
    std::vector<std::string> lines{
        c.commit ? "Committing prior actions..." : "Rolling back prior actions...",
        "3 " + gerund + "C", "2 " + gerund + "B", error, "1 " + gerund + "A"};
    // A commit that only fails to drop a backup leaves the operation standing,
    // and says so at ERROR.
    if (c.commit)
      lines.push_back(
          "The operation completed, but 1 of its commands could not discard what they kept for a "
          "rollback; those backups are left in place.");
    EXPECT_EQ(f.log.Texts(), lines) << c.name;
    if (c.commit) {
      EXPECT_EQ(f.log.lines.back().level, LogAppender::kLogError);
    }
    f.engine.GetLog().AppendToLog(LogAppender::kLogInfo, "after");
    EXPECT_EQ(f.log.Texts().back(), "after") << c.name;
  }
}

// A: file, B: database whose commit can be undone, C: file, D and E:
// databases. The databases commit first (B before the others), while the
// files still hold their backups.
TEST(QIMEngine, DatabaseCommandsCommitFirstAndAFailedOneRollsTheOperationBack) {
  // On a failure, the databases already committed are reverted newest first, and then the
  // remaining commands are rolled back newest first. When D fails, B and E have committed, so the
  // order is revert E, revert B, rollback D, C, A. A reverted command is not rolled back as well.
  struct Case {
    char const* name;
    char const* failing;  // the command whose commit fails, or ""
    QIMEngine::CommitOutcome outcome;
    std::vector<std::string> journal;
    char const* error;  // an ERROR line that must be there, or ""
  } const cases[] = {
      {"all commit",
       "",
       QIMEngine::CommitOutcome::kCommitted,
       {"commit B", "commit E", "commit D", "commit C", "commit A"},
       ""},
      {"the newest database fails",
       "E",
       QIMEngine::CommitOutcome::kRolledBack,
       {"commit B", "commit E", "revert B", "rollback E", "rollback D", "rollback C", "rollback A"},
       "5 Unable to commit the changes to db-e; rolling back the operation."},
      {"a database fails after another committed",
       "D",
       QIMEngine::CommitOutcome::kRolledBack,
       {"commit B", "commit E", "commit D", "revert E", "revert B", "rollback D", "rollback C",
        "rollback A"},
       "4 Unable to commit the changes to db-d; rolling back the operation."},
      {"a file command fails to drop its backup",
       "C",
       QIMEngine::CommitOutcome::kCommittedWithLeftovers,
       {"commit B", "commit E", "commit D", "commit C", "commit A"},
       "3 Error committing command C"},
  };
  // Commands are made in name order, so A to E get numbers 1 to 5; that is where the 5 before db-e
  // and the 3 before command C come from.
  for (auto const& c : cases) {
    EngineFixture f;
    std::map<std::string, std::shared_ptr<ScriptedCommand>> made;
    for (char const* name : {"A", "B", "C", "D", "E"}) {
      auto command = std::make_shared<ScriptedCommand>(f.engine.GetLog(), name, f.journal);
      std::string const n = name;
      if (n == "B" || n == "D" || n == "E")
        command->database = "db-" + std::string(1, static_cast<char>(std::tolower(n[0])));
      // Only B can undo its commit, which is why it goes first: if a later database fails, B can
      // still be taken back.
      command->revertible = n == "B";
      if (n == c.failing) command->commitAnswer = 0;
      made[n] = command;
      ASSERT_EQ(f.engine.ProcessCommand(command), QIMEngine::kCommandPerformed);
    }
    f.journal.clear();
    f.log.lines.clear();
    EXPECT_EQ(f.engine.CommitOperation(), c.outcome) << c.name;
    EXPECT_EQ(f.journal, c.journal) << c.name;
    EXPECT_EQ(f.engine.GetPerformedCommandCount(), 0u) << c.name;
    if (*c.error) {
      EXPECT_TRUE(f.log.Has(LogAppender::kLogError, c.error))
          << c.name << testing::PrintToString(f.log.Texts());
    } else {
      for (auto const& line : f.log.lines) EXPECT_NE(line.level, LogAppender::kLogError) << c.name;
    }
    // E cannot undo its commit: that is said, not hidden.
    if (std::string(c.failing) == "D") {
      EXPECT_TRUE(f.log.Has(LogAppender::kLogError, "5 Unable to undo the committed command E"));
    }
  }
}

// Having nothing to commit counts as success. The opening line is still logged, but at DEBUG.
TEST(QIMEngine, CommitOfAnEmptyStackSucceeds) {
  EngineFixture f;
  EXPECT_TRUE(f.engine.CommitPerformedCommands());
  EXPECT_EQ(f.log.Texts(), (std::vector<std::string>{"Committing prior actions..."}));
  EXPECT_EQ(f.log.lines[0].level, LogAppender::kLogDebug);
}

// A determined value beats the client's, and the client's beats the script's. Among script values
// the last one set wins, and a failed lookup leaves the caller's string as it was.
TEST(QIMEngine, PropertyPrecedence) {
  EngineFixture f;
  f.engine.SetDetermined("INSTALL_MODE", "determined");
  f.engine.SetProperty("INSTALL_MODE", "script");
  f.engine.SetProperty("OWN", "first");
  f.engine.SetProperty("OWN", "second");
  std::string value = "unchanged";
  EXPECT_FALSE(f.engine.GetProperty("MISSING", value));
  EXPECT_EQ(value, "unchanged");
  EXPECT_TRUE(f.engine.GetProperty("INSTALL_MODE", value));
  EXPECT_EQ(value, "determined");
  EXPECT_TRUE(f.engine.GetProperty("OWN", value));
  EXPECT_EQ(value, "second");
  // Determined values are left out of this map: INSTALL_MODE shows the client's value here,
  // although GetProperty answers "determined".
  auto all = f.engine.GetAllProperties();
  EXPECT_EQ(all,
            (std::map<std::string, std::string>{{"INSTALL_MODE", "client"}, {"OWN", "second"}}));
  EXPECT_EQ(f.engine.GetClientProperties(),
            (std::map<std::string, std::string>{{"INSTALL_MODE", "client"}}));

  // An engine built from an identifier has no payload path, so installing and both
  // uninstall-instruction calls return false. Property lookup still works and keeps the client
  // ahead of the script.
  RecordingLog log;
  TestController controller;
  TestEngine byId(controller, log, std::string("com.example.payload"), {{"K", "client"}});
  byId.SetProperty("K", "script");
  EXPECT_TRUE(byId.GetProperty("K", value));
  EXPECT_EQ(value, "client");
  EXPECT_FALSE(byId.HasPayloadPath());
  EXPECT_EQ(byId.GetIdentifier(), "com.example.payload");
  EXPECT_FALSE(byId.InstallQIMPayload());
  EXPECT_FALSE(byId.AddToUninstallInstructions("x", "y"));
  EXPECT_FALSE(byId.SaveUninstallInstructions());
}

// With no commands at all, the controller still gets one start and one completion event, in that
// order, and the log pairs them with the payload's path.
TEST(QIMEngine, PlainInstallReportsStartAndCompletion) {
  EngineFixture f;
  EXPECT_TRUE(f.engine.InstallQIMPayload());
  EXPECT_EQ(f.controller.events, (std::vector<std::string>{"started", "complete:1"}));
  EXPECT_EQ(f.log.Texts(), (std::vector<std::string>{
                               "Beginning installation for payload at /payloads/Sample.dmg",
                               "Completing installation for payload at /payloads/Sample.dmg"}));
}

}  // namespace
