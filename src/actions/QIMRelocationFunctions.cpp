/*
 * Storing and deleting check the script's arguments, build a command and hand it to
 * ProcessCommand, so they take part in commit and rollback. Reading works at once on its own
 * connection: it loads the stored aliases, resolves each to its present place, and returns two
 * lists, first the moved items and then the token volumes. An alias that does not resolve is
 * logged and does not stop the rest.
 */
#include <boost/format.hpp>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "actions/QIMDeleteRelocationDataCommand.h"
#include "actions/QIMFunctions.h"
#include "actions/QIMRelocationDataSupport.h"
#include "actions/QIMStoreRelocationDataCommand.h"
#include "actions/QIMZvUtils.h"

// Relocation data: where the items and volumes that an install named are now,
// so that a removal finds what the user moved.

namespace QIMFunctions {

namespace {

ZvCore::String ScriptText(std::string const& text) {
  return QIMZvUtils::UTF8StdStringToZvCoreString(text);
}

// Gives [[], []], the same shape as a full answer, so a script can index both lists without a
// special case.
void SetEmptyLists(ZvCore::Variant& result) {
  ZvCore::Array lists;
  lists.append(ZvCore::Array());
  lists.append(ZvCore::Array());
  result.setArray(lists);
}

}  // namespace

// All arguments are checked and converted before the command is built, so a refused call has
// changed nothing.
int QIMStoreRelocationData(QIMGlobalsLC& globals, ZvCore::Array const& args,
                           ZvCore::Variant& result) {
  if (args.getCount() != 3) return QIMGlobalsLC::kWrongArgumentCount;
  std::string key = QIMGlobalsLC::TextArgument(args[0]);
  // An undefined script value turned into text reads "undefined", which would otherwise be taken
  // as a real key.
  if (key.empty() || key == "undefined") return QIMGlobalsLC::kRefusedArgument;

  ZvCore::Array const* paths = QIMGlobalsLC::ArrayArgument(args[1]);
  if (!paths) return QIMGlobalsLC::kRefusedArgument;
  std::vector<std::string> installPaths;
  for (std::size_t i = 0; i < paths->getCount(); ++i)
    installPaths.push_back(QIMGlobalsLC::TextArgument((*paths)[i]));

  ZvCore::Array const* tokenPairs = QIMGlobalsLC::ArrayArgument(args[2]);
  if (!tokenPairs) return QIMGlobalsLC::kRefusedArgument;
  // With the pairs ["T", "/Volumes/One"] and ["T", "/Volumes/Two"], the map keeps "/Volumes/One".
  std::map<std::string, std::string> tokens;
  for (std::size_t i = 0; i < tokenPairs->getCount(); ++i) {
    ZvCore::Array const* pair = QIMGlobalsLC::ArrayArgument((*tokenPairs)[i]);
    // One entry that is not an array of exactly two refuses the whole call, not just that entry.
    if (!pair || pair->getCount() != 2) return QIMGlobalsLC::kRefusedArgument;
    // The first volume path of a token wins.
    tokens.emplace(QIMGlobalsLC::TextArgument((*pair)[0]), QIMGlobalsLC::TextArgument((*pair)[1]));
  }
  return globals.ProcessCommand(
      std::make_shared<QIMStoreRelocationDataCommand>(globals.Log(), key, installPaths, tokens),
      result);
}

int QIMDeleteRelocationData(QIMGlobalsLC& globals, ZvCore::Array const& args,
                            ZvCore::Variant& result) {
  if (args.getCount() != 1) return QIMGlobalsLC::kWrongArgumentCount;
  std::string key = QIMGlobalsLC::TextArgument(args[0]);
  return globals.ProcessCommand(
      std::make_shared<QIMDeleteRelocationDataCommand>(globals.Log(), key), result);
}

// Tells having no data apart from failing to read it. A refused key or a missing database gives
// two empty lists and success, while a database that exists but cannot be opened or queried gives
// kRelocationDataUnreadable.
int QIMGetRelocationData(QIMGlobalsLC& globals, ZvCore::Array const& args,
                         ZvCore::Variant& result) {
  if (args.getCount() != 1) return QIMGlobalsLC::kWrongArgumentCount;
  std::string key = QIMGlobalsLC::TextArgument(args[0]);
  LogAppender& log = globals.Log();

  std::shared_ptr<UninstallDBAccess> database;
  vuskStatus status = UninstallDBAccess::Create(key, database);
  if (status != kVuskStatusSuccess) {
    log.AppendToLog(LogAppender::kLogError,
                    (boost::format("Unable to access uninstall database for storage key %1% due to "
                                   "error %2%") %
                     key % status)
                        .str());
    SetEmptyLists(result);
    return QIMGlobalsLC::kSuccess;
  }
  // A read never creates the database.
  if (!database->Exists()) {
    // Logged at debug level only, since a key for which nothing was stored is an ordinary case.
    log.AppendToLog(LogAppender::kLogDebug,
                    (boost::format("No alias data for storage key %1% because the uninstall "
                                   "database does not exist") %
                     key)
                        .str());
    SetEmptyLists(result);
    return QIMGlobalsLC::kSuccess;
  }
  status = database->Open();
  if (status != kVuskStatusSuccess) {
    log.AppendToLog(LogAppender::kLogError,
                    (boost::format("Unable to open uninstall database for storage key %1% due to "
                                   "error %2%") %
                     key % status)
                        .str());
    return QIMGlobalsLC::kRelocationDataUnreadable;
  }
  std::map<std::string, std::string> aliases;
  status = database->GetAliasDataForAllPaths(aliases);
  // Not found is accepted as no stored paths: the map stays empty and the read goes on to the
  // volumes. The token query below is treated the same way.
  if (status != kVuskStatusSuccess && status != kVuskStatusNotFound) {
    log.AppendToLog(LogAppender::kLogError,
                    (boost::format("Unable to get alias data from uninstall db for storage key %1% "
                                   "due to error %2%") %
                     key % status)
                        .str());
    return QIMGlobalsLC::kRelocationDataUnreadable;
  }
  UninstallDBAccess::TokenVolumeSet volumes;
  status = database->GetTokenVolumeDataForAllTokens(volumes);
  if (status != kVuskStatusSuccess && status != kVuskStatusNotFound) {
    log.AppendToLog(LogAppender::kLogError,
                    (boost::format("Unable to get token volume data from uninstall db for storage "
                                   "key %1% due to error %2%") %
                     key % status)
                        .str());
    return QIMGlobalsLC::kRelocationDataUnreadable;
  }

  // Holds [original path, current path] for moved items only. An item stored at
  // "/Applications/Tool" and now at "/Users/Shared/Tool" gives one entry; one still in its place
  // gives none.
  ZvCore::Array moved;
  for (auto const& [installPath, aliasData] : aliases) {
    FileSystemPath current;
    if (!QIMRelocationDataSupport::AliasDataStringToPath(aliasData, current)) {
      log.AppendToLog(LogAppender::kLogWarning,
                      (boost::format("Unable to resolve alias for original path \"%1%\" with alias "
                                     "data \"%2%\", not remapping...") %
                       installPath % aliasData)
                          .str());
      // A skipped path is absent from the list just like an unmoved one, so the script sees the
      // difference only in the log.
      continue;
    }
    FileSystemPath original(installPath);
    // Compares path objects rather than the stored text.
    if (current == original) continue;
    ZvCore::Array entry;
    entry.append(ScriptText(original.AsUTF8String()));
    entry.append(ScriptText(current.AsUTF8String()));
    moved.append(entry);
  }

  // Every stored volume gets an entry of three: token, original volume path, current path. Unlike
  // the item list, this one also reports volumes that have not moved.
  ZvCore::Array tokenVolumes;
  for (UninstallDBAccess::TokenVolumeData const& volume : volumes) {
    ZvCore::Array entry;
    entry.append(ScriptText(volume.token));
    entry.append(ScriptText(volume.volumePath));
    FileSystemPath current;
    if (QIMRelocationDataSupport::AliasDataStringToPath(volume.volumeAliasData, current)) {
      entry.append(ScriptText(current.AsUTF8String()));
    } else {
      log.AppendToLog(LogAppender::kLogWarning,
                      (boost::format("Unable to resolve alias for token [%1%] with original path "
                                     "\"%2%\" and alias data \"%3%\"") %
                       volume.token % volume.volumePath % volume.volumeAliasData)
                          .str());
      // A null in the third place keeps the entry at three elements and marks a volume that could
      // not be found now.
      ZvCore::Variant none;
      none.setNull();
      entry.append(none);
    }
    tokenVolumes.append(entry);
  }

  ZvCore::Array lists;
  // The order matters to the script, which can tell the lists apart only by position.
  lists.append(moved);
  lists.append(tokenVolumes);
  result.setArray(lists);
  // The database is released without commit: the read changes nothing.
  return QIMGlobalsLC::kSuccess;
}

}  // namespace QIMFunctions
