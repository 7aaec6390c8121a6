#pragma once
// The window requests of a page: the script methods through which the page
// that a window shows asks that window to resize, show or hide itself, change
// its title or close box, let the user choose a folder, show a modal HTML
// alert, close (an alert) or end the wizard, eject a medium, read the
// pasteboard and show the session's manifest errors in the user's browser.
//
// The publisher only checks arguments and builds results. The window work is
// done by its delegate, the window that owns the publisher (the wizard, or an
// HTML alert); the desktop work (pasteboard, ejecting, opening a file in the
// user's browser) by its workspace. Both are plain pointers that the owner
// sets right after building the publisher and that must outlive it.
//
// Threads: main thread only (a delegate may run a modal loop inside a call).

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/JSMethodPublisher.h"

class InstallerEngine;
class Logger;

// What a window that shows pages does for them. Every request answers true
// for success.
class BrelinUIDelegate {
 public:
  virtual ~BrelinUIDelegate() = default;
  // Shows `html` in a modal HTML alert; when it closes, `result` is the text
  // its page passed when it closed itself.
  virtual bool ShowHTMLAlert(std::string const& html, std::string& result) = 0;
  // Closes this dialog with `exitString` (an alert), or ends the application
  // (the wizard).
  virtual bool ExitDialog(std::string const& exitString) = 0;
  // Lets the user choose a folder, starting at `path`; false when cancelled.
  virtual bool SelectLocation(std::string const& path, std::string const& title,
                              std::string const& subtitle, std::string& result) = 0;
  virtual bool SetTitle(std::string const& title) = 0;
  virtual bool SetVisibility(bool show) = 0;
  // Makes the window's content `width` x `height`.
  virtual bool SetViewSize(unsigned long width, unsigned long height) = 0;
  // A window without a close box to switch (an alert) does not answer: nullopt.
  virtual std::optional<bool> SetCloseBoxEnabled(bool enabled) { return std::nullopt; }
};

// The desktop services behind the window requests that need no window.
class BrelinUIWorkspace {
 public:
  virtual ~BrelinUIWorkspace() = default;
  // The desktop's plain-text clipboard as UTF-8; false without one.
  virtual bool ReadPasteboardText(std::string& text) = 0;
  // Unmounts and ejects the medium mounted at `path`, when there is one.
  virtual void EjectRemovableMedia(std::string const& path) = 0;
  // Opens the file at `path` in the user's default application for it.
  virtual bool OpenFile(std::string const& path) = 0;
};

class BrelinUserInterfaceJSPublisher : public JSMethodPublisher<BrelinUserInterfaceJSPublisher> {
 public:
  struct PlatformData {
    BrelinUIDelegate* delegate = nullptr;
    BrelinUIWorkspace* workspace = nullptr;
  };

  // The frame page "errors.html" of the manifest-error pages.
  static std::string const kErrorFramePage;

  // Neither pointer is owned; `engine` may be null only for a window that
  // never shows the manifest errors (they then fail with 9999), `logger` may
  // be null. Registers the ten methods; delegate and workspace start empty.
  BrelinUserInterfaceJSPublisher(InstallerEngine* engine, Logger* logger);
  BrelinUserInterfaceJSPublisher(BrelinUserInterfaceJSPublisher const&) = delete;
  BrelinUserInterfaceJSPublisher& operator=(BrelinUserInterfaceJSPublisher const&) = delete;

  void SetDelegate(BrelinUIDelegate* delegate) { platform_->delegate = delegate; }
  void SetWorkspace(BrelinUIWorkspace* workspace) { platform_->workspace = workspace; }

  std::string UIResizeWindow(std::vector<std::string> const& args);
  std::string UIShowWindow(std::vector<std::string> const& args);
  std::string UISetWindowTitle(std::vector<std::string> const& args);
  std::string UISetCloseBoxEnabled(std::vector<std::string> const& args);
  std::string UIEjectRemovableMedia(std::vector<std::string> const& args);
  std::string UISelectInstallLocation(std::vector<std::string> const& args);
  std::string UIExitDialog(std::vector<std::string> const& args);
  std::string UIGetPasteboardValue(std::vector<std::string> const& args);
  std::string UIShowModalAlert(std::vector<std::string> const& args);
  std::string UIShowManifestErrors(std::vector<std::string> const& args);

  // The manifest-error pages of the engine's session, file name to contents:
  // "errors.html", "payloads.html" and one page per payload label. False, with
  // `pages` empty, when no payload has manifest errors (or there is no
  // session).
  static bool BuildManifestErrorPages(InstallerEngine* engine,
                                      std::map<std::string, std::string>& pages);
  // Writes `pages` into "NOLT Setup Errors" on the user's Desktop, replacing
  // earlier files of the same names, and opens `startPage` there through
  // `workspace`. False when a folder or file cannot be made, `startPage` is
  // not among the pages, there is no workspace or the open fails; files
  // written before the failure stay.
  static bool SavePagesAndLaunch(std::map<std::string, std::string> const& pages,
                                 std::string const& startPage, BrelinUIWorkspace* workspace);

 private:
  InstallerEngine* engine_;
  Logger* logger_;
  std::shared_ptr<PlatformData> platform_;
};
