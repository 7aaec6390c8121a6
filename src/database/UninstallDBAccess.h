#pragma once
// The uninstall database of one payload: "<key>.db" in the folder "Uninstall"
// of the database base folder, holding the payload's relocation data (the
// alias data of each installed path, and the volume behind each folder token).
//
// Writes go into one transaction that the owner commits or rolls back together
// with the rest of its work. Nothing is committed implicitly: destroying the
// object discards what was not committed. Commit also refreshes the backup of
// the installed-products database, as every commit does.
//
// Threads: an object and its session belong to one thread at a time. Two
// objects for one key are two connections, serialised by SQLite's locks.
// Results: every operation returns a vuskStatus; 1 until Open succeeded.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "database/VuskSession.h"
#include "database/VuskTypes.h"

class VuskiDataStore;
struct sqlite3;

class UninstallDBAccess {
 public:
  struct TokenVolumeData {
    TokenVolumeData() = default;
    TokenVolumeData(std::string tokenIn, std::string volumePathIn, std::string volumeAliasDataIn)
        : token(std::move(tokenIn)),
          volumePath(std::move(volumePathIn)),
          volumeAliasData(std::move(volumeAliasDataIn)) {}

    std::string token;
    std::string volumePath;
    std::string volumeAliasData;

    // Byte order of the token alone: a set holds one value per token.
    struct LtComparator {
      bool operator()(const TokenVolumeData& a, const TokenVolumeData& b) const {
        return a.token.compare(b.token) < 0;
      }
    };
  };
  using TokenVolumeSet = std::set<TokenVolumeData, TokenVolumeData::LtComparator>;
  using Value = std::shared_ptr<std::string>;  // empty for SQL NULL
  using Row = std::vector<Value>;

  explicit UninstallDBAccess(const std::string& key);
  virtual ~UninstallDBAccess();
  UninstallDBAccess(const UninstallDBAccess&) = delete;
  UninstallDBAccess& operator=(const UninstallDBAccess&) = delete;

  // 10 (and `out` untouched) for a key that is empty or could name a file
  // outside the "Uninstall" folder ("/", NUL, "." or ".."); else a new object,
  // not yet open, in `out`, and 0.
  static vuskStatus Create(const std::string& key, std::shared_ptr<UninstallDBAccess>& out);

  // Opens or creates the file (as root, the folder too). On failure the object
  // keeps what it had. Opening again replaces the earlier connection, which
  // discards what it had not committed.
  virtual vuskStatus Open();
  virtual bool Exists();  // whether the file exists; works without Open
  virtual vuskStatus Commit();
  virtual vuskStatus Rollback();
  // Keeps, in memory, a copy of the file as it was last committed, read through
  // a connection of its own (this object's open transaction is not in it), so
  // that RestoreCommittedCopy can undo a commit that a failure elsewhere in
  // the same operation makes void.
  virtual vuskStatus KeepCommittedCopy();
  // Writes the kept copy back over the database in one transaction of this
  // object's connection (none may be open); the copy is gone afterwards.
  // 8 when no copy is kept.
  virtual vuskStatus RestoreCommittedCopy();

  // Complete statements, run exactly as passed (never used as a format).
  // Each empties its out argument first.
  virtual vuskStatus Query(const std::string& statement);
  virtual vuskStatus Query(Value& value, const std::string& statement);
  virtual vuskStatus Query(Row& row, const std::string& statement);
  virtual vuskStatus Query(std::vector<Row>& rows, const std::string& statement);

  virtual vuskStatus GetAliasDataForPath(const std::string& installPath, Value& aliasData);
  virtual vuskStatus SetAliasDataForPath(const std::string& installPath,
                                         const std::string& aliasData);
  virtual vuskStatus DeleteAliasDataForPath(const std::string& installPath);
  // 8 for an empty table, leaving the map as it was; otherwise the map holds
  // exactly the stored pairs.
  virtual vuskStatus GetAliasDataForAllPaths(std::map<std::string, std::string>& paths);
  virtual vuskStatus DeleteAliasDataForAllPaths();
  virtual vuskStatus GetTokenVolumeDataForAllTokens(TokenVolumeSet& tokens);
  // Fills the volume data of data.token; 8 and `data` unchanged when unknown.
  virtual vuskStatus GetTokenVolumeDataForToken(TokenVolumeData& data);
  virtual vuskStatus SetTokenVolumeData(const TokenVolumeData& data);
  virtual vuskStatus DeleteTokenVolumeDataForToken(const std::string& token);
  virtual vuskStatus DeleteTokenVolumeDataForAllTokens();

  // The SQL string literal of a text: enclosed in single quotes, each single
  // quote doubled.
  static std::string SQLValue(const std::string& text);
  // "NULL" for an empty pointer, else the literal of the text.
  static std::string SQLValue(std::shared_ptr<std::string> text);
  // The text with single quotes doubled, without enclosing quotes.
  static std::string SQLEscape(const std::string& text);

 private:
  static bool IsUsableKey(const std::string& key);
  bool FilePath(std::string& out) const;

  std::string key;
  std::shared_ptr<VuskiDataStore> store;
  std::shared_ptr<vuskiSession> session;   // its store is `store`, not owned by it
  std::shared_ptr<sqlite3> committedCopy;  // an in-memory database
};
