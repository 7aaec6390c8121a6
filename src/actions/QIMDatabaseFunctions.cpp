/*
 * Turns script calls into commands that write or remove installed-product records. Each call
 * passes the same stages: the lock test, the argument count, the conversion of the arguments to
 * C++ values, and then ProcessAndLock, which runs the command through the engine and closes the
 * door to later calls. The lock flag lives in the globals object and is the only state the
 * functions share. A call turned away for its arguments never gets as far as the lock, so a
 * corrected call can still follow it.
 */
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "actions/QIMFunctions.h"
#include "actions/QIMVUSKRemoveCollectionDataCommand.h"
#include "actions/QIMVUSKRemovePayloadDataCommand.h"
#include "actions/QIMVUSKWriteCollectionDataCommand.h"
#include "actions/QIMVUSKWritePayloadDataCommand.h"

// The installed-products record functions. The first of them that reaches the
// engine locks the database functions of this script engine: one payload
// operation writes one kind of record, in one transaction.

namespace QIMFunctions {

namespace {

// The refusal once the lock is set; it comes before the argument count.
bool RefusedByLock(QIMGlobalsLC& globals, char const* function) {
  if (!globals.IsVuskLocked()) return false;
  // After a successful QIMVUSKWritePayloadData, for example, a call to QIMVUSKRemovePayloadData
  // logs this line with its own name and returns kDatabaseLocked without looking at its arguments.
  globals.Log().AppendToLog(LogAppender::kLogError, std::string("Unexpected call to ") + function +
                                                        " after VUSK has been locked.");
  return true;
}

// Undefined and null give the empty text.
std::string OptionalTextArgument(ZvCore::Variant const& value) {
  int type = value.getType();
  // These two types are caught before the conversion, so a script can pass null for a value it
  // does not have; other values are converted like required ones.
  if (type == ZvCore::Variant::kUndefined || type == ZvCore::Variant::kNull) return {};
  return QIMGlobalsLC::TextArgument(value);
}

// Processes the command and sets the lock, whatever the engine made of it.
int ProcessAndLock(QIMGlobalsLC& globals, std::shared_ptr<QIMCommand> command,
                   ZvCore::Variant& result) {
  // The engine's code is kept and returned unchanged, so the script still learns of a failure or a
  // termination request. A failed command locks too: no second record command can be tried in its
  // place within the same script engine.
  int code = globals.ProcessCommand(std::move(command), result);
  globals.SetVuskLocked(true);
  return code;
}

// Keeps the order and any duplicates of the script array; an empty array gives an empty vector.
std::vector<std::string> TextElements(ZvCore::Array const& array) {
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < array.getCount(); ++i)
    texts.push_back(QIMGlobalsLC::TextArgument(array[i]));
  return texts;
}

}  // namespace

int QIMVUSKRemoveCollectionData(QIMGlobalsLC& globals, ZvCore::Array const& args,
                                ZvCore::Variant& result) {
  if (RefusedByLock(globals, "QIMVUSKRemoveCollectionData")) return QIMGlobalsLC::kDatabaseLocked;
  if (args.getCount() != 1) return QIMGlobalsLC::kWrongArgumentCount;
  // The text is copied into a local string first, and the command is built only once the lock and
  // the count have been passed.
  std::string collectionId = QIMGlobalsLC::TextArgument(args[0]);
  return ProcessAndLock(
      globals, std::make_shared<QIMVUSKRemoveCollectionDataCommand>(globals.Log(), collectionId),
      result);
}

int QIMVUSKRemovePayloadData(QIMGlobalsLC& globals, ZvCore::Array const& args,
                             ZvCore::Variant& result) {
  if (RefusedByLock(globals, "QIMVUSKRemovePayloadData")) return QIMGlobalsLC::kDatabaseLocked;
  if (args.getCount() != 2) return QIMGlobalsLC::kWrongArgumentCount;
  std::string collectionId = QIMGlobalsLC::TextArgument(args[0]);
  std::string payloadCode = QIMGlobalsLC::TextArgument(args[1]);
  return ProcessAndLock(
      globals,
      std::make_shared<QIMVUSKRemovePayloadDataCommand>(globals.Log(), collectionId, payloadCode),
      result);
}

int QIMVUSKWriteCollectionData(QIMGlobalsLC& globals, ZvCore::Array const& args,
                               ZvCore::Variant& result) {
  if (RefusedByLock(globals, "QIMVUSKWriteCollectionData")) return QIMGlobalsLC::kDatabaseLocked;
  // The second and fourth arguments may be null, but they still count: a script must pass all four
  // positions.
  if (args.getCount() != 4) return QIMGlobalsLC::kWrongArgumentCount;
  std::string collectionId = QIMGlobalsLC::TextArgument(args[0]);
  std::string driverCode = OptionalTextArgument(args[1]);
  std::string installerPath = QIMGlobalsLC::TextArgument(args[2]);
  std::string aliasPath = OptionalTextArgument(args[3]);
  return ProcessAndLock(globals,
                        std::make_shared<QIMVUSKWriteCollectionDataCommand>(
                            globals.Log(), collectionId, driverCode, installerPath, aliasPath),
                        result);
}

int QIMVUSKWritePayloadData(QIMGlobalsLC& globals, ZvCore::Array const& args,
                            ZvCore::Variant& result) {
  if (RefusedByLock(globals, "QIMVUSKWritePayloadData")) return QIMGlobalsLC::kDatabaseLocked;
  // Positions 0 to 11 are single values with a flag at 9, 12 and 13 are the parallel property keys
  // and values, 14 the conflicts, 15 the upgrades, and 16 to 18 optional texts. The fixed count
  // makes every index used below valid.
  if (args.getCount() != 19) return QIMGlobalsLC::kWrongArgumentCount;
  std::string texts[12];
  bool eulaAccepted = false;
  for (int i = 0; i < 12; ++i) {
    // The flag has its own variable, and texts[9] stays empty, so that an index into texts is
    // always the script's argument position.
    if (i == 9)
      eulaAccepted = QIMGlobalsLC::FlagArgument(args[i]);
    else
      texts[i] = QIMGlobalsLC::TextArgument(args[i]);
  }

  LogAppender& log = globals.Log();
  ZvCore::Array const* keys = QIMGlobalsLC::ArrayArgument(args[12]);
  ZvCore::Array const* values = QIMGlobalsLC::ArrayArgument(args[13]);
  // ArrayArgument answers with a pointer, so each array is tested before it is dereferenced; all
  // these refusals come before the command exists and before the lock is set.
  if (!keys || !values) {
    log.AppendToLog(LogAppender::kLogDebug,
                    "Unable to get property keys & values array in VUSK write payload data.");
    return QIMGlobalsLC::kWrongArgumentCount;
  }
  // Keys and values are paired by index. With three keys and two values, the loop below would read
  // a third value that does not exist.
  if (keys->getCount() != values->getCount()) {
    log.AppendToLog(LogAppender::kLogDebug,
                    "VUSK write payload data call doesn't include an equal number of property "
                    "keys & values.");
    return QIMGlobalsLC::kWrongArgumentCount;
  }
  std::map<std::string, std::string> properties;
  // A repeated key keeps its first value, because emplace does not replace an entry: keys a, a
  // with values 1, 2 give a = 1.
  for (std::size_t i = 0; i < keys->getCount(); ++i)
    properties.emplace(QIMGlobalsLC::TextArgument((*keys)[i]),
                       QIMGlobalsLC::TextArgument((*values)[i]));

  ZvCore::Array const* conflicts = QIMGlobalsLC::ArrayArgument(args[14]);
  if (!conflicts) {
    log.AppendToLog(LogAppender::kLogDebug,
                    "Unable to get conflict array in VUSK write payload data.");
    return QIMGlobalsLC::kWrongArgumentCount;
  }
  ZvCore::Array const* upgrades = QIMGlobalsLC::ArrayArgument(args[15]);
  if (!upgrades) {
    log.AppendToLog(LogAppender::kLogDebug,
                    "Unable to get upgrades array in VUSK write payload data.");
    return QIMGlobalsLC::kWrongArgumentCount;
  }
  std::vector<std::string> conflictCodes = TextElements(*conflicts);
  std::vector<std::string> upgradeCodes = TextElements(*upgrades);
  std::string aliasPath = OptionalTextArgument(args[16]);
  std::string payloadPath = OptionalTextArgument(args[17]);
  std::string mode = OptionalTextArgument(args[18]);

  // Nearly all these parameters are texts, so the compiler would not notice two of them swapped;
  // the order must match the command's constructor. The flag takes the place between texts[8] and
  // texts[10].
  return ProcessAndLock(globals,
                        std::make_shared<QIMVUSKWritePayloadDataCommand>(
                            log, texts[0], texts[1], texts[2], texts[3], texts[4], texts[5],
                            texts[6], texts[7], texts[8], eulaAccepted, texts[10], properties,
                            conflictCodes, upgradeCodes, aliasPath, payloadPath, mode),
                        result);
}

}  // namespace QIMFunctions
