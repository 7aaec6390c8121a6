/*
 * Runs payload images through install, repair and removal on a test root, and checks the scripts
 * read, the lines logged, the controller's events and the uninstall files left on disk. Most tests
 * go through a fixture that builds an image and hands one controller and one log to the engine's
 * entry points; a few build an engine directly to check properties or a save. An install writes an
 * uninstall script named after the payload code, and a later removal or upgrade runs that file, so
 * many tests install first and then act on the result. Log lines and events pile up in the fixture
 * between runs, so a test that looks at its second run clears the log first. Expected texts and
 * offsets are tied to the script constants at the top.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include "PayloadRunTestSupport.h"
#include "actions/QIMEngineMac.h"
#include "database/VuskFiles.h"
#include "database/VuskInterface.h"
#include "foundation/FolderResolver.h"
#include "payload/VUSKQueryUtilities.h"
#include "platform/FinderRefreshLog.h"
#include "scripting/ZvCore.h"
#include "scripting/ZvScript.h"

using namespace actionstest;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

char const kCode[] = "{11111111-2222-4333-8444-555555555555}";

// This text is 53 bytes long with its newline. The NUL test appends a NUL right after it and
// expects offset 53 in the log, so a change of length here must be made there too.
char const kConditions[] = "QIMConditions.always = function () { return true; };\n";

// Logs, keeps two uninstall entries (the second guarded) and saves them.
char const kInstructions[] =
    "QIMLogMessage(1, 'instructions of ' + QIMFrame.identifier + ' in ' + QIMFrame.mode);\n"
    "if (!QIMAddToUninstallScript(\"QIMLogMessage(1, 'undo one');\")) throw new Error('kept');\n"
    "if (!QIMAddToUninstallScript(\"QIMLogMessage(1, 'undo two');\", 'QIMConditions.always()'))\n"
    "  throw new Error('kept');\n"
    "if (!QIMSaveUninstallScript()) throw new Error('The uninstall script was not saved.');\n";

// Holds what one run needs: the framing scripts, a folder for images, and the log and controller
// that the engine reports to. Several runs can share one fixture, and their log lines and events
// then follow one another.
struct RunFixture {
  TestBundle bundle;
  TempDir media;
  RecordingLog log;
  TestController controller;

  // The defaults give a payload that installs and saves two uninstall entries. A null `conditions`
  // builds an image without Conditions.js, and `upgrades` goes into the proxy text as the codes
  // that this payload replaces.
  std::string Image(std::string const& name = "Payload", std::string const& code = kCode,
                    char const* conditions = kConditions, char const* instructions = kInstructions,
                    std::set<std::string> const& upgrades = {}) {
    return MakePayloadImage(media.Path(), name, ProxyText(code, upgrades), conditions,
                            instructions);
  }
  // The properties stand for what a client passes in, such as sessionID, which names the uninstall
  // files when the image carries no code.
  bool Install(std::string const& image, std::map<std::string, std::string> properties = {}) {
    return QIMEngine::InstallPayload(controller, log, FileSystemPath(image), properties);
  }
  bool Repair(std::string const& image) {
    return QIMEngine::RepairPayload(controller, log, FileSystemPath(image), {});
  }
  bool Remove(std::string const& identifier, std::map<std::string, std::string> properties = {}) {
    return QIMEngine::UninstallPayload(controller, log, identifier, properties);
  }
  // The names of the scripts read, in order.
  std::vector<std::string> ScriptsRead() const {
    std::vector<std::string> names;
    for (auto const& line : log.lines) {
      static std::string const kReading = "Reading instructions from ";
      // `rfind` with position 0 can match only at the start of the line, so this is a prefix test.
      // The line "Reading instructions from /x/InstallSetup.js" yields "InstallSetup.js". A script
      // that could not be found or read logs another text and does not appear in the list.
      if (line.text.rfind(kReading, 0) == 0)
        names.push_back(fs::path(line.text.substr(kReading.size())).filename().string());
    }
    return names;
  }
  std::vector<std::string> Texts() const { return log.Texts(); }
};

// Installs the default payload and then compares the saved uninstall script byte for byte. The
// entries must come out newest first, so that a removal undoes the steps in the reverse of the
// order in which they were added.
TEST(QIMEngineMacInstall, RunsTheScriptsInOrderAndSavesTheUninstallScriptByTheBook) {
  RunFixture f;
  std::string image = f.Image();
  ASSERT_TRUE(f.Install(image));

  // The order matters to the scripts themselves: the setup comes first, the prefix and suffix
  // enclose Conditions.js, and the instructions run last, when the conditions they refer to exist.
  EXPECT_EQ(f.ScriptsRead(), (std::vector<std::string>{
                                 "InstallSetup.js", "InstallConditionsPrefix.js", "Conditions.js",
                                 "InstallConditionsSuffix.js", "Instructions.js"}));
  EXPECT_TRUE(Contains(f.Texts(), std::string("instructions of ") + kCode + " in install"));
  EXPECT_TRUE(Contains(f.Texts(), "Storing Condition.js for uninstall script"));
  EXPECT_EQ(f.controller.events, (std::vector<std::string>{"started", "complete:1"}));
  EXPECT_FALSE(platform::FinderRefreshLog::Recorded().empty());

  // The saved file, section by section.
  std::string const conditionalBlock = ReadFile(f.bundle.Script("InstallConditionsPrefix.js")) +
                                       kConditions +
                                       ReadFile(f.bundle.Script("InstallConditionsSuffix.js"));
  // The expected file in order. The conditional block counts as one step beside the two entries,
  // hence a total of 3 in each progress line. A guarded entry is wrapped in an `if` on its
  // condition, while an unguarded one is written as it was given.
  struct Section {
    char const* what;
    std::string text;
  } const sections[] = {
      {"conditional block", conditionalBlock},
      {"its progress line", "SetFractionComplete(1, 3);\n"},
      {"newest entry, guarded",
       "if (QIMConditions.always())\t{\n\tQIMLogMessage(1, 'undo two');\n}\n"},
      {"its progress line", "SetFractionComplete(2, 3);\n"},
      {"oldest entry", "QIMLogMessage(1, 'undo one');\n"},
      {"its progress line", "SetFractionComplete(3, 3);\n"},
  };
  std::string const saved = ReadFile(UninstallScript(kCode));
  // Walks through the saved text with a running offset, so a mismatch is reported under the name
  // of its section. Once the sections are used up, the offset must equal the file size, which
  // rules out extra text at the end.
  std::size_t at = 0;
  for (auto const& section : sections) {
    EXPECT_EQ(saved.substr(at, section.text.size()), section.text) << section.what;
    at += section.text.size();
  }
  EXPECT_EQ(at, saved.size()) << "nothing after the last section";
}

// Breaks one thing per case and checks how far the install got. Whatever the failure, the
// controller must hear a start and a failed completion, and no uninstall script may be left
// behind.
TEST(QIMEngineMacInstall, FailuresBeforeAndDuringTheScriptsFailTheInstall) {
  struct Case {
    char const* name;
    bool imageMissing;
    // Null leaves the framing scripts as they are; otherwise the named one is deleted before the
    // run.
    char const* removeFramingScript;
    char const* conditions;
    char const* instructions;
    // A part of a logged line is enough, as the full lines also hold paths that differ from run to
    // run.
    char const* expectedLine;
    // The scripts read up to the failure. A missing suffix is noticed before the prefix is read,
    // because the conditional block for the uninstall script needs both. A missing Conditions.js
    // shows up only after the prefix has been read.
    std::vector<std::string> scriptsRead;
  } const cases[] = {
      {"image cannot be attached",
       true,
       nullptr,
       kConditions,
       kInstructions,
       "Mounting payload image at ",
       {}},
      {"framing script missing",
       false,
       "InstallSetup.js",
       kConditions,
       kInstructions,
       "Unable to locate Brelin script InstallSetup.js",
       {}},
      {"condition suffix missing",
       false,
       "InstallConditionsSuffix.js",
       kConditions,
       kInstructions,
       " but could not be added to uninstall script",
       {"InstallSetup.js"}},
      {"no Conditions.js",
       false,
       nullptr,
       nullptr,
       kInstructions,
       "Unable to locate payload script Conditions.js",
       {"InstallSetup.js", "InstallConditionsPrefix.js"}},
      {"instructions throw",
       false,
       nullptr,
       kConditions,
       "throw new Error('payload refused');",
       "payload refused",
       {"InstallSetup.js", "InstallConditionsPrefix.js", "Conditions.js",
        "InstallConditionsSuffix.js", "Instructions.js"}},
  };
  for (auto const& c : cases) {
    // Declared before the fixture, so it is destroyed after it: the root must still be in place
    // while the fixture cleans up.
    testsupport::TestSystemRoot root;
    RunFixture f;
    std::string image = f.Image("Payload", kCode, c.conditions, c.instructions);
    // The image is built and then deleted, so the path is well formed and only the attach step can
    // fail.
    if (c.imageMissing) fs::remove(image);
    if (c.removeFramingScript) fs::remove(f.bundle.Script(c.removeFramingScript));

    EXPECT_FALSE(f.Install(image)) << c.name;
    EXPECT_EQ(f.ScriptsRead(), c.scriptsRead) << c.name;
    EXPECT_TRUE(Contains(f.Texts(), c.expectedLine)) << c.name;
    EXPECT_EQ(f.controller.events, (std::vector<std::string>{"started", "complete:0"})) << c.name;
    EXPECT_FALSE(Exists(UninstallScript(kCode))) << c.name;
    // Only a run that reached its scripts tells the Finder.
    EXPECT_EQ(platform::FinderRefreshLog::Recorded().empty(), c.imageMissing) << c.name;
  }
}

// The engine runs a text only up to a NUL byte and calls it done: a payload
// script holding one fails to load, and a Conditions.js holding one is never
// saved into the uninstall script, whose removal would otherwise run nothing,
// answer success and delete itself.
TEST(QIMEngineMacInstall, AScriptHoldingANulFailsToLoadAndIsNeverSaved) {
  // Built by count, because a literal "\0" turned into a std::string would stop at its first byte
  // and give an empty string.
  std::string const nul(1, '\0');
  struct Case {
    char const* name;
    std::string conditions;
    std::string instructions;
    std::string expectedLine;
  } const cases[] = {
      {"Conditions.js", std::string(kConditions) + nul + "QIMConditions.never = 1;\n",
       kInstructions, "holds a NUL byte at offset 53 and cannot be added to uninstall script"},
      {"Instructions.js", kConditions, std::string(kInstructions) + nul + "junk();\n",
       "Instructions.js hold a NUL byte at offset " + std::to_string(sizeof kInstructions - 1) +
           " and cannot be run"},
  };
  for (auto const& c : cases) {
    testsupport::TestSystemRoot root;
    RunFixture f;
    // The payload folder is put together by hand here. The fixture's image builder takes its
    // scripts as C strings, which would end at the NUL and lose the very byte under test.
    std::string const folder = f.media.Path() + "/Payload.image";
    fs::create_directories(folder + "/Assets");
    WriteFile(folder + "/Proxy.xml", ProxyText(kCode));
    WriteFile(folder + "/Conditions.js", c.conditions);
    WriteFile(folder + "/Instructions.js", c.instructions);
    std::string const image = f.media.Path() + "/Payload.dmg";
    ASSERT_TRUE(testsupport::MakeImage(folder, image)) << c.name;

    EXPECT_FALSE(f.Install(image)) << c.name;
    EXPECT_TRUE(Contains(f.Texts(), c.expectedLine)) << c.name;
    // Neither undo entry may be mentioned: the instructions that would add them are refused as a
    // whole, or are not reached because the conditions failed first.
    EXPECT_FALSE(Contains(f.Texts(), "undo")) << c.name;
    EXPECT_FALSE(Exists(UninstallScript(kCode))) << c.name;
    EXPECT_EQ(f.controller.events, (std::vector<std::string>{"started", "complete:0"})) << c.name;
  }
}

// A script error gives a fixed heading and then the engine's own message. The count is asserted
// before the two lines are indexed, so a shorter list ends the test instead of reading past its
// end.
TEST(QIMEngineMacInstall, AScriptErrorIsLoggedAsTwoFatalLines) {
  RunFixture f;
  ASSERT_FALSE(f.Install(f.Image("Payload", kCode, kConditions, "undefinedFunction();")));
  std::vector<std::string> fatal;
  for (auto const& line : f.log.lines)
    if (line.level == LogAppender::kLogFatal) fatal.push_back(line.text);
  ASSERT_EQ(fatal.size(), 2u);
  EXPECT_EQ(fatal[0], "JavaScript processing failed with error:");
  EXPECT_NE(fatal[1].find("undefinedFunction"), std::string::npos) << fatal[1];
}

TEST(QIMEngineMacInstall, PayloadCodesReachTheScriptsAsStringLiteralsOnly) {
  RunFixture f;
  // A code that would end the literal of a plain substitution and run a call.
  std::string const code = "x'); QIMLogMessage(2, 'injected'); ('\\";
  std::string image = f.Image("Payload", code, kConditions,
                              "QIMLogMessage(1, 'identifier=' + QIMFrame.identifier);");
  ASSERT_TRUE(f.Install(image));
  EXPECT_TRUE(Contains(f.Texts(), "identifier=" + code));
  // The code itself is logged as the identifier and contains the word "injected", so a search for
  // part of a line would match it. The check therefore asks for an error line whose whole text is
  // "injected", which only a call that really ran would log.
  for (auto const& line : f.log.lines)
    EXPECT_FALSE(line.level == LogAppender::kLogError && line.text == "injected");

  EXPECT_EQ(QIMEngineMac::ScriptStringLiteral("plain {CODE-1}"), "'plain {CODE-1}'");
  EXPECT_EQ(QIMEngineMac::ScriptStringLiteral("a'b\\c\nd\xE2\x80\xA8"), "'a\\'b\\\\c\\nd\\u2028'");
}

// The engine reads malformed UTF-8 its own way (C0 A7 as a quote), so every
// byte outside a UTF-8 sequence is written as its escape; UTF-8 is kept.
TEST(QIMEngineMacScriptLiteral, BytesOutsideUtf8AreEscapedAndNothingEndsTheLiteral) {
  struct Case {
    char const* name;
    std::string text;
    std::string literal;
    std::string value;  // what the engine reads, as UTF-8
  } cases[] = {
      {"overlong quote", "x\xC0\xA7); Injected(); ('", "'x\\xc0\\xa7); Injected(); (\\''",
       "x\xC3\x80\xC2\xA7); Injected(); ('"},
      {"latin-1", "caf\xE9'", "'caf\\xe9\\''", "caf\xC3\xA9'"},
      {"truncated sequence", "\xE2\x80", "'\\xe2\\x80'", "\xC3\xA2\xC2\x80"},
      {"encoded surrogate", "\xED\xA0\x80", "'\\xed\\xa0\\x80'", "\xC3\xAD\xC2\xA0\xC2\x80"},
      {"UTF-8 kept", "\xC3\xA9\xF0\x9F\x98\x80", "'\xC3\xA9\xF0\x9F\x98\x80'",
       "\xC3\xA9\xF0\x9F\x98\x80"},
      {"line separators", "a\xE2\x80\xA9", "'a\\u2029'", "a\xE2\x80\xA9"},
  };
  // No payload engine runs in this test, so the script library is initialised here before an
  // engine is created.
  ZvCore::InitTerm::init();
  ZvCore::InitTerm::setMT();
  ZvScript::InitTerm::init();
  std::unique_ptr<ZvScript::Engine> engine(
      ZvScript::Engine::createEngine(ZvScript::Engine::kTypeJavaScript));
  ASSERT_NE(engine, nullptr);
  for (auto const& c : cases) {
    std::string const literal = QIMEngineMac::ScriptStringLiteral(c.text);
    EXPECT_EQ(literal, c.literal) << c.name;
    // As the payload prefix call is built: only the mode argument follows.
    std::string const script =
        "var injected = false; function Injected() { injected = true; }\n"
        "var seen = []; function PayloadPrefix(id, mode) { seen = [id, mode]; }\n"
        "PayloadPrefix(" +
        literal +
        ", 'install');\n"
        "injected ? 'injected' : seen[1] + ':' + seen[0]";
    ZvCore::Variant result;
    engine->eval(ZvCore::String(script.data(), script.size(), ZvCore::Encoder::getUtf8()), result,
                 -1, 1, 0, 0, 0);
    ASSERT_TRUE(engine->isSuccess()) << c.name;
    ZvCore::String const& text = result.getString();
    EXPECT_EQ(std::string(text.encode(ZvCore::Encoder::getUtf8()),
                          text.getEncodedLength(ZvCore::Encoder::getUtf8())),
              "install:" + c.value)
        << c.name;
  }
}

// A code that cannot name the payload's uninstall files is refused when the
// install starts, with a line that says why, before any script runs.
TEST(QIMEngineMacInstall, ACodeThatIsNotOneFileNameIsRefusedAtTheStart) {
  // The first three hold a slash or are the parent folder. The last two are too long: 253 bytes
  // and the 3 of ".js" make 256, one more than the 255 bytes a file name may have.
  std::string const codes[] = {"{A}/{B}", "..", "../{A}", std::string(300, 'c'),
                               std::string(253, 'c')};
  for (auto const& code : codes) {
    testsupport::TestSystemRoot root;
    RunFixture f;
    EXPECT_FALSE(f.Install(f.Image("Payload", code))) << code;
    EXPECT_TRUE(Contains(f.Texts(), "The payload code \"" + code + "\" is not one file name"))
        << code;
    // The level is checked along with the text, as a refusal logged at a lower level would be easy
    // to miss.
    bool atError = false;
    for (auto const& line : f.log.lines)
      if (line.text.find("is not one file name") != std::string::npos)
        atError = line.level == LogAppender::kLogError;
    EXPECT_TRUE(atError) << code;
    EXPECT_TRUE(f.ScriptsRead().empty()) << code;
    // The uninstall folder may be absent or empty; what must not happen is that a refused code
    // leaves something in it.
    EXPECT_FALSE(fs::exists(UninstallFolder()) && !fs::is_empty(UninstallFolder())) << code;
  }
  // A long code that names its files is not refused.
  RunFixture f;
  // 240 bytes and ".js" make 243, which is within the limit.
  std::string const longCode(240, 'c');
  EXPECT_TRUE(f.Install(f.Image("Payload", longCode))) << testing::PrintToString(f.Texts());
  EXPECT_TRUE(Exists(UninstallScript(longCode)));
}

// With an empty code in the image, the session key takes its place, both in the log and as the
// name of the saved script.
TEST(QIMEngineMacInstall, AnImageWithoutCodeIsKnownByItsSessionAndKeepsGivenLanguage) {
  RunFixture f;
  std::string image = f.Image("Payload", "", kConditions,
                              "if (!QIMSaveUninstallScript()) throw new Error('not saved');");
  ASSERT_TRUE(f.Install(image, {{"sessionID", "session-7"}, {"installLanguage", "fr_FR"}}));
  EXPECT_TRUE(Exists(UninstallScript("session-7")));
  EXPECT_TRUE(Contains(f.Texts(), "Begin install of payload session-7"));
}

// Shows which side wins when a client property and a determined one share a name. The client's
// QIM_PAYLOAD gives way to the real image path, while its installLanguage is kept.
TEST(QIMEngineMacProperties, DeterminedPropertiesComeFirstAndFolderTokensResolve) {
  RecordingLog log;
  TestController controller;
  QIMEngineMac engine(controller, log, FileSystemPath("/media/payloads/P/P.dmg"),
                      {{"installLanguage", "fr_FR"}, {"QIM_PAYLOAD", "client value"}});
  ASSERT_TRUE(engine.LoadDeterminedProperties());
  std::string value;
  ASSERT_TRUE(engine.GetProperty("installLanguage", value));
  EXPECT_EQ(value, "fr_FR");
  ASSERT_TRUE(engine.GetProperty("QIM_PAYLOAD", value));
  EXPECT_EQ(value, "/media/payloads/P/P.dmg");
  ASSERT_TRUE(engine.GetProperty("QIM_OVERRIDES", value));
  // Derived from the folder that holds the image: /media/payloads/P/P.dmg gives
  // /media/payloads/P/overrides.
  EXPECT_EQ(value, "/media/payloads/P/overrides");
  ASSERT_TRUE(engine.GetProperty("VeltoProgramFiles", value));
  EXPECT_EQ(value, testsupport::CurrentRoot().Resolve("/Applications"));
  ASSERT_TRUE(engine.GetProperty("UserPreferences", value));
  EXPECT_EQ(log.Texts().front(), "Setting determined properties...");

  // An engine made from an identifier has no image, so QIM_PAYLOAD stays unset. Without a client
  // value the language falls back to en_US.
  QIMEngineMac byIdentifier(controller, log, std::string(), {});
  ASSERT_TRUE(byIdentifier.LoadDeterminedProperties());
  EXPECT_FALSE(byIdentifier.GetProperty("QIM_PAYLOAD", value));
  ASSERT_TRUE(byIdentifier.GetProperty("installLanguage", value));
  EXPECT_EQ(value, "en_US");
}

TEST(QIMEngineMacUninstallFiles, IdentifiersThatAreNotOneFileNameAreRefused) {
  struct Case {
    std::string identifier;
    bool accepted;
  } const cases[] = {
      {"{CODE}", true}, {"session key", true}, {"..x", true},
      {"", false},      {".", false},          {"..", false},
      {"a/b", false},   {"../escape", false},  {std::string("a\0b", 3), false},
  };
  for (auto const& c : cases) {
    FileSystemPath script, database;
    EXPECT_EQ(QIMEngineMac::GetUninstallInstructionsPathForIdentifier(c.identifier, script),
              c.accepted)
        << c.identifier;
    EXPECT_EQ(QIMEngineMac::GetUninstallDBPathForIdentifier(c.identifier, database), c.accepted)
        << c.identifier;
    if (c.accepted) {
      EXPECT_EQ(script.AsUTF8String(), UninstallScript(c.identifier));
      EXPECT_EQ(database.AsUTF8String(), UninstallDatabase(c.identifier));
    }
  }

  // A removal by such an identifier runs nothing outside the folder.
  RunFixture f;
  fs::create_directories(UninstallFolder());
  // This is the file that "../escape" with ".js" added would reach from the uninstall folder. It
  // exists and would log a line, so a removal that followed the path would be noticed.
  std::string outside = fs::path(UninstallFolder()).parent_path().string() + "/escape.js";
  WriteFile(outside, "QIMLogMessage(2, 'ran outside');\n");
  EXPECT_FALSE(f.Remove("../escape"));
  EXPECT_TRUE(Contains(f.Texts(), "Unable to locate uninstall instructions."));
  EXPECT_FALSE(Contains(f.Texts(), "ran outside"));
  EXPECT_TRUE(Exists(outside));
  EXPECT_EQ(f.controller.events, (std::vector<std::string>{"started", "complete:0"}));
}

// A save must replace the file in one step or leave it alone. The test makes the write fail
// partway and then compares the old contents, the folder listing and the result of the next save.
TEST(QIMEngineMacSave, AFailedSaveKeepsWhatEarlierSavesWrote) {
  RecordingLog log;
  TestController controller;
  QIMEngineMac engine(controller, log, std::string("com.example.kept"), {});
  fs::create_directories(UninstallFolder());
  // The sizes place the failure inside the new text. The 4096 old bytes fit under the limit of
  // 6000, but the 8192 new ones do not, neither alone nor after the old ones.
  std::string const earlier(4096, 'e');
  WriteFile(UninstallScript("com.example.kept"), earlier);
  engine.AddToUninstallInstructions(std::string(8192, 'n'), "");

  // Writes past the file-size limit fail, as on a full disk.
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process when a write passes the limit. While it is ignored, the
  // write returns an error that the save can handle.
  auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = saved;
  // Only the soft limit is lowered. The hard limit stays, so the old value can be restored without
  // special rights.
  limited.rlim_cur = 6000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  bool const savedOk = engine.SaveUninstallInstructions();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  // The limit goes back first and the handler second, both before the first check, because the
  // limit applies to the whole process, the test's own output included.
  std::signal(SIGXFSZ, previousHandler);

  EXPECT_FALSE(savedOk);
  EXPECT_EQ(ReadFile(UninstallScript("com.example.kept")), earlier);
  // No temporary file is left beside it.
  std::vector<std::string> names;
  for (auto const& entry : fs::directory_iterator(UninstallFolder()))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"com.example.kept.js"}));

  // A later save appends to what is there.
  engine.AddToUninstallInstructions("later();", "");
  ASSERT_TRUE(engine.SaveUninstallInstructions());
  EXPECT_EQ(ReadFile(UninstallScript("com.example.kept")),
            earlier + "later();\nSetFractionComplete(1, 1);\n");
}

// An engine with neither entries nor a conditional block still creates the file, with no bytes in
// it. After an install the block is there and is the only step, so its progress line reads 1 of 1.
TEST(QIMEngineMacSave, EmptySavesWriteNothingOrOnlyTheConditionalBlock) {
  RunFixture f;
  QIMEngineMac empty(f.controller, f.log, std::string("com.example.empty"), {});
  ASSERT_TRUE(empty.SaveUninstallInstructions());
  EXPECT_TRUE(Exists(UninstallScript("com.example.empty")));
  EXPECT_EQ(ReadFile(UninstallScript("com.example.empty")), "");

  // An install whose scripts save without entries writes the block alone.
  std::string image = f.Image("Payload", kCode, kConditions,
                              "if (!QIMSaveUninstallScript()) throw new Error('not saved');");
  ASSERT_TRUE(f.Install(image));
  std::string const block = ReadFile(f.bundle.Script("InstallConditionsPrefix.js")) + kConditions +
                            ReadFile(f.bundle.Script("InstallConditionsSuffix.js"));
  EXPECT_EQ(ReadFile(UninstallScript(kCode)), block + "SetFractionComplete(1, 1);\n");
}

TEST(QIMEngineMacRemoval, RunsTheSavedScriptAndDeletesTheUninstallFiles) {
  RunFixture f;
  ASSERT_TRUE(f.Install(f.Image()));
  // The default instructions store no relocation data, so the database file is written by hand to
  // see that the removal deletes it too.
  WriteFile(UninstallDatabase(kCode), "relocation data");
  // Both recorders still hold the install's output. Without this reset, the script list and the
  // fractions below would include it.
  f.log.lines.clear();
  f.controller = TestController();

  ASSERT_TRUE(f.Remove(kCode, {{"removeUserPrefs", "1"}}));
  // Conditions.js is not read here. The saved script carries its own copy of the conditions, so a
  // removal works without the payload image.
  EXPECT_EQ(f.ScriptsRead(),
            (std::vector<std::string>{"InstallSetup.js", "InstallConditionsPrefix.js",
                                      std::string(kCode) + ".js"}));
  std::vector<std::string> undone;
  for (auto const& text : f.Texts())
    if (text.rfind("undo ", 0) == 0) undone.push_back(text);
  EXPECT_EQ(undone, (std::vector<std::string>{"undo two", "undo one"}));
  // These come from the three progress calls in the saved script: 1 of 3 after the conditional
  // block, then 2 of 3 and 3 of 3 after the two entries.
  EXPECT_EQ(f.controller.fractions, (std::vector<double>{1.0 / 3, 2.0 / 3, 1.0}));
  EXPECT_TRUE(Contains(f.Texts(), "BEGIN - QIM Uninstall properties"));
  EXPECT_TRUE(Contains(f.Texts(), "INSTALL_MODE=remove"));
  EXPECT_TRUE(Contains(f.Texts(), "removeUserPrefs=1"));
  EXPECT_FALSE(Exists(UninstallScript(kCode)));
  EXPECT_FALSE(Exists(UninstallDatabase(kCode)));
}

// The database file must outlive the failed removal, as it is deleted only once the saved script
// has run.
TEST(QIMEngineMacRemoval, AMissingScriptFailsAndDeletesNothing) {
  RunFixture f;
  fs::create_directories(UninstallFolder());
  WriteFile(UninstallDatabase("com.example.gone"), "relocation data");
  EXPECT_FALSE(f.Remove("com.example.gone"));
  EXPECT_TRUE(Contains(f.Texts(),
                       "Unable to read instructions from " + UninstallScript("com.example.gone")));
  EXPECT_TRUE(Exists(UninstallDatabase("com.example.gone")));
  EXPECT_EQ(f.controller.events, (std::vector<std::string>{"started", "complete:0"}));
}

// A saved script that cannot be run whole (an older install saved a NUL into
// it) fails the removal and keeps the uninstall files, rather than running
// part of it and deleting them.
TEST(QIMEngineMacRemoval, ASavedScriptHoldingANulFailsAndDeletesNothing) {
  RunFixture f;
  fs::create_directories(UninstallFolder());
  WriteFile(UninstallScript(kCode), std::string("QIMLogMessage(1, 'first half');\n") +
                                        std::string(1, '\0') +
                                        "QIMLogMessage(1, 'second half');\n");
  WriteFile(UninstallDatabase(kCode), "relocation data");
  EXPECT_FALSE(f.Remove(kCode));
  // The first line takes 31 characters and a newline, which puts the NUL at offset 32. That first
  // line must not run either, since the text is refused before any of it is evaluated.
  EXPECT_TRUE(Contains(f.Texts(), "hold a NUL byte at offset 32 and cannot be run"));
  EXPECT_FALSE(Contains(f.Texts(), "first half"));
  EXPECT_TRUE(Exists(UninstallScript(kCode)));
  EXPECT_TRUE(Exists(UninstallDatabase(kCode)));
  EXPECT_EQ(f.controller.events, (std::vector<std::string>{"started", "complete:0"}));
}

// The session key names both the script that is run and the files that are deleted afterwards.
TEST(QIMEngineMacRemoval, AnEmptyIdentifierFallsBackToTheSessionKey) {
  RunFixture f;
  fs::create_directories(UninstallFolder());
  WriteFile(UninstallScript("session-9"), "QIMLogMessage(1, 'session removal ran');\n");
  WriteFile(UninstallDatabase("session-9"), "relocation data");
  ASSERT_TRUE(f.Remove("", {{"sessionID", "session-9"}}));
  EXPECT_TRUE(Contains(f.Texts(), "session removal ran"));
  EXPECT_FALSE(Exists(UninstallScript("session-9")));
  EXPECT_FALSE(Exists(UninstallDatabase("session-9")));
}

// A repair reads the same scripts in the same order as an install and differs in the mode they
// see. It does not store the conditions for the uninstall script.
TEST(QIMEngineMacRepair, RerunsThePayloadScriptsInRepairMode) {
  RunFixture f;
  std::string image =
      f.Image("Payload", kCode, kConditions, "QIMLogMessage(1, 'mode ' + QIMFrame.mode);");
  ASSERT_TRUE(f.Repair(image));
  EXPECT_EQ(f.ScriptsRead(), (std::vector<std::string>{
                                 "InstallSetup.js", "InstallConditionsPrefix.js", "Conditions.js",
                                 "InstallConditionsSuffix.js", "Instructions.js"}));
  EXPECT_TRUE(Contains(f.Texts(), "mode repair"));
  EXPECT_TRUE(Contains(f.Texts(), "Repair scripts completed."));
  EXPECT_FALSE(Contains(f.Texts(), "Storing Condition.js for uninstall script"));
}

// Records `code` as installed in collection `collection`, whose driver is
// `driverCode`.
void RecordInstalled(std::string const& collection, std::string const& code,
                     std::string const& driverCode = "{DRIVER}") {
  vuskiSession* session = nullptr;
  ASSERT_EQ(vuskOpenSession(&session), kVuskStatusSuccess);
  VUSKQueryUtilities::PackageManagementOperationResult result;
  VUSKQueryUtilities::PackageManagementData record(collection,
                                                   PayloadOperationConstants::kActionInstall);
  record.collectionDriverCode = driverCode;
  ASSERT_TRUE(VUSKQueryUtilities::DoVUSKPackageManagementOperations(session, record, result));
  VUSKQueryUtilities::PackageManagementData payload(collection, code,
                                                    PayloadOperationConstants::kActionInstall);
  payload.productFamily = "Studio";
  payload.productName = "Old";
  payload.productVersion = "1.0";
  payload.buildIdentifier = "20250101.r.1";
  ASSERT_TRUE(VUSKQueryUtilities::DoVUSKPackageManagementOperations(session, payload, result));
  ASSERT_EQ(vuskCloseSession(session), kVuskStatusSuccess);
}

TEST(QIMEngineMacUpgrade, RunsTheUpgradedPayloadsRemovalFirstAndDeletesItsFilesAfterCommit) {
  char const kOld[] = "{OLD-PAYLOAD}";
  RunFixture f;
  ASSERT_TRUE(f.Install(f.Image("Old", kOld)));
  WriteFile(UninstallDatabase(kOld), "relocation data");
  // The upgrade finds the old payload through the installed-products database, not through the
  // saved script, so the record must exist before the second install.
  RecordInstalled("session-1", kOld);
  f.log.lines.clear();

  ASSERT_TRUE(f.Install(f.Image("New", kCode, kConditions, kInstructions, {kOld})));
  // The old payload's script runs after the setup, which it needs, and before the new payload's
  // conditions are read. The old undo steps are thus finished before the new instructions start.
  EXPECT_EQ(f.ScriptsRead(),
            (std::vector<std::string>{"InstallSetup.js", std::string(kOld) + ".js",
                                      "InstallConditionsPrefix.js", "Conditions.js",
                                      "InstallConditionsSuffix.js", "Instructions.js"}));
  EXPECT_TRUE(Contains(f.Texts(),
                       std::string("Uninstalling ") + kOld + " as part of upgrade installation."));
  EXPECT_TRUE(Contains(f.Texts(), "undo two"));
  EXPECT_TRUE(Contains(f.Texts(), "Removal scripts completed for 1 payload(s)."));
  EXPECT_FALSE(Exists(UninstallScript(kOld)));
  EXPECT_FALSE(Exists(UninstallDatabase(kOld)));
  EXPECT_TRUE(Exists(UninstallScript(kCode)));
}

// A reinstall that lists its own code among the payloads it upgrades runs
// its old script as the old version's removal, then saves its own: the saved
// script is the new one alone, it survives the commit, and the payload can be
// removed later.
TEST(QIMEngineMacUpgrade, AReinstallThatUpgradesItsOwnCodeKeepsItsNewScript) {
  RunFixture f;
  ASSERT_TRUE(f.Install(f.Image("First", kCode)));
  std::string const firstScript = ReadFile(UninstallScript(kCode));
  RecordInstalled("session-1", kCode);
  f.log.lines.clear();

  ASSERT_TRUE(f.Install(f.Image("Again", kCode, kConditions, kInstructions, {kCode})));
  EXPECT_TRUE(Contains(f.Texts(),
                       std::string("Uninstalling ") + kCode + " as part of upgrade installation."));
  EXPECT_FALSE(Contains(f.Texts(), "Unable to delete uninstall data file"));
  ASSERT_TRUE(Exists(UninstallScript(kCode)));
  // Both installs use the same scripts, so a correct result equals the first file. Appending to
  // the old script would repeat the block and entries, and deleting the old files by name at
  // commit would take the new script away.
  EXPECT_EQ(ReadFile(UninstallScript(kCode)), firstScript) << "the old entries were run already";

  f.log.lines.clear();
  ASSERT_TRUE(f.Remove(kCode));
  std::vector<std::string> undone;
  for (auto const& text : f.Texts())
    if (text.rfind("undo ", 0) == 0) undone.push_back(text);
  // Two lines, not four: the first install's entries were undone during the reinstall and must not
  // be undone again.
  EXPECT_EQ(undone, (std::vector<std::string>{"undo two", "undo one"}));
  EXPECT_FALSE(Exists(UninstallScript(kCode)));
}

// The uninstall database is kept the same way: relocation data that the
// reinstall stores under its own code survives the commit.
TEST(QIMEngineMacUpgrade, AReinstallThatUpgradesItsOwnCodeKeepsTheRelocationDataItStored) {
  RunFixture f;
  std::string const folder = testsupport::CurrentRoot().Resolve("/Applications/Stored");
  fs::create_directories(folder);
  // The path goes into the script as plain text between quotes, which works as long as the root's
  // path has no quote or backslash in it.
  std::string const instructions =
      std::string(kInstructions) + "if (!QIMStoreRelocationData(QIMFrame.identifier, ['" + folder +
      "'], [['K', '" + folder + "']])) throw new Error('relocation data not stored');\n";
  ASSERT_TRUE(f.Install(f.Image("First", kCode, kConditions, instructions.c_str())));
  ASSERT_TRUE(Exists(UninstallDatabase(kCode)));
  RecordInstalled("session-1", kCode);
  ASSERT_TRUE(f.Install(f.Image("Again", kCode, kConditions, instructions.c_str(), {kCode})));
  EXPECT_TRUE(Exists(UninstallDatabase(kCode)));
  EXPECT_FALSE(Contains(f.Texts(), "Unable to delete uninstall data file"));
  // The data kept through the reinstall still belongs to the payload, so an ordinary removal
  // afterwards deletes it.
  ASSERT_TRUE(f.Remove(kCode));
  EXPECT_FALSE(Exists(UninstallDatabase(kCode)));
}

// The same reinstall rolled back puts the old script back as it was.
TEST(QIMEngineMacUpgrade, AFailedReinstallThatUpgradesItsOwnCodeKeepsItsOldScript) {
  RunFixture f;
  ASSERT_TRUE(f.Install(f.Image("First", kCode)));
  std::string const firstScript = ReadFile(UninstallScript(kCode));
  RecordInstalled("session-1", kCode);
  // The script throws after its save has succeeded, so the new file is already on disk when the
  // rollback has to put the old one back.
  std::string const failing = std::string(kInstructions) + "throw new Error('after the save');\n";
  EXPECT_FALSE(f.Install(f.Image("Again", kCode, kConditions, failing.c_str(), {kCode})));
  EXPECT_EQ(ReadFile(UninstallScript(kCode)), firstScript);
}

// By the time the new instructions throw, the old payload's removal script has run. Its files must
// still be there, since a failed upgrade leaves the old payload installed and removable.
TEST(QIMEngineMacUpgrade, AFailedUpgradeKeepsTheUpgradedPayloadsFiles) {
  char const kOld[] = "{OLD-PAYLOAD}";
  RunFixture f;
  ASSERT_TRUE(f.Install(f.Image("Old", kOld)));
  std::string const oldScript = ReadFile(UninstallScript(kOld));
  RecordInstalled("session-1", kOld);

  EXPECT_FALSE(f.Install(f.Image("New", kCode, kConditions, "throw new Error('late');", {kOld})));
  EXPECT_EQ(ReadFile(UninstallScript(kOld)), oldScript);
  EXPECT_FALSE(Exists(UninstallScript(kCode)));
}

TEST(QIMEngineMacUpgrade, AnUpgradeLookupThatFailsInTheDatabaseFailsTheInstall) {
  RunFixture f;
  // A folder where the installed-products database belongs: no session opens.
  std::string database;
  ASSERT_TRUE(vuskiDatabaseFile(VuskiDatabase::kInstalledProducts, database));
  // What is at that path goes first, as a folder cannot be created where a file stands.
  fs::remove_all(database);
  fs::create_directories(database);

  EXPECT_FALSE(f.Install(f.Image("New", kCode, kConditions, kInstructions, {"{OLD-PAYLOAD}"})));
  EXPECT_TRUE(
      Contains(f.Texts(), "Unable to look up the payloads that this installation upgrades."));
  // The lookup comes after the setup and before any payload script, so a database that cannot be
  // opened stops the install before the instructions change anything.
  EXPECT_EQ(f.ScriptsRead(), (std::vector<std::string>{"InstallSetup.js"}));
  EXPECT_FALSE(Exists(UninstallScript(kCode)));
}

}  // namespace

namespace {

// Covers both starting points of a rollback: with no earlier script the saved file must disappear,
// and with one its former bytes must return.
TEST(QIMEngineMacInstall, AFailureAfterTheSaveTakesTheSavedInstructionsBack) {
  char const kSavesThenThrows[] =
      "QIMAddToUninstallScript(\"QIMLogMessage(1, 'undo');\");\n"
      "if (!QIMSaveUninstallScript()) throw new Error('not saved');\n"
      "throw new Error('failed after the save');\n";
  RunFixture f;
  ASSERT_FALSE(f.Install(f.Image("Fresh", kCode, kConditions, kSavesThenThrows)));
  EXPECT_FALSE(Exists(UninstallScript(kCode)));

  // What an earlier install saved comes back byte for byte.
  WriteFile(UninstallScript(kCode), "earlier();\n");
  ASSERT_FALSE(f.Install(f.Image("Again", kCode, kConditions, kSavesThenThrows)));
  EXPECT_EQ(ReadFile(UninstallScript(kCode)), "earlier();\n");
}

}  // namespace

namespace {

// The script wraps the stopped call in a try block that swallows the error. The stop must hold all
// the same: the next statement does not run, the folder is not created, and the run is reported as
// failed.
TEST(QIMEngineMacInstall, AStopThatTheScriptCatchesStillEndsTheInstall) {
  RunFixture f;
  std::string const folder = testsupport::CurrentRoot().Resolve("/Applications/Stopped");
  std::string const instructions = "try { QIMCreateDirectory('" + folder +
                                   "'); } catch (e) {}\n"
                                   "QIMLogMessage(1, 'went on after the stop');\n";
  std::string image = f.Image("Payload", kCode, kConditions, instructions.c_str());
  // Set after the image is built and before the install, so the controller's first answer is
  // already to stop.
  f.controller.goOn = false;
  EXPECT_FALSE(f.Install(image));
  EXPECT_FALSE(Contains(f.Texts(), "went on after the stop"));
  EXPECT_FALSE(Exists(folder));
  EXPECT_EQ(f.controller.events, (std::vector<std::string>{"started", "complete:0"}));
}

}  // namespace

namespace {

// A collection that an upgraded payload drives is removed by its own saved
// script; its id, like a payload code, must reach the scripts only as a
// string literal.
TEST(QIMEngineMacUpgrade, AnUpgradedCollectionsIdReachesTheScriptsAsAStringLiteral) {
  char const kOld[] = "{OLD-PAYLOAD}";
  // It contains quotes and a backslash but no slash, so it is still valid as a file name and can
  // have a saved script of its own.
  std::string const collection = "s'); QIMLogMessage(2, 'injected'); ('\\";
  RunFixture f;
  ASSERT_TRUE(f.Install(f.Image("Old", kOld)));
  // The old payload is passed as the driver of its own collection. That is what makes the upgrade
  // remove the collection as well as the payload.
  ASSERT_NO_FATAL_FAILURE(RecordInstalled(collection, kOld, kOld));
  WriteFile(UninstallScript(collection),
            "QIMLogMessage(1, 'collection removal of ' + QIMFrame.identifier);\n");
  f.log.lines.clear();

  ASSERT_TRUE(f.Install(f.Image("New", kCode, kConditions, kInstructions, {kOld})));
  EXPECT_TRUE(Contains(
      f.Texts(), "Uninstalling sessionID " + collection + " as part of upgrade installation."));
  EXPECT_TRUE(Contains(f.Texts(), "collection removal of " + collection));
  for (auto const& line : f.log.lines)
    EXPECT_FALSE(line.level == LogAppender::kLogError && line.text == "injected");
  EXPECT_FALSE(Exists(UninstallScript(collection)));
  EXPECT_FALSE(Exists(UninstallScript(kOld)));
}

}  // namespace

// The script is written under a temporary name first; that name must fit
// wherever the script's own name fits (255 bytes for one entry).
TEST(QIMEngineMacSave, IdentifiersUpToTheLongestFileNameSave) {
  // With ".js" the lengths give names of 203, 251 and 255 bytes. The second leaves 4 bytes spare
  // and the third none, so a temporary name made by adding a suffix to the full name would fail
  // there.
  for (std::size_t length : {std::size_t(200), std::size_t(248), std::size_t(252)}) {
    RecordingLog log;
    TestController controller;
    std::string const identifier(length, 'i');
    QIMEngineMac engine(controller, log, identifier, {});
    engine.AddToUninstallInstructions("undo();", "");
    ASSERT_TRUE(engine.SaveUninstallInstructions()) << length;
    EXPECT_EQ(ReadFile(UninstallScript(identifier)), "undo();\nSetFractionComplete(1, 1);\n");
    std::vector<std::string> names;
    for (auto const& entry : fs::directory_iterator(UninstallFolder()))
      names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{identifier + ".js"})) << length;
    // The folder is shared by the three rounds, and the listing above expects a single entry, so
    // each round removes its file.
    fs::remove(UninstallScript(identifier));
  }
}

// Root runs the saved script at removal: one that another account reaches
// through a link (the folder or the script itself) never runs.
TEST(QIMEngineMacRemoval, AScriptReachedThroughAPlantedLinkNeverRuns) {
  // The two rounds differ in where the link sits: in the first the uninstall folder itself is a
  // link, in the second the folder is real and the script inside it is the link.
  for (bool folderLink : {true, false}) {
    SCOPED_TRACE(folderLink ? "uninstall folder a link" : "script a link");
    RunFixture f;
    TempDir theirs;
    // Giving a folder to another user takes root rights, so the test stops here when it runs
    // without them.
    ASSERT_EQ(::chown(theirs.Path().c_str(), 65534, 65534), 0);
    std::string const script = theirs.Path() + "/" + kCode + ".js";
    WriteFile(script, "QIMLogMessage(1, 'ran theirs');\n");
    // The folder must be gone before a link can take its name, but its parent has to exist. The
    // round that links the script creates a real folder again below.
    fs::remove_all(UninstallFolder());
    fs::create_directories(fs::path(UninstallFolder()).parent_path());
    std::string const link = folderLink ? UninstallFolder() : UninstallScript(kCode);
    if (!folderLink) fs::create_directories(UninstallFolder());
    ASSERT_EQ(::symlink((folderLink ? theirs.Path() : script).c_str(), link.c_str()), 0);
    // `lchown` changes the owner of the link itself, where `chown` would follow it and change the
    // target.
    ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(f.Remove(kCode));
    EXPECT_FALSE(Contains(f.Texts(), "ran theirs"));
    EXPECT_TRUE(Contains(f.Texts(), "Unable to read instructions from " + UninstallScript(kCode)));
    // The target must also be left as it was: refusing to run it is not enough if the removal then
    // deletes or rewrites a file through the link.
    EXPECT_EQ(ReadFile(script), "QIMLogMessage(1, 'ran theirs');\n");
  }
}
