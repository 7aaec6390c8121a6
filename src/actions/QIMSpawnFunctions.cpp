/*
 * Turns a script call with three arguments (a path, a flag and an array of texts) into a
 * QIMSpawnCommand, and returns what ProcessCommand answers for it.
 */
#include "actions/QIMFunctions.h"
#include "actions/QIMSpawnCommand.h"

namespace QIMFunctions {

int QIMSpawn(QIMGlobalsLC& globals, ZvCore::Array const& args, ZvCore::Variant& result) {
  if (args.getCount() != 3) return QIMGlobalsLC::kWrongArgumentCount;
  FileSystemPath executable = QIMGlobalsLC::PathArgument(args[0]);
  bool noWait = QIMGlobalsLC::FlagArgument(args[1]);
  ZvCore::Array const* list = QIMGlobalsLC::ArrayArgument(args[2]);
  // Only a missing array is refused; an empty one gives a spawn without arguments.
  if (!list) return QIMGlobalsLC::kRefusedArgument;
  std::vector<std::string> arguments;
  for (std::size_t i = 0; i < list->getCount(); ++i)
    arguments.push_back(QIMGlobalsLC::TextArgument((*list)[i]));
  return globals.ProcessCommand(
      std::make_shared<QIMSpawnCommand>(globals.Log(), executable, noWait, arguments), result);
}

}  // namespace QIMFunctions
