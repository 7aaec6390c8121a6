#pragma once
// Copies one file into place (data, resource fork, Finder information, times,
// mode and, as root, owner); rolling back deletes the copy. Never replaces an
// existing destination.

#include "actions/QIMCommand.h"
#include "foundation/FileSystemPath.h"

class QIMCopyFileCommand : public QIMCommand {
 public:
  // Only copies its arguments; nothing is touched before DoPerform.
  QIMCopyFileCommand(LogAppender& log, FileSystemPath const& source,
                     FileSystemPath const& destination)
      : QIMCommand(log), source_(source), destination_(destination) {}
  std::string GetName() const override { return "QIMCopyFileCommand"; }

 protected:
  bool DoPerform() override;
  bool DoRollback() override;
  bool DoCommit() override { return true; }

 private:
  FileSystemPath source_;
  FileSystemPath destination_;
};
