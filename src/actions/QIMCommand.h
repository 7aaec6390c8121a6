#pragma once
// One reversible install action: performed at once, then, when the payload
// operation ends, either committed (made final) or rolled back (undone) together
// with every other performed command, newest first.
//
// Threads: a command lives on the thread that runs its payload operation.

#include <string>

#include "foundation/LogAppender.h"

class QIMCommand {
 public:
  // `log` is the engine's log filter; it must outlive the command.
  explicit QIMCommand(LogAppender& log) : log_(log) {}
  virtual ~QIMCommand() = default;
  QIMCommand(QIMCommand const&) = delete;
  QIMCommand& operator=(QIMCommand const&) = delete;

  // The class name, used in the engine's log lines.
  virtual std::string GetName() const = 0;

  // DoPerform, then marks the command performed whatever it answered.
  bool Perform();
  // DoRollback, then marks the command not performed.
  bool Rollback();
  // DoCommit, then marks the command not performed.
  bool Commit();

  bool IsPerformed() const { return performed_; }

  // What the commit of this command writes when that commit can fail and leave
  // the action undone (a database transaction), as the log names it ("the
  // installed-products database"); empty for a command whose commit only drops
  // what a rollback would need. The engine commits these first, while every
  // other command can still roll back.
  virtual std::string CommitDatabase() const { return {}; }
  // Whether RevertCommit can still undo this command after its commit
  // succeeded; the engine commits such database commands before the others.
  virtual bool CanRevertCommit() const { return false; }
  // Undoes a committed command, because a later database commit of the same
  // operation failed. False when it could not.
  virtual bool RevertCommit() { return false; }

 protected:
  // Does the action and saves what DoRollback needs.
  virtual bool DoPerform() = 0;
  // Undoes a performed action.
  virtual bool DoRollback() = 0;
  // Makes it final: drops backups, commits transactions.
  virtual bool DoCommit() = 0;

  LogAppender& log_;

 private:
  bool performed_ = false;
};
