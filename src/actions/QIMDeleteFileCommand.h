#pragma once
// Deletes one regular file by moving it into this process's private backup
// folder (QIMBackupFolder.h); rolling back moves it back unchanged (contents,
// forks, mode, owner, times), committing deletes the backup.

#include "actions/QIMCommand.h"
#include "foundation/FileSystemPath.h"

class QIMDeleteFileCommand : public QIMCommand {
 public:
  // Only copies its argument; nothing is touched before DoPerform.
  QIMDeleteFileCommand(LogAppender& log, FileSystemPath const& path)
      : QIMCommand(log), path_(path), backup_(path) {}
  std::string GetName() const override { return "QIMDeleteFileCommand"; }

  // Where the file waits for the end of the operation; empty until performed.
  std::string BackupPath() const { return saved_ ? backup_.AsUTF8String() : std::string(); }

 protected:
  bool DoPerform() override;
  bool DoRollback() override;
  bool DoCommit() override;

 private:
  FileSystemPath path_;
  FileSystemPath backup_;
  bool saved_ = false;
};
