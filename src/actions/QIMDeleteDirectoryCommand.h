#pragma once
// Deletes one empty folder after saving its mode, owner, group and Finder
// information (its display attributes); rolling back recreates it empty with
// them. Folders that hold something are refused: the
// script empties them with earlier commands, which the engine rolls back after
// this one.

#include "actions/QIMCommand.h"
#include "foundation/FileSystemPath.h"
#include "platform/FileMetadata.h"

class QIMDeleteDirectoryCommand : public QIMCommand {
 public:
  // Only copies its argument; nothing is touched before DoPerform.
  QIMDeleteDirectoryCommand(LogAppender& log, FileSystemPath const& path)
      : QIMCommand(log), path_(path) {}
  std::string GetName() const override { return "QIMDeleteDirectoryCommand"; }

 protected:
  bool DoPerform() override;
  bool DoRollback() override;
  bool DoCommit() override { return true; }

 private:
  FileSystemPath path_;
  unsigned short savedMode_ = 0;
  unsigned int savedOwner_ = 0;
  unsigned int savedGroup_ = 0;
  platform::FinderInfo savedFinderInfo_{};
};
