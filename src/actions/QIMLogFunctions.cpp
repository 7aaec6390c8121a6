#include "actions/QIMFunctions.h"

// The functions that connect a running script to the rest of its payload
// operation: the log, the progress, and the uninstall script. None builds a
// command, so a rollback undoes none of them.

namespace QIMFunctions {

int QIMLogMessage(QIMGlobalsLC& globals, ZvCore::Array const& args, ZvCore::Variant& result) {
  if (args.getCount() != 2) return QIMGlobalsLC::kWrongArgumentCount;
  int32_t const level = QIMGlobalsLC::IntegerArgument(args[0]);
  std::string const message = QIMGlobalsLC::TextArgument(args[1]);
  LogAppender::LogLevel logLevel;
  switch (level) {
    case 0:
      logLevel = LogAppender::kLogDebug;
      break;
    case 1:
      logLevel = LogAppender::kLogInfo;
      break;
    case 2:
      logLevel = LogAppender::kLogError;
      break;
    default:
      globals.Log().AppendToLog(LogAppender::kLogFatal,
                                "Invalid logging level for message " + message);
      return QIMGlobalsLC::kWrongArgumentCount;
  }
  globals.Log().AppendToLog(logLevel, message);
  result.setBool(true);
  return QIMGlobalsLC::kSuccess;
}

int QIMSetFractionComplete(QIMGlobalsLC& globals, ZvCore::Array const& args,
                           ZvCore::Variant& result) {
  if (args.getCount() != 2) return QIMGlobalsLC::kWrongArgumentCount;
  uint32_t const done = static_cast<uint32_t>(QIMGlobalsLC::IntegerArgument(args[0]));
  uint32_t const total = static_cast<uint32_t>(QIMGlobalsLC::IntegerArgument(args[1]));
  if (total == 0) return QIMGlobalsLC::kRefusedArgument;
  // Not limited here: the controller caps what it reports.
  globals.Controller().InstallFractionComplete(static_cast<double>(done) /
                                               static_cast<double>(total));
  result.setBool(true);
  return QIMGlobalsLC::kSuccess;
}

int QIMAddToUninstallScript(QIMGlobalsLC& globals, ZvCore::Array const& args,
                            ZvCore::Variant& result) {
  if (args.getCount() == 0) return QIMGlobalsLC::kWrongArgumentCount;
  // A condition only with exactly two arguments; further ones are ignored.
  std::string const condition =
      args.getCount() == 2 ? QIMGlobalsLC::TextArgument(args[1]) : std::string();
  std::string const instruction = QIMGlobalsLC::TextArgument(args[0]);
  result.setBool(globals.Engine().AddToUninstallInstructions(instruction, condition));
  return QIMGlobalsLC::kSuccess;
}

int QIMSaveUninstallScript(QIMGlobalsLC& globals, ZvCore::Array const& args,
                           ZvCore::Variant& result) {
  if (args.getCount() != 0) return QIMGlobalsLC::kWrongArgumentCount;
  result.setBool(globals.Engine().SaveUninstallInstructions());
  return QIMGlobalsLC::kSuccess;
}

}  // namespace QIMFunctions
