/*
 * Finds the uninstallers that belong to an application and runs their removal tools. DoPerform
 * takes the application's path and bundle identifier from GetEnclosingAppInfo, scans the folder
 * that holds the application for bundles naming that identifier as their target, and puts each
 * one's tool through IsTrustedTool before starting it with the application's path. A missing
 * application or identifier makes DoPerform return false; after that, a skipped uninstaller or a
 * tool's exit code is logged and the result is still true.
 */
#include "actions/QIMVeltoSelfHealUninstallCommand.h"

#include <sys/stat.h>

#include <memory>
#include <vector>

#include "actions/QIMCommandLines.h"
#include "foundation/BundleUtils.h"
#include "foundation/ExecUtils.h"
#include "foundation/FileSystemUtils.h"
#include "platform/FourCharCode.h"

namespace {

// The folder of the application that encloses `path`, and its identifier.
std::shared_ptr<FileSystemPath> GetEnclosingAppInfo(FileSystemPath const& path,
                                                    std::shared_ptr<std::string>& identifier) {
  // Cleared first so that a caller's earlier value cannot pass for the result when no application
  // is found.
  identifier.reset();
  std::shared_ptr<FileSystemPath> result;
  BundleUtils::BundleRef application =
      BundleUtils::CreateEnclosingCFBundleOfType(path, platform::FourCharCode("APPL"), true);
  if (!application) return result;
  result = std::make_shared<FileSystemPath>(application->Path());
  std::string bundleId = application->Identifier();
  // An empty identifier is reported as none: the path is still returned, and the null identifier
  // makes DoPerform stop.
  if (!bundleId.empty()) identifier = std::make_shared<std::string>(bundleId);
  return result;
}

// A tool that runs as root must be one that only root can have put there.
bool IsTrustedTool(std::string const& path) {
  struct stat info;
  // lstat looks at the entry itself, so a symbolic link fails the S_ISREG test even when its
  // target would pass. With root as owner, mode 0755 is accepted, while 0775 is refused for its
  // group write bit.
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == 0 &&
         (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

QIMVeltoSelfHealUninstallCommand::QIMVeltoSelfHealUninstallCommand(LogAppender& log,
                                                                   FileSystemPath const& path)
    : QIMCommand(log), path_(path) {}

bool QIMVeltoSelfHealUninstallCommand::DoPerform() {
  std::string const& path = path_.AsUTF8String();
  std::shared_ptr<std::string> identifier;
  std::shared_ptr<FileSystemPath> application = GetEnclosingAppInfo(path_, identifier);
  if (!application || !identifier) {
    log_.AppendToLog(
        LogAppender::kLogError,
        QIMCommandLines::Line("Unable to locate enclosing application bundle information "
                              "for path \"%1%\"",
                              path));
    return false;
  }

  std::vector<FileSystemPath> children;
  FileSystemUtils::ChildrenForDirectory(application->Parent(), children);
  std::vector<BundleUtils::BundleRef> uninstallers;
  for (auto const& child : children) {
    // The application lies in the folder being scanned, so it is left out here, whether the path
    // matches as text or by FileSystemPath's own comparison.
    if (child.AsUTF8String() == application->AsUTF8String() || child == *application) continue;
    BundleUtils::BundleRef bundle = BundleUtils::CreateBundleFromPath(child);
    platform::PlistValue const* target =
        bundle ? bundle->ValueForInfoDictionaryKey("VSHTargetBundleID") : nullptr;
    std::string const* targetId = target ? target->Get<std::string>() : nullptr;
    // A child that gives no bundle, lacks the key or holds a value that is not a string arrives
    // here with a null targetId and is passed over.
    if (!targetId) continue;
    // An empty target, or one that is only the start of the identifier,
    // would make a bundle the uninstaller of applications it knows nothing of.
    if (targetId->empty()) {
      log_.AppendToLog(
          LogAppender::kLogDebug,
          QIMCommandLines::Line("Ignoring the uninstaller at \"%1%\" with an empty target",
                                child.AsUTF8String()));
      continue;
    }
    // The whole identifier has to match: for com.example.app, a target of com.example is not
    // taken, nor is com.example.app2.
    if (*targetId == *identifier) uninstallers.push_back(bundle);
  }
  if (uninstallers.empty()) {
    log_.AppendToLog(
        LogAppender::kLogDebug,
        QIMCommandLines::Line("No uninstallers were found for the self-healing library at \"%1%\"",
                              path));
    return true;
  }

  // Each uninstaller is handled on its own: a continue below leaves out that one, and the rest
  // still get their turn.
  for (auto const& uninstaller : uninstallers) {
    log_.AppendToLog(
        LogAppender::kLogDebug,
        QIMCommandLines::Line("Inspecting the uninstaller at \"%1%\" for the self-healing "
                              "library at \"%2%\"",
                              uninstaller->Path(), path));
    std::string tool;
    if (!uninstaller->AuxiliaryExecutablePath("RemoverTool", tool)) {
      log_.AppendToLog(
          LogAppender::kLogWarning,
          QIMCommandLines::Line("No RemoverTool was found in the uninstaller at \"%1%\" "
                                "for the self-healing library at \"%2%\"",
                                uninstaller->Path(), path));
      continue;
    }
    if (!IsTrustedTool(tool)) {
      log_.AppendToLog(
          LogAppender::kLogWarning,
          QIMCommandLines::Line("The RemoverTool at \"%1%\" is not a file that only root "
                                "can change; not running it",
                                tool));
      continue;
    }
    log_.AppendToLog(LogAppender::kLogDebug,
                     QIMCommandLines::Line("Running the RemoverTool at \"%1%\"", tool));
    bool ioError = false;
    int status = ExecUtils::RunExecutable({tool, tool, application->AsUTF8String()}, nullptr, 0,
                                          nullptr, ioError, false);
    log_.AppendToLog(
        LogAppender::kLogDebug,
        QIMCommandLines::Line("RemoverTool at \"%1%\" exited with code \"%2%\"", tool, status));
  }
  return true;
}

bool QIMVeltoSelfHealUninstallCommand::DoRollback() {
  log_.AppendToLog(LogAppender::kLogDebug,
                   QIMCommandLines::Line("Rollback of self-healing uninstall is not supported for "
                                         "VeltoSelfHealing at \"%1%\"",
                                         path_.AsUTF8String()));
  return false;
}
