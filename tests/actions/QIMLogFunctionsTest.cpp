/*
 * Script text is run through a real engine to check logging, progress and uninstall-script
 * functions. Eval turns the outcome into one string, either the completion value or "error" with a
 * code, and the recording log and test controller hold the side effects. Calls on one fixture
 * share its engine, so uninstall entries pile up until a save writes them out.
 */
#include <gtest/gtest.h>

#include "PayloadRunTestSupport.h"
#include "actions/QIMEngineMac.h"
#include "actions/QIMZvUtils.h"

using namespace actionstest;

namespace {

// An engine by identifier with its script engine, for calling the functions
// from script text.
struct ScriptFixture {
  RecordingLog log;
  TestController controller;
  // The engine takes the controller and the log, so both are declared above it: members are
  // constructed in that order and destroyed in reverse.
  QIMEngineMac engine{controller, log, std::string("com.example.logged"), {}};

  // The script's completion value as text, or "error <code>".
  std::string Eval(std::string const& source) {
    std::shared_ptr<ZvScript::Engine> script = engine.GetJavaScriptEngine();
    if (!script) return "no engine";
    ZvCore::Variant result;
    int code = script->eval(QIMZvUtils::UTF8StdStringToZvCoreString(source), result);
    // Success is asked of the script engine, not read from the code. Clearing the error lets the
    // same fixture evaluate further calls.
    if (!script->isSuccess()) {
      script->clearError();
      return "error " + std::to_string(code);
    }
    result.doToString(10);
    return QIMZvUtils::ZvCoreStringToUTF8StdString(result.getString());
  }
};

TEST(QIMLogMessage, WritesEachScriptLevelAtItsLogLevel) {
  // The text '1' counts as level 1 and the number 42 is logged as "42". Levels 3 and -1 raise
  // error 20 and still leave one fatal line.
  struct Case {
    char const* call;
    char const* answer;
    LogAppender::LogLevel level;
    char const* line;
  } const cases[] = {
      {"QIMLogMessage(0, 'to debug')", "true", LogAppender::kLogDebug, "to debug"},
      {"QIMLogMessage(1, 'to info')", "true", LogAppender::kLogInfo, "to info"},
      {"QIMLogMessage(2, 'to error')", "true", LogAppender::kLogError, "to error"},
      {"QIMLogMessage('1', 42)", "true", LogAppender::kLogInfo, "42"},
      {"QIMLogMessage(3, 'odd')", "error 20", LogAppender::kLogFatal,
       "Invalid logging level for message odd"},
      {"QIMLogMessage(-1, 'negative')", "error 20", LogAppender::kLogFatal,
       "Invalid logging level for message negative"},
  };
  for (auto const& c : cases) {
    ScriptFixture f;
    EXPECT_EQ(f.Eval(c.call), c.answer) << c.call;
    ASSERT_EQ(f.log.lines.size(), 1u) << c.call;
    EXPECT_EQ(f.log.lines[0].level, c.level) << c.call;
    EXPECT_EQ(f.log.lines[0].text, c.line) << c.call;
  }
  ScriptFixture f;
  // A wrong argument count also gives error 20, but logs nothing.
  EXPECT_EQ(f.Eval("QIMLogMessage(1)"), "error 20");
  EXPECT_EQ(f.Eval("QIMLogMessage(1, 'a', 'b')"), "error 20");
  EXPECT_TRUE(f.log.lines.empty());
}

TEST(QIMSetFractionComplete, HandsTheUnlimitedQuotientToTheController) {
  ScriptFixture f;
  EXPECT_EQ(f.Eval("QIMSetFractionComplete(3, 4)"), "true");
  EXPECT_EQ(f.Eval("QIMSetFractionComplete(-1, 2)"), "true");
  EXPECT_EQ(f.Eval("QIMSetFractionComplete(5, 4)"), "true");
  // Nothing is clamped: 5/4 stays 1.25. The -1 is taken as unsigned 32-bit, so 4294967295 / 2
  // gives 2147483647.5.
  EXPECT_EQ(f.controller.fractions, (std::vector<double>{0.75, 2147483647.5, 1.25}));

  EXPECT_EQ(f.Eval("QIMSetFractionComplete(1, 0)"), "error 19");
  EXPECT_EQ(f.Eval("QIMSetFractionComplete(1)"), "error 20");
  EXPECT_EQ(f.controller.fractions.size(), 3u);
}

TEST(QIMUninstallScriptFunctions, KeepEntriesAndSaveThemNewestFirst) {
  ScriptFixture f;
  EXPECT_EQ(f.Eval("QIMAddToUninstallScript('first();')"), "true");
  EXPECT_EQ(f.Eval("QIMAddToUninstallScript('second();', 'QIMConditions.keep()')"), "true");
  // With three arguments the extra ones are ignored, the condition too.
  EXPECT_EQ(f.Eval("QIMAddToUninstallScript('third();', 'ignored', 'also ignored')"), "true");
  EXPECT_EQ(f.Eval("QIMAddToUninstallScript()"), "error 20");
  EXPECT_EQ(f.Eval("QIMSaveUninstallScript(1)"), "error 20");
  // Adding entries only collects them; no file exists before the save.
  EXPECT_FALSE(Exists(UninstallScript("com.example.logged")));

  EXPECT_EQ(f.Eval("QIMSaveUninstallScript()"), "true");
  // Each entry is followed by its progress step out of three, since the two refused calls added
  // none.
  EXPECT_EQ(testsupport::ReadFile(UninstallScript("com.example.logged")),
            "third();\n"
            "SetFractionComplete(1, 3);\n"
            "if (QIMConditions.keep())\t{\n\tsecond();\n}\n"
            "SetFractionComplete(2, 3);\n"
            "first();\n"
            "SetFractionComplete(3, 3);\n");
}

TEST(QIMSaveUninstallScript, AnswersFalseWhenTheScriptCannotBeWritten) {
  ScriptFixture f;
  // A file where the "Uninstall" folder belongs.
  fs::create_directories(fs::path(UninstallFolder()).parent_path());
  testsupport::WriteFile(UninstallFolder(), "not a folder");
  EXPECT_EQ(f.Eval("QIMAddToUninstallScript('undo();')"), "true");
  // A failed write is an answer of false, not a script error.
  EXPECT_EQ(f.Eval("QIMSaveUninstallScript()"), "false");
  EXPECT_EQ(testsupport::ReadFile(UninstallFolder()), "not a folder");
}

}  // namespace
