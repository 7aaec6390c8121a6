/*
 * Turns script calls into attribute and application registration commands. Each function checks
 * the argument count first, converts the arguments, builds the command with the engine's log and
 * passes it to ProcessCommand, whose code it returns. A call with the wrong count returns before
 * any command exists and leaves the result untouched.
 */
#include <cstdint>
#include <memory>
#include <vector>

#include "actions/QIMAttributeCommands.h"
#include "actions/QIMFunctions.h"
#include "actions/QIMRegisterApplicationsCommand.h"

namespace QIMFunctions {

int QIMChmodCommand(QIMGlobalsLC& globals, ZvCore::Array const& args, ZvCore::Variant& result) {
  if (args.getCount() != 2) return QIMGlobalsLC::kWrongArgumentCount;
  FileSystemPath path = QIMGlobalsLC::PathArgument(args[0]);
  // Only the low 16 bits of the number count.
  auto mode = static_cast<unsigned short>(uint32_t(QIMGlobalsLC::IntegerArgument(args[1])));
  // The leading "::" picks the command class; without it the name would mean this function.
  return globals.ProcessCommand(std::make_shared<::QIMChmodCommand>(globals.Log(), path, mode),
                                result);
}

int QIMChownCommand(QIMGlobalsLC& globals, ZvCore::Array const& args, ZvCore::Variant& result) {
  if (args.getCount() != 3) return QIMGlobalsLC::kWrongArgumentCount;
  FileSystemPath path = QIMGlobalsLC::PathArgument(args[0]);
  std::string user = QIMGlobalsLC::TextArgument(args[1]);
  std::string group = QIMGlobalsLC::TextArgument(args[2]);
  // Building the command already resolves and logs the two names, before ProcessCommand is
  // entered.
  return globals.ProcessCommand(
      std::make_shared<::QIMChownCommand>(globals.Log(), path, user, group), result);
}

int QIMSetDisplayAttributes(QIMGlobalsLC& globals, ZvCore::Array const& args,
                            ZvCore::Variant& result) {
  if (args.getCount() != 3) return QIMGlobalsLC::kWrongArgumentCount;
  FileSystemPath path = QIMGlobalsLC::PathArgument(args[0]);
  // Cutting to 32 bits before widening leaves the upper half of a 64-bit unsigned long zero.
  unsigned long attributes = uint32_t(QIMGlobalsLC::IntegerArgument(args[1]));
  unsigned long mask = uint32_t(QIMGlobalsLC::IntegerArgument(args[2]));
  return globals.ProcessCommand(
      std::make_shared<QIMSetDisplayAttributesCommand>(globals.Log(), path, attributes, mask),
      result);
}

int QIMRegisterApplications(QIMGlobalsLC& globals, ZvCore::Array const& args,
                            ZvCore::Variant& result) {
  if (args.getCount() != 1) return QIMGlobalsLC::kWrongArgumentCount;
  ZvCore::Array const* list = QIMGlobalsLC::ArrayArgument(args[0]);
  // An argument that yields no array is refused here; an empty array goes on and gives a command
  // with no applications.
  if (!list) return QIMGlobalsLC::kRefusedArgument;
  std::vector<FileSystemPath> applications;
  for (std::size_t i = 0; i < list->getCount(); ++i)
    applications.push_back(QIMGlobalsLC::PathArgument((*list)[i]));
  return globals.ProcessCommand(
      std::make_shared<QIMRegisterApplicationsCommand>(globals.Log(), applications), result);
}

}  // namespace QIMFunctions
