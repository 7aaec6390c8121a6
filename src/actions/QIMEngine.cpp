/*
 * Runs the commands of a payload operation and ends them together. ProcessCommand pushes each
 * command that succeeds onto a stack; CommitOperation or RollbackPerformedCommands later empties
 * that stack. A command's position in it, counted from 1, is also its number in the log, which the
 * log filter puts before each line while CommandNumberScope has it set. Properties are kept in
 * three maps, and only the script's own map is written by SetProperty.
 */
#include "actions/QIMEngine.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <vector>

namespace {

// Shared by all engines of the process, while the count it is compared with belongs to each
// engine.
std::atomic<unsigned long> gFailCommandOrdinal{0};

// Clears the command number however the processing of a command ends, so that a
// command that throws does not leave its number on later lines.
class CommandNumberScope {
 public:
  CommandNumberScope(QIMEngine::EngineLogFilter& filter, unsigned long number) : filter_(filter) {
    filter_.SetCommandNumber(number);
  }
  ~CommandNumberScope() { filter_.SetCommandNumber(0); }
  void Set(unsigned long number) { filter_.SetCommandNumber(number); }

 private:
  QIMEngine::EngineLogFilter& filter_;
};

// Lets go of the commands newest first, each under its number, so that what
// a command's destructor logs (a session it closes) carries its number.
void ReleaseNewestFirst(std::vector<std::shared_ptr<QIMCommand>>& commands,
                        CommandNumberScope& number) {
  // The index is unsigned, so the test comes before the decrement: with three commands i takes 2,
  // 1, 0, and with none the body never runs.
  for (std::size_t i = commands.size(); i-- > 0;) {
    number.Set(i + 1);
    commands[i].reset();
  }
  number.Set(0);
}

}  // namespace

void QIMEngine::EngineLogFilter::AppendToLog(LogLevel level, std::string const& text) {
  if (number_ == 0) {
    wrapped_.AppendToLog(level, text);
    return;
  }
  std::string numbered;
  // Building the numbered text may run out of memory; the line is then dropped. With number 3,
  // "Deleted" becomes "3 Deleted".
  try {
    numbered = std::to_string(number_) + " " + text;
  } catch (std::exception const&) {
    return;  // writing a log never fails its caller
  }
  wrapped_.AppendToLog(level, numbered);
}

unsigned long QIMEngine::EngineLogFilter::SetCommandNumber(unsigned long number) {
  unsigned long previous = number_;
  number_ = number;
  return previous;
}

// log_ points at the filter inside this same object, which is one reason the engine cannot be
// copied: a copy would log through the other engine's filter.
QIMEngine::QIMEngine(QIMController& controller, LogAppender& log,
                     FileSystemPath const& payloadImage,
                     std::map<std::string, std::string> const& properties)
    : controller_(controller),
      logFilter_(log),
      log_(&logFilter_),
      hasPayloadPath_(true),
      payloadPath_(payloadImage),
      clientProperties_(properties) {}

QIMEngine::QIMEngine(QIMController& controller, LogAppender& log, std::string const& identifier,
                     std::map<std::string, std::string> const& properties)
    : controller_(controller),
      logFilter_(log),
      log_(&logFilter_),
      hasPayloadPath_(false),
      identifier_(identifier),
      clientProperties_(properties) {}

QIMEngine::~QIMEngine() = default;

void QIMEngine::FailCommandForTesting(unsigned long ordinal) { gFailCommandOrdinal.store(ordinal); }

QIMEngine::ProcessCommandResult QIMEngine::ProcessCommand(std::shared_ptr<QIMCommand> command) {
  // This is the place the command will have on the stack if it succeeds. A failed command is not
  // stacked, so after two performed commands a failing third and the one tried after it both log
  // as 3.
  CommandNumberScope number(logFilter_, performedCommands_.size() + 1);
  if (!controller_.HandleControlMessages()) {
    log_->AppendToLog(LogAppender::kLogInfo,
                      "Termination request received; stopping command processing.");
    return kTerminationRequested;
  }
  unsigned long const failOrdinal = gFailCommandOrdinal.load();
  // The count moves only while the hook is on, and only for commands the controller let through.
  // With ordinal 3, two commands are performed, the third is reported failed, and a fourth would
  // be performed again.
  if (failOrdinal != 0 && ++commandsLetThrough_ == failOrdinal) {
    log_->AppendToLog(LogAppender::kLogError, "Command " + command->GetName() + " failed.");
    return kCommandFailed;
  }
  if (command->Perform()) {
    performedCommands_.push(command);
    return kCommandPerformed;
  }
  log_->AppendToLog(LogAppender::kLogError, "Command " + command->GetName() + " failed.");
  return kCommandFailed;
}

bool QIMEngine::GetProperty(std::string const& key, std::string& value) {
  // The first map that holds the key wins, so a script that sets a key the client also gave still
  // reads the client's value.
  for (auto const* map : {&determinedProperties_, &clientProperties_, &scriptProperties_}) {
    auto found = map->find(key);
    if (found != map->end()) {
      value = found->second;
      return true;
    }
  }
  return false;
}

void QIMEngine::SetProperty(std::string const& key, std::string const& value) {
  // insert leaves an existing entry alone, so the old one is erased first.
  scriptProperties_.erase(key);
  scriptProperties_.insert({key, value});
}

std::map<std::string, std::string> QIMEngine::GetAllProperties() {
  // insert keeps what is already there, so the map copied first has priority. For a key held by
  // both, this gives the client's value where GetProperty gives the determined one.
  std::map<std::string, std::string> all(clientProperties_);
  all.insert(determinedProperties_.begin(), determinedProperties_.end());
  all.insert(scriptProperties_.begin(), scriptProperties_.end());
  return all;
}

std::map<std::string, std::string> QIMEngine::GetClientProperties() { return clientProperties_; }

bool QIMEngine::AddToUninstallInstructions(std::string const&, std::string const&) { return false; }

bool QIMEngine::SaveUninstallInstructions() { return false; }

bool QIMEngine::InstallQIMPayload() {
  // An engine made for an identifier has no image to install, and its controller hears nothing.
  if (!hasPayloadPath_) return false;
  log_->AppendToLog(LogAppender::kLogInfo,
                    "Beginning installation for payload at " + payloadPath_.AsUTF8String());
  controller_.InstallStarted();
  log_->AppendToLog(LogAppender::kLogInfo,
                    "Completing installation for payload at " + payloadPath_.AsUTF8String());
  controller_.InstallComplete(true);
  return true;
}

bool QIMEngine::EndCommand(QIMCommand& command, bool commit) {
  try {
    return commit ? command.Commit() : command.Rollback();
  } catch (std::exception const&) {
    // An exception is this command's failure; the others still get theirs.
    return false;
  }
}

bool QIMEngine::CommitPerformedCommands() { return CommitOperation() == CommitOutcome::kCommitted; }

QIMEngine::CommitOutcome QIMEngine::CommitOperation() {
  log_->AppendToLog(LogAppender::kLogDebug, "Committing prior actions...");
  // Oldest first, so that a command's number is its index plus one.
  std::vector<std::shared_ptr<QIMCommand>> commands;
  for (; !performedCommands_.empty(); performedCommands_.pop())
    commands.push_back(performedCommands_.top());
  std::reverse(commands.begin(), commands.end());
  // Marks commands whose commit was attempted, including one that failed; the later loops use it
  // to give no command a second commit.
  std::vector<bool> ended(commands.size(), false);
  CommandNumberScope number(logFilter_, 0);

  // A database commit is the one that can fail and leave its action undone;
  // the file commands keep their backups until every database has committed,
  // so that a failure there can still put everything back.
  std::vector<std::size_t> committed;
  // Say command 1 deletes a file, 2 has a revertible database commit and 3 one that is not. The
  // first pass commits 2, the second tries 3. If 3 fails, 2 reverts, then 3 and 1 roll back; if it
  // succeeds, 1 commits last and drops its backup.
  for (bool revertible : {true, false}) {
    for (std::size_t i = commands.size(); i-- > 0;) {
      QIMCommand& command = *commands[i];
      std::string const database = command.CommitDatabase();
      if (database.empty() || command.CanRevertCommit() != revertible) continue;
      number.Set(i + 1);
      ended[i] = true;
      if (EndCommand(command, true)) {
        committed.push_back(i);
        continue;
      }
      log_->AppendToLog(LogAppender::kLogError, "Unable to commit the changes to " + database +
                                                    "; rolling back the operation.");
      // Commits are undone in the reverse of the order they were made. A revert that fails or
      // throws is logged, and the others still get their turn.
      for (auto j = committed.rbegin(); j != committed.rend(); ++j) {
        number.Set(*j + 1);
        bool reverted = false;
        try {
          reverted = commands[*j]->RevertCommit();
        } catch (std::exception const&) {
        }
        if (!reverted)
          log_->AppendToLog(LogAppender::kLogError,
                            "Unable to undo the committed command " + commands[*j]->GetName());
      }
      for (std::size_t k = commands.size(); k-- > 0;) {
        // The committed commands were dealt with by their revert, so they are skipped; the failed
        // one is marked as ended too but must still roll back.
        if (ended[k] && k != i) continue;
        number.Set(k + 1);
        if (!EndCommand(*commands[k], false))
          log_->AppendToLog(LogAppender::kLogError,
                            "Error rolling back command " + commands[k]->GetName());
      }
      ReleaseNewestFirst(commands, number);
      return CommitOutcome::kRolledBack;
    }
  }

  // The operation stands from here on: what fails now only leaves behind the
  // backup that a rollback would have used.
  std::size_t leftovers = 0;
  for (std::size_t i = commands.size(); i-- > 0;) {
    // Only commands without a database are left here, since each database command was committed in
    // one of the two passes.
    if (ended[i]) continue;
    number.Set(i + 1);
    if (EndCommand(*commands[i], true)) continue;
    log_->AppendToLog(LogAppender::kLogError, "Error committing command " + commands[i]->GetName());
    ++leftovers;
  }
  ReleaseNewestFirst(commands, number);
  if (leftovers == 0) return CommitOutcome::kCommitted;
  number.Set(0);
  log_->AppendToLog(LogAppender::kLogError,
                    "The operation completed, but " + std::to_string(leftovers) +
                        " of its commands could not discard what they kept for a rollback; "
                        "those backups are left in place.");
  return CommitOutcome::kCommittedWithLeftovers;
}

bool QIMEngine::RollbackPerformedCommands() {
  log_->AppendToLog(LogAppender::kLogDebug, "Rolling back prior actions...");
  bool allSucceeded = true;
  CommandNumberScope number(logFilter_, 0);
  // The top of a stack of n commands has number n, so the count goes down with the stack and the
  // lines match those written when the command was performed.
  for (unsigned long n = performedCommands_.size(); !performedCommands_.empty(); --n) {
    std::shared_ptr<QIMCommand> command = performedCommands_.top();
    number.Set(n);
    if (!EndCommand(*command, false)) {
      log_->AppendToLog(LogAppender::kLogError, "Error rolling back command " + command->GetName());
      allSucceeded = false;
    }
    // The local pointer keeps the command alive past the pop until the end of this round, so what
    // its destructor logs still carries its number.
    performedCommands_.pop();
  }
  return allSucceeded;
}
