#pragma once
// The wizard window: a toolkit window whose web view shows the medium's
// "resources/main.html" (in the folder that holds the application bundle),
// with the page bridge over one publisher group of the data methods, the
// state-changing methods and the window requests. The controller is the
// window-request delegate of that group, owns the modal HTML alert, asks
// before the window closes, and at quit undoes an installer session that
// installed nothing.
//
// Threads: main thread only; the toolkit must be started. The engine is not
// owned and must outlive the controller.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bridge/BrelinUserInterfaceJSPublisher.h"

class InstallerEngine;
class JSMethodPublisherInterface;

class WizardController : public BrelinUIDelegate {
 public:
  // Builds the publishers (a publisher constructor's exception is not
  // caught), the window and the HTML alert. Shows nothing yet.
  explicit WizardController(InstallerEngine* engine);
  ~WizardController() override;

  // The start-up: title, preferences, the start page. False, after a
  // start-up alert, when the start page or the bridge script is missing; the
  // wizard then terminates.
  bool Start();
  // Runs the application loop until the wizard terminates.
  void Run();
  // Ends the application loop at its next idle turn, so that the answer to
  // the page's current call is delivered first.
  void Terminate();
  bool TerminateRequested() const;
  // The quit clean-up; the caller runs it once the loop has ended. A running
  // operation is cancelled (as a Yes to its cancel question) and waited for
  // first.
  void WillTerminate();

  // The publisher group of the page and the frames loaded so far, for tests.
  JSMethodPublisherInterface* Publisher() const;
  int FrameLoads() const;
  // The toolkit window, for tests.
  void* Window() const;

  bool ShowHTMLAlert(std::string const& html, std::string& result) override;
  bool ExitDialog(std::string const& exitString) override;
  bool SelectLocation(std::string const& path, std::string const& title,
                      std::string const& subtitle, std::string& result) override;
  bool SetTitle(std::string const& title) override;
  bool SetVisibility(bool show) override;
  bool SetViewSize(unsigned long width, unsigned long height) override;
  std::optional<bool> SetCloseBoxEnabled(bool enabled) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
