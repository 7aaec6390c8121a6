/*
 * Turns script calls about symlinks and Finder aliases into commands for the engine. A function
 * checks its argument count before it touches an argument, converts the arguments, and gives a new
 * command to QIMGlobalsLC::ProcessCommand, which sets the script's result and supplies the code to
 * return. The file work itself is left to the commands.
 */
#include <memory>
#include <optional>

#include "actions/QIMFunctions.h"
#include "actions/QIMMacAliasCommands.h"
#include "actions/QIMSymlinkCommands.h"

namespace QIMFunctions {

int QIMCreateSymlink(QIMGlobalsLC& globals, ZvCore::Array const& args, ZvCore::Variant& result) {
  if (args.getCount() != 2) return QIMGlobalsLC::kWrongArgumentCount;
  // PathArgument throws for text that is not a full path, so the function ends before a command
  // exists and the shared frame answers -29.
  FileSystemPath link = QIMGlobalsLC::PathArgument(args[0]);
  // The link's text is kept as given: a relative target is allowed.
  std::string target = QIMGlobalsLC::TextArgument(args[1]);
  return globals.ProcessCommand(
      std::make_shared<QIMCreateSymlinkCommand>(globals.Log(), link, target), result);
}

int QIMDeleteSymlink(QIMGlobalsLC& globals, ZvCore::Array const& args, ZvCore::Variant& result) {
  if (args.getCount() != 1) return QIMGlobalsLC::kWrongArgumentCount;
  FileSystemPath link = QIMGlobalsLC::PathArgument(args[0]);
  return globals.ProcessCommand(std::make_shared<QIMDeleteSymlinkCommand>(globals.Log(), link),
                                result);
}

int QIMCopySymlink(QIMGlobalsLC& globals, ZvCore::Array const& args, ZvCore::Variant& result) {
  if (args.getCount() != 2) return QIMGlobalsLC::kWrongArgumentCount;
  FileSystemPath source = QIMGlobalsLC::PathArgument(args[0]);
  FileSystemPath destination = QIMGlobalsLC::PathArgument(args[1]);
  return globals.ProcessCommand(
      std::make_shared<QIMCopySymlinkCommand>(globals.Log(), source, destination), result);
}

int QIMCreateMacAlias(QIMGlobalsLC& globals, ZvCore::Array const& args, ZvCore::Variant& result) {
  if (args.getCount() != 3) return QIMGlobalsLC::kWrongArgumentCount;
  FileSystemPath alias = QIMGlobalsLC::PathArgument(args[0]);
  // Unlike the target of a symlink, an alias target must be a full path.
  FileSystemPath target = QIMGlobalsLC::PathArgument(args[1]);
  // The third argument must be given; undefined or null say "no custom icons".
  std::optional<FileSystemPath> iconSource;
  // Only these two types mean "none": an empty string, for example, still goes through
  // PathArgument.
  auto const type = args[2].getType();
  if (type != ZvCore::Variant::kUndefined && type != ZvCore::Variant::kNull)
    iconSource = QIMGlobalsLC::PathArgument(args[2]);
  // The pointer into the local optional is good only during this call; the command's constructor
  // copies the path, so the command may outlive the function.
  return globals.ProcessCommand(
      std::make_shared<QIMCreateMacAliasCommand>(globals.Log(), alias, target,
                                                 iconSource ? &*iconSource : nullptr),
      result);
}

int QIMRetargetMacAlias(QIMGlobalsLC& globals, ZvCore::Array const& args, ZvCore::Variant& result) {
  if (args.getCount() != 2) return QIMGlobalsLC::kWrongArgumentCount;
  FileSystemPath alias = QIMGlobalsLC::PathArgument(args[0]);
  FileSystemPath newTarget = QIMGlobalsLC::PathArgument(args[1]);
  return globals.ProcessCommand(
      std::make_shared<QIMRetargetMacAliasCommand>(globals.Log(), alias, newTarget), result);
}

}  // namespace QIMFunctions
