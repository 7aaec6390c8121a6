#pragma once
// The one global live component of a payload operation's script engine: the
// read-only constants and the `QIM` native functions that payload scripts call.
// Every function runs in one shared frame: the result starts undefined, the
// function checks its argument count (20), converts its arguments with the
// helpers below, builds a command for QIMEngine::ProcessCommand or answers a
// query, and any exception becomes code -29. No exception leaves get or call.
//
// Threads: called only by its own script engine, on the thread that runs the
// payload operation. The engine, controller and log must outlive the script
// engine. Allocated with ZvCore::Heap; the script engine frees it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "actions/QIMCommand.h"
#include "actions/QIMController.h"
#include "actions/QIMEngine.h"
#include "foundation/FileSystemPath.h"
#include "foundation/LogAppender.h"
#include "scripting/ZvCore.h"
#include "scripting/ZvCoreLive.h"

class QIMGlobalsLC : public ZvCore::LiveComponent {
 public:
  // Codes the functions report to the script library.
  enum Code : int {
    kSuccess = 0,
    kRelocationDataUnreadable = 1,
    kRefusedArgument = 19,
    kWrongArgumentCount = 20,
    kNoSuchFunction = 24,
    kExceptionCaught = -29,
    kDatabaseLocked = -33,
    kStoppedByController = -34,
    kUnexpectedEngineResult = -36,
  };

  // One native function: converts `args`, sets `result`, returns the code.
  using Function = int (*)(QIMGlobalsLC& globals, ZvCore::Array const& args,
                           ZvCore::Variant& result);

  QIMGlobalsLC(QIMEngine& engine, QIMController& controller, LogAppender& log);

  int get(ZvCore::LiveObject const& self, int id, ZvCore::Variant& result,
          ZvCore::Error* error) const override;
  int call(ZvCore::LiveObject& self, int id, ZvCore::Array const& args, ZvCore::Variant& result,
           ZvCore::Error* error) override;

  // The name table: constants and functions, ended by an all-zero record.
  static ZvCore::LivePropertyInfo const* NameTable();

  // Argument conversions shared by every function.
  // Text: the value's script text (undefined gives "undefined") as UTF-8.
  static std::string TextArgument(ZvCore::Variant const& value);
  // A full path; throws std::runtime_error for text that is not one.
  static FileSystemPath PathArgument(ZvCore::Variant const& value);
  static int32_t IntegerArgument(ZvCore::Variant const& value) { return value.getInteger(); }
  static bool FlagArgument(ZvCore::Variant const& value) { return value.getBool(); }
  // The array, or null when the value is not one (most functions answer 19).
  static ZvCore::Array const* ArrayArgument(ZvCore::Variant const& value) {
    return value.getArray();
  }

  // Hands the command to the engine and maps the outcome: performed true,
  // failed false (code 0), stopped false (-34), anything else false (-36).
  int ProcessCommand(std::shared_ptr<QIMCommand> command, ZvCore::Variant& result);

  QIMEngine& Engine() { return engine_; }
  QIMController& Controller() { return controller_; }
  LogAppender& Log() { return log_; }
  bool IsVuskLocked() const { return vuskLocked_; }
  void SetVuskLocked(bool locked) { vuskLocked_ = locked; }

  // Replaces the function behind a table id on this component only; for tests
  // of the shared frame. False for an id that is not a function of the table.
  bool ReplaceFunctionForTesting(uint32_t id, Function function);

 protected:
  ~QIMGlobalsLC() override;

 private:
  ZvCore::LivePropertyManager manager_;
  QIMEngine& engine_;
  QIMController& controller_;
  LogAppender& log_;
  bool vuskLocked_ = false;
  struct Replacement {
    uint32_t id;
    Function function;
  };
  std::vector<Replacement> replacements_;
};
