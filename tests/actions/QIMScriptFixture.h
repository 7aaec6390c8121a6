#pragma once
// A payload operation's script engine with its QIMGlobalsLC over a test engine,
// for tests that drive the native functions from script text.

#include <sys/stat.h>

#include <map>
#include <memory>
#include <string>

#include "ActionsTestSupport.h"
#include "actions/QIMGlobalsLC.h"
#include "actions/QIMZvUtils.h"
#include "platform/FolderLookup.h"
#include "scripting/ZvScript.h"
#include "support/TestSystemRoot.h"

namespace actionstest {

struct QIMScriptFixture {
  explicit QIMScriptFixture(std::map<std::string, std::string> const& clientProperties = {})
      : engine(controller, log, FileSystemPath("/payloads/Sample.dmg"), clientProperties) {
    ZvCore::InitTerm::init();
    ZvCore::InitTerm::setMT();
    ZvScript::InitTerm::init();
    script.reset(ZvScript::Engine::createEngine(ZvScript::Engine::kTypeJavaScript));
    globals = new QIMGlobalsLC(engine, controller, engine.GetLog());
    ZvCore::LiveObject* global = script->getInterface(ZvScript::kLiveInterface)->getGlobalObject();
    global->addComponent(globals);
    globals->release();
  }

  // The completion value's text, or "error <code>" when the script failed.
  std::string Eval(std::string const& source) {
    ZvCore::Variant result;
    int code =
        script->eval(QIMZvUtils::UTF8StdStringToZvCoreString(source), result, -1, 1, 0, 0, 0);
    if (!script->isSuccess()) return "error " + std::to_string(code);
    result.doToString(10);
    return QIMZvUtils::ZvCoreStringToUTF8StdString(result.getString());
  }

  // The code of the error that `call` raises, or "none" when it raises none.
  std::string ErrorCode(std::string const& call) {
    return Eval("var c = 'none'; try { " + call + "; } catch (e) { c = e.code; } c");
  }

  ZvCore::LiveObject& Global() {
    return *script->getInterface(ZvScript::kLiveInterface)->getGlobalObject();
  }

  RecordingLog log;
  TestController controller;
  TestEngine engine;
  std::unique_ptr<ZvScript::Engine> script;
  QIMGlobalsLC* globals = nullptr;  // owned by the script engine
};

// A script string literal of a path or any other text.
inline std::string Quoted(std::string const& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\n') {
      quoted += "\\n";
      continue;
    }
    if (c == '\'' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "'";
}

// The cleanup-at-start-up folder of the test's system root, made if missing.
inline std::string StartupCleanupFolder() {
  std::string folder;
  platform::FindFolderOnVolume(testsupport::CurrentRoot().Path(),
                               platform::kChewableItemsFolderType, true, folder);
  return folder;
}

}  // namespace actionstest
