#pragma once
// The symbolic link commands of the payload scripts: create a link, delete
// one (its target text kept for the rollback) and copy one (the link text
// unchanged, so a relative target stays relative to the new place).
//
// Threads: built and run on the thread of the payload operation.

#include <string>

#include "actions/QIMCommand.h"
#include "foundation/FileSystemPath.h"

class QIMCreateSymlinkCommand : public QIMCommand {
 public:
  // `target` is the link's text, any text: it is not a path.
  QIMCreateSymlinkCommand(LogAppender& log, FileSystemPath const& link, std::string const& target);
  std::string GetName() const override { return "QIMCreateSymlinkCommand"; }

 protected:
  bool DoPerform() override;
  bool DoRollback() override;
  bool DoCommit() override { return true; }

 private:
  FileSystemPath link_;
  std::string target_;
};

class QIMDeleteSymlinkCommand : public QIMCommand {
 public:
  QIMDeleteSymlinkCommand(LogAppender& log, FileSystemPath const& link);
  std::string GetName() const override { return "QIMDeleteSymlinkCommand"; }

 protected:
  // Moves the link into the private backup folder (QIMBackupFolder.h) and
  // checks what it moved: anything but a symbolic link goes back and is
  // refused.
  bool DoPerform() override;
  // Moves the same link back, whether or not its target exists, never over
  // what has appeared at its place.
  bool DoRollback() override;
  // Deletes the moved link.
  bool DoCommit() override;

 private:
  FileSystemPath link_;
  FileSystemPath backup_;
  bool saved_ = false;
  std::string savedTarget_;
};

class QIMCopySymlinkCommand : public QIMCommand {
 public:
  QIMCopySymlinkCommand(LogAppender& log, FileSystemPath const& source,
                        FileSystemPath const& destination);
  std::string GetName() const override { return "QIMCopySymlinkCommand"; }

 protected:
  // Refuses a source that is no link and a destination that exists.
  bool DoPerform() override;
  bool DoRollback() override;
  bool DoCommit() override { return true; }

 private:
  FileSystemPath source_;
  FileSystemPath destination_;
};
