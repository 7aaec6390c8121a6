#pragma once
// The platform-independent core of the engine of one payload operation: its
// properties, the processing of each command (asking the controller first), the
// stack of performed commands, and their common commit or rollback.
//
// Threads: an engine, its commands and its controller calls all run on the one
// thread that runs the payload operation; nothing here is locked.

#include <deque>
#include <map>
#include <memory>
#include <stack>
#include <string>

#include "actions/QIMCommand.h"
#include "actions/QIMController.h"
#include "foundation/FileSystemPath.h"
#include "foundation/LogAppender.h"

class QIMEngine {
 public:
  enum ProcessCommandResult : int {
    kCommandPerformed = 0,      // performed and stacked
    kCommandFailed = 1,         // DoPerform failed; dropped
    kTerminationRequested = 2,  // the controller asked to stop; not performed
  };

  // Puts the number of the command being processed, committed or rolled back in
  // front of every line written meanwhile.
  class EngineLogFilter : public LogAppender {
   public:
    explicit EngineLogFilter(LogAppender& wrapped) : wrapped_(wrapped) {}
    void AppendToLog(LogLevel level, std::string const& text) override;
    using LogAppender::AppendToLog;
    // Returns the previous number; 0 means no command.
    unsigned long SetCommandNumber(unsigned long number);
    unsigned long GetCommandNumber() const { return number_; }

   private:
    LogAppender& wrapped_;
    unsigned long number_ = 0;
  };

  // For a payload image. The controller and the log must outlive the engine.
  QIMEngine(QIMController& controller, LogAppender& log, FileSystemPath const& payloadImage,
            std::map<std::string, std::string> const& properties);
  // For an installed payload's identifier.
  QIMEngine(QIMController& controller, LogAppender& log, std::string const& identifier,
            std::map<std::string, std::string> const& properties);
  // Never commits or rolls back: the sequences end every path with one of them.
  virtual ~QIMEngine();

  // One payload operation each: builds the platform's engine for this call,
  // runs its install, repair or removal sequence (QIMEngineMac.h) and returns
  // whether it succeeded. `controller` and `log` must outlive the call. An
  // empty identifier makes the removal use the property "sessionID".
  static bool InstallPayload(QIMController& controller, LogAppender& log,
                             FileSystemPath const& payloadImage,
                             std::map<std::string, std::string> const& properties);
  static bool RepairPayload(QIMController& controller, LogAppender& log,
                            FileSystemPath const& payloadImage,
                            std::map<std::string, std::string> const& properties);
  static bool UninstallPayload(QIMController& controller, LogAppender& log,
                               std::string const& identifier,
                               std::map<std::string, std::string> const& properties);

  // Test hook, never set by the installer: from now on, in every engine, the
  // `ordinal`-th command that the controller lets through (counted from 1 per
  // engine) is reported failed without being performed; 0 turns it off. Set it
  // before the operation starts.
  static void FailCommandForTesting(unsigned long ordinal);
  QIMEngine(QIMEngine const&) = delete;
  QIMEngine& operator=(QIMEngine const&) = delete;

  // Asks the controller, then performs the command. An exception from the
  // command passes through to the caller (the native function frame); the
  // command is then neither stacked nor numbered on later lines.
  virtual ProcessCommandResult ProcessCommand(std::shared_ptr<QIMCommand> command);
  // Determined, then client, then script properties; false (value unchanged)
  // when none holds the key.
  virtual bool GetProperty(std::string const& key, std::string& value);
  // Writes the script properties only.
  virtual void SetProperty(std::string const& key, std::string const& value);
  // Every key once; client over determined over script values.
  virtual std::map<std::string, std::string> GetAllProperties();
  virtual std::map<std::string, std::string> GetClientProperties();
  virtual bool AddToUninstallInstructions(std::string const& instruction,
                                          std::string const& condition);
  virtual bool SaveUninstallInstructions();
  virtual bool InstallQIMPayload();
  // Every stacked command gets exactly one Rollback, newest first, with its
  // number on its lines; a failure is logged and counted, and the walk goes
  // on. True when every one succeeded. The stack is empty afterwards.
  virtual bool RollbackPerformedCommands();

  enum class CommitOutcome {
    kCommitted,               // every command committed
    kCommittedWithLeftovers,  // the operation stands; some backups could not be dropped
    kRolledBack,              // a database commit failed: the operation was undone
  };
  // Commits the operation. The commands whose commit can fail and leave their
  // action undone (CommitDatabase) go first, those that can still revert a
  // commit before the others, each group newest first. When one of them fails,
  // the committed ones revert, every other command rolls back (the failed one
  // too, so that it drops what it holds) and the outcome is kRolledBack, with
  // an ERROR line that names the database. Otherwise the remaining commands
  // commit newest first; their failures are logged, each leaves a backup
  // behind, and the operation stands. The stack is empty afterwards.
  virtual CommitOutcome CommitOperation();
  // CommitOperation; true only for kCommitted.
  virtual bool CommitPerformedCommands();

  // The engine's log filter: every line of the engine, its script globals and
  // its commands goes through it.
  LogAppender& GetLog() { return *log_; }
  EngineLogFilter& GetLogFilter() { return logFilter_; }
  QIMController& GetController() { return controller_; }
  bool HasPayloadPath() const { return hasPayloadPath_; }
  FileSystemPath const& GetPayloadPath() const { return payloadPath_; }
  std::string const& GetIdentifier() const { return identifier_; }
  std::size_t GetPerformedCommandCount() const { return performedCommands_.size(); }

 protected:
  // One Commit or Rollback; an exception counts as its failure.
  static bool EndCommand(QIMCommand& command, bool commit);

  QIMController& controller_;
  EngineLogFilter logFilter_;
  LogAppender* log_;
  bool hasPayloadPath_;
  FileSystemPath payloadPath_;
  std::string identifier_;
  std::map<std::string, std::string> determinedProperties_;
  std::map<std::string, std::string> clientProperties_;
  std::map<std::string, std::string> scriptProperties_;
  std::stack<std::shared_ptr<QIMCommand>, std::deque<std::shared_ptr<QIMCommand>>>
      performedCommands_;
  unsigned long commandsLetThrough_ = 0;
};
