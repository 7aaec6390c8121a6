#pragma once
// Records an installed payload: in install mode the payload row in its
// collection with its conflicts and upgrades, its install state, its data
// rows, the whitelisted session properties and the collection's uninstaller
// alias path (installed-products database), the EULA acceptance (product-
// configuration database and its cache), then the payload's application-
// management configuration file; in repair mode the configuration file only.
//
// Up to three sessions are held, opened together on first use: the
// product-configuration database and its cache (when the record writes them)
// are attached to the installed-products session's connection, so that the
// record is one transaction, open until the engine commits or rolls back, and
// one commit writes all three databases or none of them, even when the process
// dies in the middle of it. A failed perform rolls the transaction back, so a
// failed record leaves no part of itself behind. The commit and the rollback
// fail when no session is open.
//
// Threads: the payload operation's thread, like every command.

#include <map>
#include <string>
#include <vector>

#include "actions/CreatedDatabaseFiles.h"
#include "actions/QIMCommand.h"
#include "database/VuskFiles.h"
#include "database/VuskSession.h"

class QIMVUSKWritePayloadDataCommand : public QIMCommand {
 public:
  QIMVUSKWritePayloadDataCommand(
      LogAppender& log, std::string const& collectionId, std::string const& payloadCode,
      std::string const& productFamily, std::string const& productName, std::string const& version,
      std::string const& signature, std::string const& installLanguage,
      std::string const& installFolder, std::string const& configurationPath, bool eulaAccepted,
      std::string const& eulaLanguage, std::map<std::string, std::string> const& properties,
      std::vector<std::string> const& conflicts, std::vector<std::string> const& upgrades,
      std::string const& aliasPath, std::string const& payloadPath, std::string const& mode);
  ~QIMVUSKWritePayloadDataCommand() override;
  std::string GetName() const override { return "QIMVUSKWritePayloadDataCommand"; }

  // Open the sessions on demand; true when the installed-products session,
  // and for KDWInit both configuration sessions, are (already) open.
  bool VUSKInit();
  bool KDWInit();
  // The installed-products and EULA records (install mode).
  bool DoVUSKOperations();
  // The configuration file; true when there is none or its databases cannot
  // be opened.
  bool DoQRNOperations();

 protected:
  bool DoPerform() override;
  bool DoRollback() override;
  bool DoCommit() override;
  std::string CommitDatabase() const override;

 private:
  // Opens the sessions once, logging the outcome; true when the
  // installed-products session is (already) open.
  bool OpenSessions();
  bool VuskFailurePath();
  void RollBackEverything();
  // Notes what opening `which` may create, for the undo of an uncommitted
  // record.
  void NoteBeforeOpen(VuskiDatabase which);
  bool EndTransactions(bool commit);

  std::string collectionId_;
  std::string payloadCode_;
  std::string productFamily_;
  std::string productName_;
  std::string version_;
  std::string signature_;
  std::string installLanguage_;
  std::string installFolder_;
  std::string configurationPath_;
  bool eulaAccepted_;
  std::string eulaLanguage_;
  std::map<std::string, std::string> properties_;
  std::vector<std::string> conflicts_;
  std::vector<std::string> upgrades_;
  std::string aliasPath_;
  std::string payloadPath_;
  std::string mode_;
  vuskiSession* vuskSession_ = nullptr;
  vuskiSession* kdwSession_ = nullptr;
  vuskiSession* cacheSession_ = nullptr;
  // Work stands in the open transactions that neither commit nor rollback
  // has ended yet.
  bool pending_ = false;
  CreatedDatabaseFiles created_;
};
