/*
 * Turns the script calls that remove or write a PDF setting translation into commands and hands
 * them to QIMGlobalsLC::ProcessCommand, which sets the result and the code.
 */
#include "actions/QIMFunctions.h"
#include "actions/QIMRemovePDFSettingEntryCommand.h"
#include "actions/QIMWritePDFSettingEntryCommand.h"

namespace QIMFunctions {

int QIMRemovePDFSettingEntry(QIMGlobalsLC& globals, ZvCore::Array const& args,
                             ZvCore::Variant& result) {
  if (args.getCount() != 2) return QIMGlobalsLC::kWrongArgumentCount;
  std::string language = QIMGlobalsLC::TextArgument(args[0]);
  std::string name = QIMGlobalsLC::TextArgument(args[1]);
  return globals.ProcessCommand(
      std::make_shared<QIMRemovePDFSettingEntryCommand>(globals.Log(), language, name), result);
}

// All three arguments are taken as text without further checks, so an undefined value is passed on
// as the word "undefined". With two arguments the answer is code 20 and nothing is converted.
int QIMWritePDFSettingEntry(QIMGlobalsLC& globals, ZvCore::Array const& args,
                            ZvCore::Variant& result) {
  if (args.getCount() != 3) return QIMGlobalsLC::kWrongArgumentCount;
  std::string language = QIMGlobalsLC::TextArgument(args[0]);
  std::string name = QIMGlobalsLC::TextArgument(args[1]);
  std::string value = QIMGlobalsLC::TextArgument(args[2]);
  return globals.ProcessCommand(
      std::make_shared<QIMWritePDFSettingEntryCommand>(globals.Log(), language, name, value),
      result);
}

}  // namespace QIMFunctions
