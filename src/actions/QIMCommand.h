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
