/*
 * Checks the object that gives scripts their global constants and functions, both through a
 * JavaScript engine and by calling its get and call methods directly. A script call goes to a
 * table function, which checks its arguments and may pass a command through ProcessCommand to the
 * engine; the outcome comes back as a result value or a numeric code. GlobalsFixture wires up the
 * real table, and FrameFixture replaces three of its functions with small ones that expose the
 * shared handling of arguments, commands and exceptions. Those replacements reach the running test
 * through file-level variables, which the fixture must set first.
 */
#include <gtest/gtest.h>

#include <set>

#include "ActionsTestSupport.h"
#include "actions/QIMGlobalsLC.h"
#include "actions/QIMZvUtils.h"
#include "scripting/ZvScript.h"

using namespace actionstest;
using ZvCore::fourCharId;

namespace {

std::string Text(ZvCore::String const& text) {
  return QIMZvUtils::ZvCoreStringToUTF8StdString(text);
}

// A payload operation's script engine with its QIMGlobalsLC.
struct GlobalsFixture {
  GlobalsFixture() {
    ZvCore::InitTerm::init();
    ZvCore::InitTerm::setMT();
    ZvScript::InitTerm::init();
    script.reset(ZvScript::Engine::createEngine(ZvScript::Engine::kTypeJavaScript));
    globals = new QIMGlobalsLC(engine, controller, engine.GetLog());
    added =
        script->getInterface(ZvScript::kLiveInterface)->getGlobalObject()->addComponent(globals);
    // Drops the reference held since construction, leaving the script engine as owner. The raw
    // pointer is therefore good only as long as the script engine lives.
    globals->release();
  }
  // The completion value's text, or "error <code>".
  std::string Eval(std::string const& source) {
    ZvCore::Variant result;
    int code =
        script->eval(QIMZvUtils::UTF8StdStringToZvCoreString(source), result, -1, 1, 0, 0, 0);
    // A script that fails yields its code as text, so a test can tell an uncaught error from a
    // completion value with the same number.
    if (!script->isSuccess()) return "error " + std::to_string(code);
    result.doToString(10);
    return Text(result.getString());
  }

  // Members are destroyed in reverse order, so the script engine, and the globals it owns, go
  // before the engine, controller and log that the globals were given. Keep script declared after
  // those three.
  RecordingLog log;
  TestController controller;
  std::vector<std::string> journal;
  TestEngine engine{controller, log, FileSystemPath("/payloads/Sample.dmg"), {}};
  std::unique_ptr<ZvScript::Engine> script;
  QIMGlobalsLC* globals = nullptr;  // owned by the script engine
  int added = -1;
};

TEST(QIMGlobalsLC, TheTableHoldsEveryNameWithItsIdAndFlags) {
  std::set<std::string> names;
  std::set<uint32_t> ids;
  int constants = 0, functions = 0;
  ZvCore::LivePropertyInfo const* info = QIMGlobalsLC::NameTable();
  for (; info->name; ++info) {
    // The sets drop duplicates, so sizes of 66, the sum of 18 constants and 48 functions, prove
    // that no name or id occurs twice.
    names.insert(info->name);
    ids.insert(info->id);
    EXPECT_EQ(info->reserved, 0u);
    if (info->flags == 0x10001)
      ++constants;
    else if (info->flags == 0x10005) {
      ++functions;
      EXPECT_EQ(std::string(info->name).rfind("QIM", 0), 0u) << info->name;
    } else
      ADD_FAILURE() << info->name << " has flags " << info->flags;
  }
  // The loop stops at the entry with a null name, and that end marker must have a zero id and zero
  // flags too.
  EXPECT_EQ(info->id, 0u);
  EXPECT_EQ(info->flags, 0u);
  EXPECT_EQ(constants, 18);
  EXPECT_EQ(functions, 48);
  EXPECT_EQ(names.size(), 66u);
  EXPECT_EQ(ids.size(), 66u);
  // The first character lands in the highest byte: g, p, r, p are 0x67, 0x70, 0x72, 0x70.
  EXPECT_EQ(fourCharId("gprp"), 0x67707270u);
}

TEST(QIMGlobalsLC, ConstantsReadAsTheirValues) {
  GlobalsFixture f;
  ASSERT_EQ(f.added, 0);
  struct Case {
    char const* name;
    char const* value;
  } cases[] = {
      {"DISPLAY_ATTRIBUTE_IS_INVISIBLE", "1"},
      {"DISPLAY_ATTRIBUTE_HAS_CUSTOM_ICON", "2"},
      {"VELTO_FILE_TYPE_UNKNOWN", "0"},
      {"VELTO_FILE_TYPE_PLATFORM_NATIVE", "1"},
      {"VELTO_FILE_TYPE_COLOR_PROFILE", "2"},
      {"VELTO_FILE_TYPE_FONT_OTF", "3"},
      {"VELTO_FILE_TYPE_FONT_PFB", "4"},
      {"VELTO_FILE_TYPE_UNICODE_MAP", "5"},
      {"VELTO_FILE_TYPE_ICU", "6"},
      {"VELTO_FILE_TYPE_FONT_DATABASE", "7"},
      {"VELTO_FILE_TYPE_CMAP", "8"},
      {"VELTO_FILE_TYPE_ZSX", "9"},
      {"VELTO_FILE_TYPE_RESERVED", "4294967295"},
      {"kVuskDomainInstaller", "0"},
      {"kVuskDomainJova", "1"},
      {"kVuskDomainOxn", "3"},
      {"kVuskDomainQrn", "4"},
      {"kVuskDomainInstallProperties", "5"},
  };
  // The value 4294967295 is 0xFFFFFFFF and must reach the script unsigned; as a signed 32-bit
  // number it would read -1. The domain numbers have no 2.
  for (auto const& c : cases) EXPECT_EQ(f.Eval(c.name), c.value) << c.name;
  // Assigning to a constant raises no error and has no effect, so the read that follows still
  // gives the old value.
  EXPECT_EQ(f.Eval("VELTO_FILE_TYPE_RESERVED = 3; VELTO_FILE_TYPE_RESERVED"), "4294967295");
}

TEST(QIMGlobalsLC, GetOfAFunctionIdIsUndefinedWithoutError) {
  GlobalsFixture f;
  ZvCore::Variant result;
  // Starts with a value other than undefined, so the test shows that get really overwrites the
  // result.
  result.setInteger(int32_t(9));
  ZvCore::Error error;
  EXPECT_EQ(f.globals->get(*f.script->getInterface(ZvScript::kLiveInterface)->getGlobalObject(),
                           int(fourCharId("gprp")), result, &error),
            0);
  EXPECT_TRUE(result.isUndefined());
  EXPECT_FALSE(error.isSet());
}

TEST(QIMGlobalsLC, EveryFunctionIsCallableAndAnUnknownIdAnswers24) {
  GlobalsFixture f;
  int functions = 0;
  for (ZvCore::LivePropertyInfo const* info = QIMGlobalsLC::NameTable(); info->name; ++info) {
    if (info->flags != 0x10005) continue;
    ++functions;
    std::string name = info->name;
    EXPECT_EQ(f.Eval("typeof " + name), "function") << name;
  }
  EXPECT_EQ(functions, 48);
  ZvCore::Variant result;
  ZvCore::Array none;
  // The id is in no table entry, and the call passes a null error pointer, so the code can come
  // back only as the return value.
  EXPECT_EQ(f.globals->call(*f.script->getInterface(ZvScript::kLiveInterface)->getGlobalObject(),
                            int(fourCharId("none")), none, result, nullptr),
            24);
}

// Functions that exercise the shared frame, plugged in place of table entries.
std::vector<std::string>* gSeen = nullptr;
// Free functions have no fixture to refer to, so they use these pointers. They are set by
// FrameFixture and are valid only while that fixture lives.
std::vector<std::string>* gJournal = nullptr;
bool gPerformOk = true;

// The count is checked before the first argument is touched. The text is recorded as received and
// returned in angle brackets, so a test can check the conversion in both directions.
int TextFunction(QIMGlobalsLC&, ZvCore::Array const& args, ZvCore::Variant& result) {
  if (args.getCount() != 1) return QIMGlobalsLC::kWrongArgumentCount;
  std::string text = QIMGlobalsLC::TextArgument(args[0]);
  gSeen->push_back(text);
  result.setString(QIMZvUtils::UTF8StdStringToZvCoreString("<" + text + ">"));
  return QIMGlobalsLC::kSuccess;
}

// The order of checks decides the code: a wrong count gives 20, then a bad path leaves by
// exception as -29, and only then does a second argument that is no array give 19.
int PathCommandFunction(QIMGlobalsLC& globals, ZvCore::Array const& args, ZvCore::Variant& result) {
  if (args.getCount() != 2) return QIMGlobalsLC::kWrongArgumentCount;
  FileSystemPath path = QIMGlobalsLC::PathArgument(args[0]);
  if (!QIMGlobalsLC::ArrayArgument(args[1])) return QIMGlobalsLC::kRefusedArgument;
  // The flag is read when the command is made, so a test must set gPerformOk before it evaluates
  // the script.
  auto command = std::make_shared<ScriptedCommand>(
      globals.Log(), "TestCommand " + path.AsUTF8String(), *gJournal, gPerformOk);
  return globals.ProcessCommand(command, result);
}

// Sets a result before throwing, to show that a value already stored does not turn the failure
// into a success.
int ThrowAfterResult(QIMGlobalsLC&, ZvCore::Array const&, ZvCore::Variant& result) {
  result.setInteger(int32_t(5));
  throw std::bad_alloc();
}

struct FrameFixture : GlobalsFixture {
  FrameFixture() {
    gSeen = &seen;
    gJournal = &journal;
    // Set again for each fixture, because a test may have left the flag false.
    gPerformOk = true;
    // The three ids are those behind QIMGetProperty, QIMCreateDirectory and QIMLogMessage, the
    // names the scripts in these tests call.
    globals->ReplaceFunctionForTesting(fourCharId("gprp"), TextFunction);
    globals->ReplaceFunctionForTesting(fourCharId("cred"), PathCommandFunction);
    globals->ReplaceFunctionForTesting(fourCharId("logm"), ThrowAfterResult);
  }
  std::vector<std::string> seen;
};

TEST(QIMGlobalsLC, TextArgumentsTakeTheScriptsTextForm) {
  FrameFixture f;
  struct Case {
    char const* argument;
    char const* text;
  } cases[] = {{"'plain'", "plain"}, {"undefined", "undefined"}, {"3", "3"},
               {"1.25", "1.25"},     {"true", "true"},           {"null", "null"},
               {"[1, 'a']", "1,a"},  {"'\\u00e9'", "\xC3\xA9"}};
  // Values take the text JavaScript gives them, so the array [1, 'a'] becomes "1,a", and the
  // character U+00E9 arrives as the two UTF-8 bytes C3 A9.
  for (auto const& c : cases) {
    EXPECT_EQ(f.Eval(std::string("QIMGetProperty(") + c.argument + ")"),
              std::string("<") + c.text + ">")
        << c.argument;
    EXPECT_EQ(f.seen.back(), c.text) << c.argument;
  }
  EXPECT_EQ(f.Eval("var c; try { QIMGetProperty(); } catch (e) { c = e.code; } c"), "20");
  // The failing call throws before the assignment takes place, so r keeps the number 1.
  EXPECT_EQ(f.Eval("var r = 1; try { r = QIMGetProperty(); } catch (e) {} typeof r"), "number");
}

TEST(QIMGlobalsLC, CommandResultsAndCodes) {
  FrameFixture f;
  struct Case {
    char const* name;
    char const* call;
    bool performOk;
    bool goOn;
    char const* expected;
    // The count runs on from case to case because they share one engine. It stays at 1 since only
    // the first command succeeds.
    std::size_t performedAfter;
  } cases[] = {
      {"performed", "QIMCreateDirectory('/Library/A', [])", true, true, "true", 1},
      {"failed is no error", "QIMCreateDirectory('/Library/B', [])", false, true, "false", 1},
      {"wrong count", "var c; try { QIMCreateDirectory('/x'); } catch (e) { c = e.code; } c", true,
       true, "20", 1},
      {"not an array", "var c; try { QIMCreateDirectory('/x', 'y'); } catch (e) { c = e.code; } c",
       true, true, "19", 1},
      {"relative path", "var c; try { QIMCreateDirectory('rel', []); } catch (e) { c = e.code; } c",
       true, true, "-29", 1},
      {"empty path", "var c; try { QIMCreateDirectory('', []); } catch (e) { c = e.code; } c", true,
       true, "-29", 1},
      {"exception after result", "var c; try { QIMLogMessage(); } catch (e) { c = e.code; } c",
       true, true, "-29", 1},
  };
  for (auto const& c : cases) {
    gPerformOk = c.performOk;
    f.controller.goOn = c.goOn;
    EXPECT_EQ(f.Eval(c.call), c.expected) << c.name;
    EXPECT_EQ(f.engine.GetPerformedCommandCount(), c.performedAfter) << c.name;
  }
  // The command for B was performed and failed, so it is in the journal though not in the count.
  // The calls with bad arguments never got as far as a command.
  EXPECT_EQ(f.journal, (std::vector<std::string>{"perform TestCommand /Library/A",
                                                 "perform TestCommand /Library/B"}));
  f.engine.RollbackPerformedCommands();
}

TEST(QIMGlobalsLC, AStopFromTheControllerEndsTheScript) {
  FrameFixture f;
  f.controller.goOn = false;
  // -34 with the result false; the script cannot catch its way to success.
  EXPECT_EQ(f.Eval("var r; try { QIMCreateDirectory('/Library/A', []); } catch (e) { r = 'caught ' "
                   "+ e.code; } r"),
            "error -34");
  // The stop comes before the command is performed, not after it.
  EXPECT_TRUE(f.journal.empty());
  ZvCore::Variant result;
  ZvCore::Array args;
  args.append(QIMZvUtils::UTF8StdStringToZvCoreString("/Library/B"));
  args.append(ZvCore::Array());
  ZvCore::Error error;
  // Called directly because the script shows only the code; here the result can be seen to be
  // false as well. The empty array satisfies the function's check for two arguments.
  EXPECT_EQ(f.globals->call(*f.script->getInterface(ZvScript::kLiveInterface)->getGlobalObject(),
                            int(fourCharId("cred")), args, result, &error),
            -34);
  EXPECT_EQ(result.getType(), ZvCore::Variant::kBool);
  EXPECT_FALSE(result.getBool());
}

// An engine whose processing answers a value outside the three results.
class OddEngine : public TestEngine {
 public:
  using TestEngine::TestEngine;
  // Ignores the command, so the answer 7 is all that the globals have to go by.
  ProcessCommandResult ProcessCommand(std::shared_ptr<QIMCommand>) override {
    return ProcessCommandResult(7);
  }
};

TEST(QIMGlobalsLC, AnUnexpectedEngineResultIsMinus36) {
  RecordingLog log;
  TestController controller;
  OddEngine engine(controller, log, FileSystemPath("/payloads/Sample.dmg"), {});
  auto* globals = new QIMGlobalsLC(engine, controller, log);
  std::vector<std::string> journal;
  ZvCore::Variant result;
  EXPECT_EQ(globals->ProcessCommand(std::make_shared<ScriptedCommand>(log, "X", journal), result),
            -36);
  EXPECT_FALSE(result.getBool());
  // No script engine took this object over, so the test gives up its own reference, after the last
  // use and while the engine, controller and log still exist.
  globals->release();
}

}  // namespace
