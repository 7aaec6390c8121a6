/*
 * Drives the two firewall script functions against a real preferences plist and checks the whole
 * file, the number of tool runs and the log after each stage. Most tests seed or remove the plist,
 * build a ScriptFixture, evaluate a call and end the operation through the fixture's engine by
 * rollback or commit. The plist and the tool's log live on disk, outside the fixture, so one
 * seeded file can pass through several calls. Expected contents are built as plist values with the
 * helpers below, while tests that expect no write compare raw bytes or a directory snapshot.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "ProgramsTestSupport.h"
#include "actions/FirewallAccessor.h"
#include "actions/QIMAddFirewallEntryCommand.h"
#include "actions/QIMRemoveFirewallEntryCommand.h"
#include "platform/PropertyList.h"
#include "support/TreeSnapshot.h"

using namespace actionstest;
using platform::PlistArray;
using platform::PlistDict;
using platform::PlistValue;
using testsupport::ReadFile;
using testsupport::TreeSnapshot;

namespace {

std::string Preferences() { return FirewallAccessor::PreferencesPath(); }

void WritePreferences(PlistDict const& root) { WritePlist(Preferences(), root); }

PlistValue ReadPreferences() { return ReadPlist(Preferences()); }

// Takes each line of the tool's log as one run. When the log does not exist the stream fails at
// once and the answer is 0, which the tests of refused calls rely on.
int ToolRuns() {
  std::ifstream in(InRoot("/var/log/FirewallTool.log"));
  int runs = 0;
  for (std::string line; std::getline(in, line);) ++runs;
  return runs;
}

// Ports are stored as strings although the scripts pass numbers. An empty list leaves the "port"
// key out instead of storing an empty array, and the difference matters because whole dictionaries
// are compared.
PlistDict Rule(PlistArray ports) {
  PlistDict rule{{"editable", true}, {"enable", true}};
  if (!ports.empty()) rule["port"] = std::move(ports);
  return rule;
}

// A file as the system keeps it: rules with keys of their own and keys that
// are none of the installer's business.
PlistDict SystemFile() {
  PlistDict ssh = Rule({"22"});
  ssh["row"] = 3;
  // Port 80 belongs to no rule here and stands before 22, so both a moved port and a port removed
  // along with a rule show up in "allports".
  return PlistDict{{"firewall", PlistDict{{"Remote Login - SSH", ssh}}},
                   {"allports", PlistArray{"80", "22"}},
                   {"globalstate", 1},
                   {"version", "1.0"}};
}

struct Case {
  char const* name;
  bool fileExists;
  std::string script;      // run in a fresh operation
  char const* result;      // of the last call
  PlistDict afterPerform;  // the file after the script; ignored when no file
  bool rollback;           // then roll back (else commit)
  PlistDict afterEnd;      // the file after the rollback or commit
  char const* endLine;     // a line the rollback or commit writes, or ""
};

TEST(QIMFirewallEntries, PerformRollbackAndCommit) {
  // Each expected state starts as a copy of this one, so a command that drops "row", "globalstate"
  // or "version" fails the comparison.
  PlistDict system = SystemFile();
  PlistDict withWeb = system;
  withWeb["firewall"].Get<PlistDict>()->emplace("Web", Rule({"80", "443"}));
  // Starting from 80, 22, the add takes out its own ports, leaving 22, and then appends 80 and
  // 443.
  withWeb["allports"] = PlistArray{"22", "80", "443"};
  PlistDict withoutSSH = system;
  withoutSSH["firewall"].Get<PlistDict>()->erase("Remote Login - SSH");
  withoutSSH["allports"] = PlistArray{"80"};
  PlistDict withEmpty = system;
  withEmpty["firewall"].Get<PlistDict>()->emplace("Quiet", Rule({}));
  // Taking 80 and 443 out of 22, 80, 443 leaves only 22, so this rollback does not return to the
  // starting list.
  PlistDict afterAddRolledBack = system;
  afterAddRolledBack["allports"] = PlistArray{"22"};

  Case cases[] = {
      {"add to a new file", false, "QIMAddFirewallEntry('Web', ['tcp', 80, 'tcp', 443])", "true",
       PlistDict{{"firewall", PlistDict{{"Web", Rule({"80", "443"})}}},
                 {"allports", PlistArray{"80", "443"}}},
       true, PlistDict{{"firewall", PlistDict{}}, {"allports", PlistArray{}}},
       "Removing added firewall rule named \"Web\""},
      {"add keeps foreign keys and moves ports to the end", true,
       "QIMAddFirewallEntry('Web', ['tcp', 80, 'tcp', 443])", "true", withWeb, false, withWeb, ""},
      // The rollback takes the rule's ports out of "allports", 80 included,
      // although it stood there before the add.
      {"rolling back an add removes the rule and its ports", true,
       "QIMAddFirewallEntry('Web', ['tcp', 80, 'tcp', 443])", "true", withWeb, true,
       afterAddRolledBack, "Removed"},
      {"an empty list adds a rule without ports", true, "QIMAddFirewallEntry('Quiet', [])", "true",
       withEmpty, true, system, "Removed"},
      {"remove an enabled rule and its ports", true, "QIMRemoveFirewallEntry('Remote Login - SSH')",
       "true", withoutSSH, true,
       // Restored whole, its own "row" key included; its port goes to the end.
       [&] {
         // The removal leaves 80 and the restore appends 22, giving 80, 22. That equals the
         // starting order only because 22 was already last.
         PlistDict restored = system;
         restored["allports"] = PlistArray{"80", "22"};
         return restored;
       }(),
       "Restored"},
      {"remove commits", true, "QIMRemoveFirewallEntry('Remote Login - SSH')", "true", withoutSSH,
       false, withoutSSH, ""},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files must go before each case: a leftover plist would defeat the new file case, and a
    // leftover log would add to the count of tool runs.
    std::filesystem::remove(Preferences());
    std::filesystem::remove(InRoot("/var/log/FirewallTool.log"));
    if (c.fileExists) WritePreferences(system);
    ScriptFixture f;
    EXPECT_EQ(f.Eval(c.script), c.result);
    EXPECT_EQ(ReadPreferences(), PlistValue(c.afterPerform));
    EXPECT_EQ(ToolRuns(), 1);
    bool ok =
        c.rollback ? f.engine.RollbackPerformedCommands() : f.engine.CommitPerformedCommands();
    EXPECT_TRUE(ok);
    EXPECT_EQ(ReadPreferences(), PlistValue(c.afterEnd));
    // A rollback writes the file again and so runs the tool a second time, while a commit keeps
    // what is there and adds no run.
    EXPECT_EQ(ToolRuns(), c.rollback ? 2 : 1);
    if (*c.endLine) {
      EXPECT_TRUE(f.LoggedAt(LogAppender::kLogDebug, c.endLine));
    }
  }
}

TEST(QIMFirewallEntries, AddingAnEnabledRuleListsEachOfItsPortsOnceAtTheEnd) {
  WritePreferences(PlistDict{{"allports", PlistArray{"80", "22"}}});
  ScriptFixture f;
  // The seeded file has no "firewall" dictionary, so the add has to create one.
  EXPECT_EQ(f.Eval("QIMAddFirewallEntry('Web', ['tcp', 80])"), "true");
  EXPECT_EQ(*ReadPreferences().Find("allports"), PlistValue(PlistArray{"22", "80"}));
  // Replacing a rule of the same name keeps one rule; its old ports stay.
  EXPECT_EQ(f.Eval("QIMAddFirewallEntry('Web', ['tcp', 8080])"), "true");
  PlistValue root = ReadPreferences();
  EXPECT_EQ(*root.Find("firewall"), PlistValue(PlistDict{{"Web", Rule({"8080"})}}));
  EXPECT_EQ(*root.Find("allports"), PlistValue(PlistArray{"22", "80", "8080"}));
  f.engine.CommitPerformedCommands();
}

TEST(QIMFirewallEntries, RefusedPortListsChangeNothing) {
  WritePreferences(SystemFile());
  // The snapshot covers the directory, so a stray file left beside the plist would fail the test
  // as well.
  TreeSnapshot before = TreeSnapshot::Take(InRoot("/Library/Preferences"));
  ScriptFixture f;
  struct {
    char const* call;
    char const* code;
  } cases[] = {
      {"QIMAddFirewallEntry('Web', ['udp', 53])", "19"},
      {"QIMAddFirewallEntry('Web', ['tcp', 80, 'TCP', 81])", "19"},
      {"QIMAddFirewallEntry('Web', ['tcp', 80, 'tcp'])", "19"},
      {"QIMAddFirewallEntry('Web', 'tcp')", "19"},
      {"QIMAddFirewallEntry('Web')", "20"},
      {"QIMRemoveFirewallEntry()", "20"},
      {"QIMRemoveFirewallEntry('a', 'b')", "20"},
  };
  // Code 19 refuses the content of an argument and 20 the number of arguments. One bad pair
  // refuses the whole list: with 'tcp', 80, 'TCP', 81 the valid first pair is not applied either,
  // and the protocol is matched by case.
  for (auto const& c : cases) EXPECT_EQ(f.CodeOf(c.call), c.code) << c.call;
  EXPECT_EQ(TreeSnapshot::Take(InRoot("/Library/Preferences")), before);
  EXPECT_EQ(ToolRuns(), 0);
}

TEST(QIMFirewallEntries, RemovingAMissingRuleWritesNothingAndCannotBeRestored) {
  WritePreferences(SystemFile());
  std::string bytes = ReadFile(Preferences());
  ScriptFixture f;
  EXPECT_EQ(f.Eval("QIMRemoveFirewallEntry('Nothing')"), "true");
  EXPECT_EQ(ReadFile(Preferences()), bytes);
  EXPECT_EQ(ToolRuns(), 0);
  // The removal counted as a success although it found no rule, so the rollback has nothing to put
  // back and reports failure.
  EXPECT_FALSE(f.engine.RollbackPerformedCommands());
  EXPECT_TRUE(f.LoggedAt(LogAppender::kLogDebug,
                         "Unable to restore removed firewall rule named \"Nothing\""));
  EXPECT_EQ(ReadFile(Preferences()), bytes);

  std::filesystem::remove(Preferences());
  // Without a file the removal still succeeds, and it must not create an empty one.
  EXPECT_EQ(f.Eval("QIMRemoveFirewallEntry('Nothing')"), "true");
  EXPECT_FALSE(std::filesystem::exists(Preferences()));
  f.engine.CommitPerformedCommands();
}

// A name XML cannot carry would make the whole file unreadable, with every
// other rule in it: the command fails with an ERROR line and writes nothing.
TEST(QIMFirewallEntries, ANameXmlCannotCarryFailsAndLeavesTheFile) {
  WritePreferences(SystemFile());
  std::string bytes = ReadFile(Preferences());
  ScriptFixture f;
  // The doubled backslash passes the escape on to the script, which turns it into the control
  // character U+0001.
  EXPECT_EQ(f.Eval("QIMAddFirewallEntry('Web\\u0001Rule', ['tcp', 80])"), "false");
  // The hex escape ends before the R, which is no hex digit, so the expected text holds the single
  // byte 0x01 followed by "Rule".
  EXPECT_TRUE(
      f.LoggedAt(LogAppender::kLogError, "Unable to add firewall rule named \"Web\x01Rule\""));
  EXPECT_EQ(ReadFile(Preferences()), bytes);
  EXPECT_EQ(ToolRuns(), 0);
  f.engine.CommitPerformedCommands();
}

TEST(QIMFirewallEntries, AFileThatCannotBeReadIsNeverOverwritten) {
  struct {
    char const* name;
    char const* contents;
  } files[] = {
      {"malformed", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>firewall"},
      {"root not a dictionary",
       "<?xml version=\"1.0\"?><plist version=\"1.0\"><array>"
       "<string>x</string></array></plist>"},
  };
  for (auto const& file : files) {
    SCOPED_TRACE(file.name);
    testsupport::WriteFile(Preferences(), file.contents);
    ScriptFixture f;
    EXPECT_EQ(f.Eval("QIMAddFirewallEntry('Web', ['tcp', 80])"), "false");
    EXPECT_TRUE(f.Logged("Unable to add firewall rule named \"Web\""));
    // Unlike a missing file, where a removal answers true, an unreadable one makes it fail, since
    // nothing can be said about its rules.
    EXPECT_EQ(f.Eval("QIMRemoveFirewallEntry('Web')"), "false");
    EXPECT_TRUE(f.Logged("Unable to remove firewall rule named \"Web\""));
    EXPECT_EQ(ReadFile(Preferences()), file.contents);
    EXPECT_EQ(ToolRuns(), 0);
  }
  // A "firewall" value that is no dictionary refuses the add as well.
  WritePreferences(PlistDict{{"firewall", "off"}});
  std::string bytes = ReadFile(Preferences());
  ScriptFixture f;
  EXPECT_EQ(f.Eval("QIMAddFirewallEntry('Web', ['tcp', 80])"), "false");
  EXPECT_EQ(ReadFile(Preferences()), bytes);
}

TEST(QIMFirewallEntries, ANameThatIsNotUTF8) {
  RecordingLog log;
  // The byte 0xFF never occurs in UTF-8. The entry's constructor throws on it, while the accessor
  // below reports false.
  EXPECT_THROW(FirewallEntry("bad\xff", {80}, true, true), std::runtime_error);
  std::shared_ptr<FirewallEntry> removed;
  EXPECT_FALSE(FirewallAccessor().RemoveEntryWithName("bad\xff", removed));
  // The last argument is what IsEnableSet returns, and an empty port list leaves "port" out of the
  // content, just as Rule does.
  FirewallEntry plain("Web", {}, true, false);
  EXPECT_FALSE(plain.IsEnableSet());
  EXPECT_EQ(plain.GetContent().count("port"), 0u);
}

}  // namespace
