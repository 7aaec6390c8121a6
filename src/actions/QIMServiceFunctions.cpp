/*
 * Bridges script calls to the service commands. Each function rejects a wrong argument count with
 * its own return code, converts the positional values, and lets `ProcessCommand` run the new
 * command and fill in the result. The order of the arguments is the contract with the scripts.
 */
#include "actions/QIMFunctions.h"
#include "actions/QIMServiceControlCommand.h"
#include "actions/QIMServiceInstallCommand.h"
#include "actions/QIMServiceMonitorCommand.h"

namespace QIMFunctions {

// Takes eight values: program, job file, label, description, argument list, start type, a reserved
// text and the run-as-root text.
int QIMServiceInstall(QIMGlobalsLC& globals, ZvCore::Array const& args, ZvCore::Variant& result) {
  if (args.getCount() != 8) return QIMGlobalsLC::kWrongArgumentCount;
  std::string program = QIMGlobalsLC::TextArgument(args[0]);
  FileSystemPath jobFile = QIMGlobalsLC::PathArgument(args[1]);
  std::string label = QIMGlobalsLC::TextArgument(args[2]);
  std::string description = QIMGlobalsLC::TextArgument(args[3]);
  // A value that is no array is taken as an empty list.
  std::vector<std::string> arguments;
  if (ZvCore::Array const* list = QIMGlobalsLC::ArrayArgument(args[4])) {
    // Elements are converted one by one in list order, which becomes the order on the daemon's
    // command line.
    for (std::size_t i = 0; i < list->getCount(); ++i)
      arguments.push_back(QIMGlobalsLC::TextArgument((*list)[i]));
  }
  std::string startType = QIMGlobalsLC::TextArgument(args[5]);
  std::string reserved = QIMGlobalsLC::TextArgument(args[6]);
  // Passed on as text; the command compares it with "1" itself.
  std::string runAsRoot = QIMGlobalsLC::TextArgument(args[7]);
  return globals.ProcessCommand(std::make_shared<QIMServiceInstallCommand>(
                                    globals.Log(), program, jobFile, label, description, arguments,
                                    startType, reserved, runAsRoot),
                                result);
}

// Takes the service name, then the action; action names are checked by the command when it
// performs, not here.
int QIMServiceControl(QIMGlobalsLC& globals, ZvCore::Array const& args, ZvCore::Variant& result) {
  if (args.getCount() != 2) return QIMGlobalsLC::kWrongArgumentCount;
  std::string serviceName = QIMGlobalsLC::TextArgument(args[0]);
  std::string action = QIMGlobalsLC::TextArgument(args[1]);
  return globals.ProcessCommand(
      std::make_shared<QIMServiceControlCommand>(globals.Log(), serviceName, action), result);
}

// Here the action comes third, after the command text, unlike in `QIMServiceControl`.
int QIMServiceMonitor(QIMGlobalsLC& globals, ZvCore::Array const& args, ZvCore::Variant& result) {
  if (args.getCount() != 3) return QIMGlobalsLC::kWrongArgumentCount;
  std::string serviceName = QIMGlobalsLC::TextArgument(args[0]);
  std::string command = QIMGlobalsLC::TextArgument(args[1]);
  std::string action = QIMGlobalsLC::TextArgument(args[2]);
  return globals.ProcessCommand(
      std::make_shared<QIMServiceMonitorCommand>(globals.Log(), serviceName, command, action),
      result);
}

}  // namespace QIMFunctions
