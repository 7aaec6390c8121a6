#pragma once
// A payload operation's script engine with its QIMGlobalsLC over a test
// engine, for the tests of the commands that run programs and change system
// settings. The system root is the one the shared test main made.

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "ActionsTestSupport.h"
#include "actions/QIMGlobalsLC.h"
#include "actions/QIMZvUtils.h"
#include "scripting/ZvScript.h"
#include "support/TestSystemRoot.h"

namespace actionstest {

struct ScriptFixture {
  ScriptFixture() {
    ZvCore::InitTerm::init();
    ZvCore::InitTerm::setMT();
    ZvScript::InitTerm::init();
    script.reset(ZvScript::Engine::createEngine(ZvScript::Engine::kTypeJavaScript));
    auto* globals = new QIMGlobalsLC(engine, controller, engine.GetLog());
    script->getInterface(ZvScript::kLiveInterface)->getGlobalObject()->addComponent(globals);
    globals->release();
  }
  ~ScriptFixture() {
    // Whatever a test left performed is rolled back, as a failed operation would.
    engine.RollbackPerformedCommands();
  }

  // The completion value's text, or "error <code>".
  std::string Eval(std::string const& source) {
    ZvCore::Variant result;
    int code =
        script->eval(QIMZvUtils::UTF8StdStringToZvCoreString(source), result, -1, 1, 0, 0, 0);
    if (!script->isSuccess()) return "error " + std::to_string(code);
    result.doToString(10);
    return QIMZvUtils::ZvCoreStringToUTF8StdString(result.getString());
  }

  // The code a call raises, as text ("none" when it raises nothing).
  std::string CodeOf(std::string const& call) {
    return Eval("var c = 'none'; try { " + call + "; } catch (e) { c = e.code; } c");
  }

  // Whether a line holding `part` was logged (the command number in front
  // does not matter).
  bool Logged(std::string const& part) const {
    for (auto const& line : log.lines)
      if (line.text.find(part) != std::string::npos) return true;
    return false;
  }
  bool LoggedAt(LogAppender::LogLevel level, std::string const& part) const {
    for (auto const& line : log.lines)
      if (line.level == level && line.text.find(part) != std::string::npos) return true;
    return false;
  }

  RecordingLog log;
  TestController controller;
  TestEngine engine{controller, log, FileSystemPath("/payloads/Sample.dmg"), {}};
  std::unique_ptr<ZvScript::Engine> script;
};

// Real path of a Mac path inside the current test's system root.
inline std::string InRoot(std::string const& macPath) {
  return testsupport::CurrentRoot().Resolve(macPath);
}

// The text as a single-quoted script string literal.
inline std::string ScriptString(std::string const& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

// Writes an executable shell script, making its folder when missing.
inline void WriteScript(std::string const& path, std::string const& body) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  testsupport::WriteFile(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
}

// Waits up to `seconds` for a file to appear and hold something.
inline bool WaitForFile(std::string const& path, double seconds = 10) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    struct stat info;
    if (::stat(path.c_str(), &info) == 0 && info.st_size > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace actionstest
