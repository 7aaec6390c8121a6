#pragma once
// What the wizard undoes when it quits: an installer session that the page
// started (its collection is recorded) but that installed nothing leaves no
// trace. The session's own uninstall data is run through the session undoer
// with the property "sessionID" and a controller that never stops it.
//
// Threads: main thread, at quit.

#include <functional>
#include <map>
#include <string>

class InstallerEngine;
class LogAppender;
class QIMController;

namespace WizardQuitCleanup {

// Runs the removal of the installer session's uninstall data: the
// install-action engine's uninstall entry with an empty payload identifier.
using SessionUndoer =
    std::function<int(QIMController& controller, LogAppender* log, std::string const& identifier,
                      std::map<std::string, std::string> const& properties)>;

// The undoer that app/ hands in (the install-action engine's); until one is
// set nothing is undone and a warning is logged.
void SetSessionUndoer(SessionUndoer undoer);

// Undoes the session when the engine exists, is not bootstrapping, the page
// marked the session initialised, the installed-products database opens, the
// session's collection is recorded and none of its payloads is installed.
// True when the undoer ran (its result is not looked at).
bool UndoUnusedSession(InstallerEngine* engine, LogAppender* log);

}  // namespace WizardQuitCleanup
