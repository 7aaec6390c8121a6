#pragma once
// The modal HTML alert of the wizard: a window of its own whose web view shows
// HTML text that a wizard page passed, with its own page bridge that
// publishes only the window requests. Showing an alert runs a modal loop
// until the alert's page closes it with UIExitDialog, the user closes the
// window or the owner ends it (End), whatever the page's loads do, and gives
// back the text that the page passed. Each alert starts with the default
// title and size, whatever the last one set. The alert's window is in a
// window group of its own, so that its modality leaves the wizard window's
// close box working.
//
// The window and its blank page are made at construction, so the first alert
// finds a loaded view. Threads: main thread only. The engine is not owned.

#include <memory>
#include <optional>
#include <string>

#include "bridge/BrelinUserInterfaceJSPublisher.h"

class InstallerEngine;

class HTMLAlertController : public BrelinUIDelegate {
 public:
  // The toolkit must be started. `parent` (a toolkit window, may be null) is
  // the window the alert stays in front of. `bridgeScript` is the text of
  // the bridge script; `pagesFolder` the folder the alert's page is based in
  // (the medium's pages).
  HTMLAlertController(InstallerEngine* engine, void* parent, std::string const& bridgeScript,
                      std::string const& pagesFolder);
  ~HTMLAlertController() override;

  // Shows `html` modally until its page exits; `result` is the exit string,
  // empty when none was ever kept. False at once, changing nothing, while an
  // alert is shown.
  bool ShowDHTMLAlert(std::string const& html, std::string& result);
  bool IsBusy() const;
  // Ends the alert that is shown, as closing its window would; nothing when
  // none is shown.
  void End();
  // The toolkit window, for tests.
  void* Window() const;
  // How many frames of the alert's view have loaded, for tests.
  int FrameLoads() const;

  bool ShowHTMLAlert(std::string const& html, std::string& result) override;  // refused
  bool ExitDialog(std::string const& exitString) override;
  bool SelectLocation(std::string const& path, std::string const& title,
                      std::string const& subtitle, std::string& result) override;  // refused
  bool SetTitle(std::string const& title) override;
  bool SetVisibility(bool show) override;
  bool SetViewSize(unsigned long width, unsigned long height) override;

  static std::string const kBlankPage;
  static constexpr char const* kDefaultTitle = "Alert";
  static constexpr int kDefaultWidth = 480, kDefaultHeight = 320;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
