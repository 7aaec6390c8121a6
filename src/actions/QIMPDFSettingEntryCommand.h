#pragma once
// What both PDF setting commands share: the pair they work on, the
// translation kept for the rollback, and the steps with their log lines.
//
// Threads: the thread of the payload operation.

#include <string>

#include "actions/QIMCommand.h"

class QIMPDFSettingEntryCommand : public QIMCommand {
 protected:
  QIMPDFSettingEntryCommand(LogAppender& log, std::string const& language, std::string const& name)
      : QIMCommand(log), language_(language), name_(name) {}

  bool DoCommit() override { return true; }

  void LogPreservedOldValue();
  // Writes the kept translation back.
  bool RestoreOldValue();
  // Tells the log whether the pair was removed; returns `removed`.
  bool ReportRemoval(bool removed);

  std::string language_;
  std::string name_;
  bool hadOld_ = false;
  std::string oldValue_;
};
