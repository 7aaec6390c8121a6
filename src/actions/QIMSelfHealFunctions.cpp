/*
 * Turns script calls into self-heal commands: each function checks the argument count, converts
 * the values, and passes a new command to `ProcessCommand`, whose code it returns.
 */
#include "actions/QIMFunctions.h"
#include "actions/QIMVeltoSelfHealCommand.h"
#include "actions/QIMVeltoSelfHealUninstallCommand.h"

namespace QIMFunctions {

int QIMVeltoSelfHeal(QIMGlobalsLC& globals, ZvCore::Array const& args, ZvCore::Variant& result) {
  // The count is checked before any element is read, so the indexes up to 4 below exist.
  if (args.getCount() != 5) return QIMGlobalsLC::kWrongArgumentCount;
  FileSystemPath path = QIMGlobalsLC::PathArgument(args[0]);
  std::string installMode = QIMGlobalsLC::TextArgument(args[1]);
  // Three more texts are converted, as the script may rely on their
  // conversion, and not used.
  for (std::size_t i = 2; i < 5; ++i) QIMGlobalsLC::TextArgument(args[i]);
  // The command gets just the path and the install mode.
  return globals.ProcessCommand(
      std::make_shared<QIMVeltoSelfHealCommand>(globals.Log(), path, installMode), result);
}

int QIMVeltoSelfHealUninstall(QIMGlobalsLC& globals, ZvCore::Array const& args,
                              ZvCore::Variant& result) {
  if (args.getCount() != 1) return QIMGlobalsLC::kWrongArgumentCount;
  FileSystemPath path = QIMGlobalsLC::PathArgument(args[0]);
  return globals.ProcessCommand(
      std::make_shared<QIMVeltoSelfHealUninstallCommand>(globals.Log(), path), result);
}

}  // namespace QIMFunctions
