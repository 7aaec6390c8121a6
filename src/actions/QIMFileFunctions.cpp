/*
 * Turns script calls on files and folders into commands for the engine. Each function checks the
 * argument count, converts the script values, builds one command with the shared log and hands it
 * to QIMGlobalsLC::ProcessCommand. That call fills the script's result and supplies the error code
 * returned here, so a refused argument count leaves the result untouched and creates no command.
 */
#include <memory>

#include "actions/QIMCopyFileCommand.h"
#include "actions/QIMCreateDirectoryCommand.h"
#include "actions/QIMDeleteDirectoryCommand.h"
#include "actions/QIMDeleteFileCommand.h"
#include "actions/QIMFunctions.h"

namespace QIMFunctions {

namespace {
// Octal: owner and group may read, write and enter, others may read and enter. Used when the
// script passes only a path.
constexpr unsigned short kDefaultDirectoryMode = 0775;
}

// The optional second argument is a plain number, not octal text: a script that wants 0755 must
// pass 493, since 755 would arrive as 01363.
int QIMCreateDirectory(QIMGlobalsLC& globals, ZvCore::Array const& args, ZvCore::Variant& result) {
  // The count is checked first because the lines below index into args.
  if (args.getCount() != 1 && args.getCount() != 2) return QIMGlobalsLC::kWrongArgumentCount;
  FileSystemPath path = QIMGlobalsLC::PathArgument(args[0]);
  // Only the low 16 bits of the number count; the system gets them unchanged.
  unsigned short mode = args.getCount() == 2
                            ? static_cast<unsigned short>(QIMGlobalsLC::IntegerArgument(args[1]))
                            : kDefaultDirectoryMode;
  return globals.ProcessCommand(
      std::make_shared<QIMCreateDirectoryCommand>(globals.Log(), path, mode), result);
}

int QIMDeleteDirectory(QIMGlobalsLC& globals, ZvCore::Array const& args, ZvCore::Variant& result) {
  if (args.getCount() != 1) return QIMGlobalsLC::kWrongArgumentCount;
  FileSystemPath path = QIMGlobalsLC::PathArgument(args[0]);
  return globals.ProcessCommand(std::make_shared<QIMDeleteDirectoryCommand>(globals.Log(), path),
                                result);
}

// The source comes first, then the destination.
int QIMCopyFile(QIMGlobalsLC& globals, ZvCore::Array const& args, ZvCore::Variant& result) {
  if (args.getCount() != 2) return QIMGlobalsLC::kWrongArgumentCount;
  FileSystemPath source = QIMGlobalsLC::PathArgument(args[0]);
  FileSystemPath destination = QIMGlobalsLC::PathArgument(args[1]);
  return globals.ProcessCommand(
      std::make_shared<QIMCopyFileCommand>(globals.Log(), source, destination), result);
}

int QIMDeleteFile(QIMGlobalsLC& globals, ZvCore::Array const& args, ZvCore::Variant& result) {
  if (args.getCount() != 1) return QIMGlobalsLC::kWrongArgumentCount;
  FileSystemPath path = QIMGlobalsLC::PathArgument(args[0]);
  return globals.ProcessCommand(std::make_shared<QIMDeleteFileCommand>(globals.Log(), path),
                                result);
}

}  // namespace QIMFunctions
