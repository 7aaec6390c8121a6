#pragma once
// Creates one folder (its parent must exist) with exactly the given mode, the
// process's file-creation mask notwithstanding; rolling back removes it while it
// is empty again.

#include "actions/QIMCommand.h"
#include "foundation/FileSystemPath.h"

class QIMCreateDirectoryCommand : public QIMCommand {
 public:
  // Only copies its arguments; nothing is touched before DoPerform. The mode is
  // handed to the system unchanged (set-id and sticky bits included).
  QIMCreateDirectoryCommand(LogAppender& log, FileSystemPath const& path, unsigned short mode)
      : QIMCommand(log), path_(path), mode_(mode) {}
  std::string GetName() const override { return "QIMCreateDirectoryCommand"; }

 protected:
  bool DoPerform() override;
  bool DoRollback() override;
  bool DoCommit() override { return true; }

 private:
  FileSystemPath path_;
  unsigned short mode_;
};
