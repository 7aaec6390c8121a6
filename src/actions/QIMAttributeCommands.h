#pragma once
// The attribute commands of the payload scripts: the mode, the owner and
// group, and the Finder display attributes of an item. Each saves the former
// value before changing it and puts it back on rollback. Mode and owner are
// read and changed through one descriptor of the item, opened without
// following a link, so a link put in its place meanwhile redirects nothing.
//
// Threads: built and run on the thread of the payload operation; the owner
// command resolves its names there, with the reentrant lookups.

#include <optional>
#include <string>

#include "actions/QIMCommand.h"
#include "foundation/FileSystemPath.h"

class QIMChmodCommand : public QIMCommand {
 public:
  QIMChmodCommand(LogAppender& log, FileSystemPath const& path, unsigned short mode);
  std::string GetName() const override { return "QIMChmodCommand"; }

 protected:
  // Fails, changing nothing, for a missing path or a symbolic link.
  bool DoPerform() override;
  // The former mode, set-id and sticky bits included.
  bool DoRollback() override;
  bool DoCommit() override { return true; }

 private:
  FileSystemPath path_;
  unsigned short mode_;
  unsigned short savedMode_ = 0;
};

class QIMChownCommand : public QIMCommand {
 public:
  // Resolves the names at once and logs what they became (before the engine
  // numbers the command). Digits only are an id as they stand; any other text
  // is looked up in the user or group database. An empty or unknown name, or
  // a number beyond the id range, is kept unresolved and makes the perform
  // fail: the item is never given to root by mistake.
  QIMChownCommand(LogAppender& log, FileSystemPath const& path, std::string const& user,
                  std::string const& group);
  std::string GetName() const override { return "QIMChownCommand"; }

 protected:
  // Fails, changing nothing, for a missing path, a symbolic link or a name
  // that did not resolve. The mode is kept through the change of owner.
  bool DoPerform() override;
  bool DoRollback() override;
  bool DoCommit() override { return true; }

 private:
  FileSystemPath path_;
  std::string user_;
  std::string group_;
  std::optional<unsigned int> owner_;  // empty when the user did not resolve
  std::optional<unsigned int> groupId_;
  unsigned int savedOwner_ = 0;
  unsigned int savedGroup_ = 0;
};

class QIMSetDisplayAttributesCommand : public QIMCommand {
 public:
  // Bit 1 invisible, bit 2 custom icon; only the bits of `mask` change.
  QIMSetDisplayAttributesCommand(LogAppender& log, FileSystemPath const& path,
                                 unsigned long attributes, unsigned long mask);
  std::string GetName() const override { return "QIMSetDisplayAttributesCommand"; }

 protected:
  bool DoPerform() override;
  // Puts back the saved bits under the mask only.
  bool DoRollback() override;
  bool DoCommit() override { return true; }

 private:
  FileSystemPath path_;
  unsigned long attributes_;
  unsigned long mask_;
  unsigned long savedAttributes_ = 0;
};
