/*
 * Decides from the engine's flags and a read of the installed-products database whether the
 * session installed nothing, and if so passes its key to the undoer set beforehand. The database
 * is closed before the undoer runs.
 */
#include "frontends/WizardQuitCleanup.h"

#include <memory>

#include "actions/QIMController.h"
#include "database/VUSKSessionPtr.h"
#include "database/VuskInterface.h"
#include "engine/InstallerEngine.h"
#include "foundation/LogAppender.h"
#include "payload/NOLTConstants.h"
#include "payload/PayloadSessionManager.h"

namespace WizardQuitCleanup {
namespace {

// Progress of the clean-up is nobody's business, and it is never stopped.
class NoopController : public QIMController {
 public:
  // True lets the operation go on.
  bool HandleControlMessages() override { return true; }
  void InstallStarted() override {}
  void InstallFractionComplete(double) override {}
  void InstallComplete(bool) override {}
};

// The function-local static is constructed on first use, so the undoer can be set at any point of
// the program's start.
SessionUndoer& Undoer() {
  static SessionUndoer undoer;
  return undoer;
}

}  // namespace

void SetSessionUndoer(SessionUndoer undoer) { Undoer() = std::move(undoer); }

bool UndoUnusedSession(InstallerEngine* engine, LogAppender* log) {
  if (!engine || engine->GetBootstrapping() || !engine->GetSessionInitialized()) return false;
  std::shared_ptr<PayloadSessionManager> session = engine->GetPayloadSessionManager();
  if (!session) return false;
  std::string key = session->GetSessionKey();

  bool unused = false;
  {
    VUSKSessionPtr database;
    if (!database.Open()) return false;
    vuskCollection collection{};
    char const** installed = nullptr;
    // The second query runs just when the collection is recorded. Its answer must be exactly "not
    // found": a database error leaves `unused` false, so a session in doubt is kept.
    unused = vuskGetCollection(database.session, key.c_str(), &collection) == kVuskStatusSuccess &&
             vuskGetCollectionPayloads(database.session, kVuskInstallStateInstalled, key.c_str(),
                                       &installed) == kVuskStatusNotFound;
    // Only read: closing commits nothing.
    database.Close();
  }
  if (!unused) return false;

  if (!Undoer()) {
    if (log)
      log->AppendToLog(LogAppender::kLogWarning,
                       "No uninstaller is available to undo the unused installer session.");
    return false;
  }
  NoopController controller;
  Undoer()(controller, log, "", {{NOLTConstants::kPropSessionID, key}});
  return true;
}

}  // namespace WizardQuitCleanup
