#pragma once
// The desktop toolkit (GTK 3) as the wizard's windows and the full-GUI
// driver use it: starting it once, the modal message dialogs that stand in
// for the application's alerts, the localized texts of the main bundle, and
// the desktop services behind the window requests (clipboard, ejecting a
// medium, opening a file in the user's browser). The toolkit's own types stay
// inside the wizard's source files.
//
// Threads: main thread only.

#include <memory>
#include <string>

class BrelinUIWorkspace;

namespace WizardToolkit {

// Starts the toolkit once, and from then on lets its main loop serve the
// process's main-thread task queue. False when there is no display to open
// (the toolkit then stays unstarted and may be tried again).
bool Initialize();
bool IsInitialized();

// The main bundle's localized text for `key` (the key itself when missing).
std::string Localized(std::string const& key);

// A modal message dialog over `parent` (a toolkit window, or null): `title` is
// its message, `text` its informative text, both shown verbatim. Returns 0
// for the default button, 1 for the alternate one (when given), -1 when the
// dialog was closed otherwise or could not be shown.
int RunMessageDialog(void* parent, std::string const& title, std::string const& text,
                     std::string const& defaultButton, std::string const& alternateButton = "");

// Makes the content of `window` (a toolkit window) `width` x `height` and
// centres the window on its monitor.
void ResizeAndCenter(void* window, int width, int height);

// The window requests that the wizard and its alert windows answer alike, on
// `window` (a toolkit window). Each returns false when the request is refused:
// an empty title, or a size of zero or beyond 16384 on either side.
bool SetWindowTitle(void* window, std::string const& title);
bool SetWindowVisibility(void* window, bool show);
bool SetWindowViewSize(void* window, unsigned long width, unsigned long height);

// The desktop services of this toolkit; the caller owns the result.
std::unique_ptr<BrelinUIWorkspace> MakeWorkspace();

}  // namespace WizardToolkit
