/*
 * Builds a launchd job dictionary from the script's values and writes it as XML to the job file,
 * after the base class's `previous_` has taken what stood there. Rollback relies on that same
 * object to choose between restoring the earlier file and deleting the new one. Launchd itself is
 * not told about either step.
 */
#include "actions/QIMServiceInstallCommand.h"

#include "actions/QIMCommandLines.h"
#include "foundation/FileSystemUtils.h"
#include "platform/PropertyList.h"

using platform::PlistArray;
using platform::PlistDict;

QIMServiceInstallCommand::QIMServiceInstallCommand(
    LogAppender& log, std::string const& program, FileSystemPath const& jobFile,
    std::string const& label, std::string const& description,
    std::vector<std::string> const& arguments, std::string const& startType,
    std::string const& reserved, std::string const& runAsRoot)
    : QIMSavedFileCommand(log),
      program_(program),
      jobFile_(jobFile),
      label_(label),
      description_(description),
      arguments_(arguments),
      startType_(startType),
      reserved_(reserved),
      runAsRoot_(runAsRoot) {}

bool QIMServiceInstallCommand::DoPerform() {
  std::string const& path = jobFile_.AsUTF8String();
  log_.AppendToLog(LogAppender::kLogDebug,
                   QIMCommandLines::Line("Installing service plist at \"%1%\"", path));
  // Exactly "1" selects root and wheel; any other text, such as "true" or an empty one, makes the
  // daemon run as nobody.
  bool asRoot = runAsRoot_ == "1";
  // The program goes first because launchd, given no separate program key, runs the first element.
  // With arguments "-a" and "b" the list is program, "-a", "b".
  PlistArray programArguments{program_};
  for (auto const& argument : arguments_) programArguments.emplace_back(argument);
  // The start type affects just `RunAtLoad`: "auto" starts the job when it is loaded, and any
  // other text leaves it to be started on demand.
  PlistDict job{
      {"Label", label_},
      {"ServiceDescription", description_},
      {"OnDemand", true},
      {"RunAtLoad", startType_ == "auto"},
      {"UserName", asRoot ? "root" : "nobody"},
      {"GroupName", asRoot ? "wheel" : "nobody"},
      {"ProgramArguments", std::move(programArguments)},
  };
  // What stands there now comes back on rollback; a folder or an unreadable
  // file there is not replaced at all.
  std::string error;
  // The order matters: the old file must be taken before the write replaces it, and a failed take
  // skips the write.
  if (previous_.Take(path) && platform::PropertyList::WriteXmlFile(path, job, error)) return true;
  log_.AppendToLog(LogAppender::kLogError,
                   QIMCommandLines::Line("Unable to install service plist at \"%1%\"", path));
  return false;
}

bool QIMServiceInstallCommand::DoRollback() {
  std::string const& path = jobFile_.AsUTF8String();
  // An earlier file is put back rather than deleted, and a failed restore fails the rollback.
  if (previous_.Existed()) {
    log_.AppendToLog(LogAppender::kLogDebug,
                     QIMCommandLines::Line("Restoring service plist at \"%1%\"", path));
    if (previous_.Restore()) {
      log_.AppendToLog(LogAppender::kLogDebug, "Restored");
      return true;
    }
    log_.AppendToLog(LogAppender::kLogError,
                     QIMCommandLines::Line("Unable to restore service plist at \"%1%\"", path));
    return false;
  }
  log_.AppendToLog(LogAppender::kLogDebug,
                   QIMCommandLines::Line("Deleting service plist at \"%1%\"", path));
  // With no earlier file recorded, undoing the install means removing the job file; a failed
  // delete fails the rollback.
  if (FileSystemUtils::DeleteFile(jobFile_)) {
    log_.AppendToLog(LogAppender::kLogDebug, "Deleted");
    return true;
  }
  log_.AppendToLog(LogAppender::kLogError,
                   QIMCommandLines::Line("Unable to delete service plist at \"%1%\"", path));
  return false;
}
