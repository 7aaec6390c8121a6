#pragma once
// The Finder alias commands of the payload scripts: create an alias file, and
// point an existing one at another item. An alias file keeps its record in its
// resource fork, so a retarget keeps a whole copy of the file (every fork) to
// put back on rollback.
//
// Threads: built and run on the thread of the payload operation; creating an
// alias refreshes the Finder, which the main thread serves.

#include <memory>
#include <optional>
#include <string>

#include "actions/QIMCommand.h"
#include "foundation/FileSystemPath.h"

class QIMCreateMacAliasCommand : public QIMCommand {
 public:
  // `iconSource` null for none; the command keeps its own copy.
  QIMCreateMacAliasCommand(LogAppender& log, FileSystemPath const& alias,
                           FileSystemPath const& target, FileSystemPath const* iconSource);
  std::string GetName() const override { return "QIMCreateMacAliasCommand"; }

 protected:
  bool DoPerform() override;
  bool DoRollback() override;
  bool DoCommit() override { return true; }

 private:
  FileSystemPath alias_;
  FileSystemPath target_;
  std::shared_ptr<FileSystemPath> iconSource_;
};

class QIMRetargetMacAliasCommand : public QIMCommand {
 public:
  QIMRetargetMacAliasCommand(LogAppender& log, FileSystemPath const& alias,
                             FileSystemPath const& newTarget);
  std::string GetName() const override { return "QIMRetargetMacAliasCommand"; }

 protected:
  // Copies the alias file to "/tmp", then retargets it. When the retarget
  // fails the alias file is put back from that copy, which then goes.
  bool DoPerform() override;
  // Replaces the alias file by the copy and deletes the copy.
  bool DoRollback() override;
  // Deletes the copy.
  bool DoCommit() override;

 private:
  // Puts the backup in place of the alias file without a moment where
  // neither is there.
  bool RestoreInPlace();

  FileSystemPath alias_;
  FileSystemPath newTarget_;
  std::optional<FileSystemPath> backup_;  // empty until performed
};
