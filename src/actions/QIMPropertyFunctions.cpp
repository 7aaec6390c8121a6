/*
 * Connects scripts to the engine's property store and to the database's key and value lists.
 * Property calls go straight to the engine, while the two database reads share ReadKeysAndValues
 * and differ only in the query and the name they pass. Lists of pairs go back as two arrays of
 * equal length, where the key and the value at one index belong together. A value that is not
 * found leaves `result` unset and still counts as success.
 */
#include <map>
#include <string>

#include "actions/QIMFunctions.h"
#include "actions/QIMZvUtils.h"
#include "database/VuskInterface.h"

// The engine's properties, and the per-domain data of the installed-products
// database. None builds a command: a property set here is not undone by a
// rollback, and a database read sees only committed rows.

namespace QIMFunctions {

namespace {

ZvCore::String ScriptText(std::string const& text) {
  return QIMZvUtils::UTF8StdStringToZvCoreString(text);
}

// Accepts 0 to 5 and checks the range before the cast, so a number such as 6 or -1 never becomes a
// domain. On false `domain` is unchanged.
bool VariantToVuskDomain(ZvCore::Variant const& value, vuskDomain& domain) {
  int32_t number = QIMGlobalsLC::IntegerArgument(value);
  if (number < 0 || number > 5) return false;
  domain = vuskDomain(number);
  return true;
}

// Closes a session however the read ends.
struct ReadSession {
  // Runs on every return after the session is declared, including those where the query fails. A
  // null session means nothing was opened.
  ~ReadSession() {
    if (session) vuskCloseSession(session);
  }
  vuskiSession* session = nullptr;
};

using KeysAndValuesQuery = vuskStatus (*)(vuskiSession*, char const*, vuskDomain, char const***);

// The lock is tested before the arguments, so once the database is locked even a call with the
// wrong count gives kDatabaseLocked. A failed open or query is not reported as an error: `result`
// just stays unset.
int ReadKeysAndValues(QIMGlobalsLC& globals, ZvCore::Array const& args, ZvCore::Variant& result,
                      char const* function, KeysAndValuesQuery query) {
  if (globals.IsVuskLocked()) {
    globals.Log().AppendToLog(
        LogAppender::kLogError,
        std::string("Unexpected call to ") + function + " after VUSK has been locked.");
    return QIMGlobalsLC::kDatabaseLocked;
  }
  if (args.getCount() != 2) return QIMGlobalsLC::kWrongArgumentCount;
  std::string owner = QIMGlobalsLC::TextArgument(args[0]);
  vuskDomain domain = kVuskDomainInstaller;
  if (!VariantToVuskDomain(args[1], domain)) return QIMGlobalsLC::kRefusedArgument;

  ReadSession read;
  if (vuskOpenSession(&read.session) != kVuskStatusSuccess) {
    // Whatever a failed open left in the pointer must not reach the destructor, which would close
    // it.
    read.session = nullptr;
    return QIMGlobalsLC::kSuccess;
  }
  char const** list = nullptr;
  if (query(read.session, owner.c_str(), domain, &list) != kVuskStatusSuccess || !list)
    return QIMGlobalsLC::kSuccess;
  ZvCore::Array keys, values;
  // The list is flat, with keys and values in turn and a null at the end: "a", "1", "b", "2", null
  // gives the keys [a, b] and the values [1, 2]. A key without a value also ends the loop.
  for (char const** entry = list; entry[0] && entry[1]; entry += 2) {
    keys.append(ScriptText(entry[0]));
    values.append(ScriptText(entry[1]));
  }
  ZvCore::Array pair;
  pair.append(keys);
  pair.append(values);
  result.setArray(pair);
  return QIMGlobalsLC::kSuccess;
}

}  // namespace

// An unset property leaves `result` alone, so it can be told from one set to empty text.
int QIMGetProperty(QIMGlobalsLC& globals, ZvCore::Array const& args, ZvCore::Variant& result) {
  if (args.getCount() != 1) return QIMGlobalsLC::kWrongArgumentCount;
  std::string value;
  if (globals.Engine().GetProperty(QIMGlobalsLC::TextArgument(args[0]), value))
    result.setString(ScriptText(value));
  return QIMGlobalsLC::kSuccess;
}

// Writes nothing to `result`; a script that wants the stored value must read it back.
int QIMSetProperty(QIMGlobalsLC& globals, ZvCore::Array const& args, ZvCore::Variant&) {
  if (args.getCount() != 2) return QIMGlobalsLC::kWrongArgumentCount;
  std::string key = QIMGlobalsLC::TextArgument(args[0]);
  std::string value = QIMGlobalsLC::TextArgument(args[1]);
  globals.Engine().SetProperty(key, value);
  return QIMGlobalsLC::kSuccess;
}

int QIMGetAllPropertyKeys(QIMGlobalsLC& globals, ZvCore::Array const& args,
                          ZvCore::Variant& result) {
  if (args.getCount() != 0) return QIMGlobalsLC::kWrongArgumentCount;
  ZvCore::Array keys;
  for (auto const& entry : globals.Engine().GetAllProperties())
    keys.append(ScriptText(entry.first));
  result.setArray(keys);
  return QIMGlobalsLC::kSuccess;
}

// Reads the engine's client properties, a separate call from the GetAllProperties used for the key
// list above.
int QIMGetRawSessionProperties(QIMGlobalsLC& globals, ZvCore::Array const& args,
                               ZvCore::Variant& result) {
  if (args.getCount() != 0) return QIMGlobalsLC::kWrongArgumentCount;
  ZvCore::Array keys, values;
  for (auto const& [key, value] : globals.Engine().GetClientProperties()) {
    keys.append(ScriptText(key));
    values.append(ScriptText(value));
  }
  ZvCore::Array pair;
  pair.append(keys);
  pair.append(values);
  result.setArray(pair);
  return QIMGlobalsLC::kSuccess;
}

int QIMGetVuskCollectionDataKeysAndValues(QIMGlobalsLC& globals, ZvCore::Array const& args,
                                          ZvCore::Variant& result) {
  return ReadKeysAndValues(globals, args, result, "QIMGetVuskCollectionDataKeysAndValues",
                           &vuskGetCollectionDataKeysAndValues);
}

int QIMGetVuskPayloadDataKeysAndValues(QIMGlobalsLC& globals, ZvCore::Array const& args,
                                       ZvCore::Variant& result) {
  return ReadKeysAndValues(globals, args, result, "QIMGetVuskPayloadDataKeysAndValues",
                           &vuskGetPayloadDataKeysAndValues);
}

}  // namespace QIMFunctions
