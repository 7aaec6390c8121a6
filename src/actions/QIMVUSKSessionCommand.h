#pragma once
// What the installed-products record commands share: one session of their
// own, opened when the command performs, whose write transaction stays open
// until the engine commits or rolls back every performed command.
//
// A session that still holds uncommitted work when the command is released
// (its perform ended by an exception) is rolled back before it is closed,
// because closing a session commits.
//
// Threads: the payload operation's thread, like every command.

#include <boost/format.hpp>
#include <string>

#include "actions/QIMCommand.h"
#include "database/VuskSession.h"

class QIMVUSKSessionCommand : public QIMCommand {
 protected:
  explicit QIMVUSKSessionCommand(LogAppender& log) : QIMCommand(log) {}
  // Closes a session that the derived command left open, without a line.
  ~QIMVUSKSessionCommand() override;

  // Rolls back or commits the session's transaction, logging the outcome
  // with the command's Change().
  bool DoRollback() override;
  bool DoCommit() override;
  std::string CommitDatabase() const override {
    return session_ ? "the installed-products database vusk.db" : std::string();
  }
  // What the command changes, as its rollback and commit lines name it
  // ("removal of collection with ID \"C\" from VUSK").
  virtual std::string Change() const = 0;

  // Opens the session; logs the ERROR line and answers false when it fails.
  bool OpenSession();
  // Rolls the partial work back (logging a failed rollback) and answers false.
  bool FailurePath();
  // Commits or rolls back; logs `okLine`, or `failLine` fed with the status,
  // at DEBUG; true exactly when the status is 0.
  bool EndTransaction(bool commit, std::string const& okLine, boost::format failLine);
  // Closes an open session (rolling back first what is still pending) and
  // logs the outcome at DEBUG as EndTransaction does.
  void CloseSession(std::string const& okLine, boost::format failLine);

  vuskiSession* session_ = nullptr;
  // Work stands in the open transaction that neither commit nor rollback has
  // ended yet.
  bool pending_ = false;
};
