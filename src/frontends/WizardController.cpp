/*
 * Builds one GTK window around a web view, connects the page's calls to the engine through a
 * publisher group, and turns the main loop until a quit is due. The constructor creates the
 * pieces, Start sets the title and loads the start page, Run turns the loop, and WillTerminate
 * cleans up once the loop has ended. Quit requests from the close box, a termination signal, the
 * page or a failed start meet in Terminate, which sets one flag and queues an idle callback; that
 * callback sets a second flag, which ends Run. The Impl object holds both flags and is the
 * callbacks' user data, so it must outlive them.
 */
#include "frontends/WizardController.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <map>
#include <vector>

#include "bridge/BrelinDataAccess.h"
#include "bridge/BrelinMutationAccess.h"
#include "bridge/JSMethodPublisherGroup.h"
#include "engine/InstallerEngine.h"
#include "foundation/FileSystemPath.h"
#include "foundation/FileSystemUtils.h"
#include "foundation/LogFactory.h"
#include "foundation/Logger.h"
#include "frontends/HTMLAlertController.h"
#include "frontends/UIDriverFullGUI.h"
#include "frontends/WizardQuitCleanup.h"
#include "frontends/WizardToolkit.h"
#include "frontends/WizardWebView.h"
#include "payload/BrelinConstants.h"
#include "payload/PayloadSessionManager.h"
#include "platform/MainBundle.h"
#include "platform/TerminationSignals.h"

namespace {

std::string BundleFolder() { return platform::MainBundle::Path(); }

// The folder that holds the application bundle: the start page's home even
// when "--installerParent=" names another folder for everything else.
std::string BundleParent() {
  // "/opt/Setup.app" gives "/opt". "/Setup.app" has its last slash at 0, where the cut would leave
  // an empty text, so the root "/" is returned instead. A path without a slash gives an empty
  // text.
  std::string bundle = BundleFolder();
  std::string::size_type slash = bundle.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : bundle.substr(0, slash);
}

// A failed load and a standard exception both come back as false, with `text` left as it was. A
// missing file therefore does not throw out of the controller's constructor.
bool ReadText(std::string const& path, std::string& text) {
  try {
    std::vector<unsigned char> bytes;
    if (!FileSystemUtils::LoadFileContents(FileSystemPath(path), bytes)) return false;
    text.assign(bytes.begin(), bytes.end());
    return true;
  } catch (std::exception const&) {
    return false;
  }
}

// The medium's pages: the only ones that get the page bridge. One spelling
// of the path (no "." or ".." and no links), so that the addresses the view
// compares with it are spelled alike.
std::string PagesFolder() {
  // weakly_canonical accepts a path whose last parts do not exist, so a missing "resources" folder
  // still gives a path here and is reported later by Start. When resolving fails, the unresolved
  // path is used.
  std::error_code error;
  std::filesystem::path folder =
      std::filesystem::weakly_canonical(std::filesystem::path(BundleParent()) / "resources", error);
  if (error) folder = std::filesystem::path(BundleParent()) / "resources";
  return folder.string();
}

// The test follows links, so a link to a regular file passes, while a folder of that name does
// not.
bool IsRegularFile(std::string const& path) {
  return g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR);
}

}  // namespace

// The view receives raw pointers to the publisher and the workspace, so those two are declared
// before it and are destroyed after it.
struct WizardController::Impl {
  WizardController* owner = nullptr;
  InstallerEngine* engine = nullptr;
  std::shared_ptr<JSMethodPublisherInterface> publisher;
  std::unique_ptr<BrelinUIWorkspace> workspace;
  GtkWindow* window = nullptr;
  std::unique_ptr<WizardWebView> view;
  std::unique_ptr<HTMLAlertController> alert;
  std::string bridgeScript;
  std::string pagesFolder;
  bool haveBridgeScript = false;
  bool terminateRequested = false;
  bool quitReady = false;  // the idle turn after the request has come
  // Zero means that no watch is installed, since GLib source ids are greater than zero.
  guint signalWatch = 0;   // the loop's watch on the termination signals

  Logger* Log() const { return LogFactory::Instance()->GetLogger(BrelinConstants::kBrelinLog); }

  // The dialog blocks until it is answered, and the quit is queued after that. A Run that follows
  // still turns the loop until the idle callback has come, then returns.
  void StartupError(std::string const& text) {
    WizardToolkit::RunMessageDialog(window, "Startup error", text, "Quit");
    owner->Terminate();
  }

  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    // The dialog answers 0 for its first button, 1 for the second and -1 when it is dismissed.
    // Just 0 quits, so closing the question with Escape resumes the wizard.
    int answer =
        WizardToolkit::RunMessageDialog(impl->window, WizardToolkit::Localized("ConfirmationTitle"),
                                        WizardToolkit::Localized("QuitConfirmationMessage"),
                                        WizardToolkit::Localized("UnsupportedOSAlertButtonLabel"),
                                        WizardToolkit::Localized("ConfirmationResume"));
    if (answer == 0) impl->owner->Terminate();
    return TRUE;  // the window stays until the loop ends
  }

  // A termination signal ends the wizard as its Quit would.
  static gboolean OnTerminationSignal(gint, GIOCondition, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    // Returning G_SOURCE_REMOVE already drops the source. Without this reset, Run would try to
    // remove an id that no longer exists.
    impl->signalWatch = 0;
    impl->owner->Terminate();
    return G_SOURCE_REMOVE;
  }

  static gboolean QuitLoop(gpointer data) {
    static_cast<Impl*>(data)->quitReady = true;
    return G_SOURCE_REMOVE;
  }
};

WizardController::WizardController(InstallerEngine* engine) : impl_(std::make_unique<Impl>()) {
  impl_->owner = this;
  impl_->engine = engine;
  Logger* logger = impl_->Log();

  // The workspace comes first because the window-request publisher and the view are both given its
  // raw pointer.
  impl_->workspace = WizardToolkit::MakeWorkspace();
  auto dataAccess = std::make_shared<BrelinDataAccess>(engine, logger);
  auto mutationAccess = std::make_shared<BrelinMutationAccess>(engine, logger);
  auto windowRequests = std::make_shared<BrelinUserInterfaceJSPublisher>(engine, logger);
  windowRequests->SetDelegate(this);
  windowRequests->SetWorkspace(impl_->workspace.get());
  std::vector<std::shared_ptr<JSMethodPublisherInterface>> publishers{dataAccess, mutationAccess,
                                                                      windowRequests};
  impl_->publisher = std::make_shared<JSMethodPublisherGroup>(publishers);

  // A failure is just recorded here: the window is still built, with an empty script, and Start
  // turns the flag into an alert.
  impl_->haveBridgeScript =
      ReadText(BundleFolder() + "/Contents/SharedSupport/onFrameLoad.js", impl_->bridgeScript);

  impl_->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  // GTK itself owns a new toplevel window, so this takes a reference of the controller's own. It
  // keeps the pointer valid through gtk_widget_destroy, until the destructor gives it back.
  g_object_ref_sink(impl_->window);
  gtk_window_set_title(impl_->window, "Setup");
  gtk_window_set_default_size(impl_->window, 800, 600);
  g_signal_connect(impl_->window, "delete-event", G_CALLBACK(Impl::OnDelete), impl_.get());
  impl_->pagesFolder = PagesFolder();
  impl_->view =
      std::make_unique<WizardWebView>(impl_->bridgeScript, impl_->publisher.get(),
                                      impl_->workspace.get(), impl_->window, impl_->pagesFolder);
  gtk_container_add(GTK_CONTAINER(impl_->window), impl_->view->Widget());

  impl_->alert = std::make_unique<HTMLAlertController>(engine, impl_->window, impl_->bridgeScript,
                                                       impl_->pagesFolder);

  // The application icon follows the installer parent.
  if (engine) {
    try {
      FileSystemPath icon = engine->GetInstallerParentPath();
      icon.AppendUTF8Segment("Setup.app")
          .AppendUTF8Segment("Contents")
          .AppendUTF8Segment("Resources")
          .AppendUTF8Segment("Setup.icns");
      // A missing or unreadable icon gives null and leaves the default icon alone. GTK takes its
      // own reference to the image, so the one from loading is released at once.
      GdkPixbuf* image = gdk_pixbuf_new_from_file(icon.AsUTF8String().c_str(), nullptr);
      if (image) {
        gtk_window_set_default_icon(image);
        g_object_unref(image);
      }
    } catch (std::exception const&) {
      if (logger)
        logger->AppendToLog(LogAppender::kLogWarning,
                            "An exception prevented loading and overriding the application icon.");
    }
  }
}

// The order matters: the handler is disconnected first so that the teardown cannot call back into
// the Impl, then the alert and the view go while their window still exists, and the window's
// reference is given back last.
WizardController::~WizardController() {
  g_signal_handlers_disconnect_by_data(impl_->window, impl_.get());
  impl_->alert.reset();
  impl_->view.reset();
  gtk_widget_destroy(GTK_WIDGET(impl_->window));
  g_object_unref(impl_->window);
}

bool WizardController::Start() {
  // Set before the checks below, and not taken back when one of them fails.
  UIDriverFullGUI::UIDriverFullGUIData::sGUIInitialized = true;

  if (InstallerEngine* engine = impl_->engine) {
    std::shared_ptr<PayloadSessionManager> session = engine->GetPayloadSessionManager();
    // An empty code covers both a missing session and a session without a driver, so the session
    // is not used below when it is null.
    std::string driver = session ? session->GetDriverPayloadVeltoCode() : "";
    std::shared_ptr<PayloadAccessor> accessor =
        driver.empty() ? nullptr : session->GetPayloadAccessorForVeltoCode(driver);
    std::map<std::string, std::string> properties;
    if (accessor && accessor->proxyStore &&
        accessor->proxyStore->InstallerProperties().Get(properties)) {
      auto name = properties.find("ProductName");
      if (name != properties.end()) {
        // The localized title is a format whose one argument is the product.
        std::string title = WizardToolkit::Localized("Main Window Title");
        // With the title "%@ Setup" and the product "Example", the window reads "Example Setup".
        // The first "%@" is replaced; a title without one is shown unchanged.
        std::string::size_type at = title.find("%@");
        if (at != std::string::npos) title.replace(at, 2, name->second);
        gtk_window_set_title(impl_->window, title.c_str());
      }
    }
  }
  gtk_window_set_position(impl_->window, GTK_WIN_POS_CENTER);

  // Both checks come before the window is shown, so a failed start shows the alert without an
  // empty wizard window behind it.
  std::string startPage = impl_->pagesFolder + "/main.html";
  if (!IsRegularFile(startPage)) {
    impl_->StartupError("Required resources are missing.");
    return false;
  }
  if (!impl_->haveBridgeScript) {
    impl_->StartupError("Required support files are missing.");
    return false;
  }
  gtk_widget_show_all(GTK_WIDGET(impl_->window));
  // The address is built from the view's own PagesAddress and not from the file path, which may
  // hold characters that an address must encode.
  impl_->view->LoadURI(impl_->view->PagesAddress() + "main.html");
  return true;
}

void WizardController::Run() {
  // A negative descriptor means that there is nothing to watch, and the loop runs without the
  // signal source. The flag is tested before each blocking turn, so if the idle callback already
  // ran inside a nested dialog loop, this loop ends without waiting for another event.
  int signals = platform::TerminationSignals::ReadDescriptor();
  if (signals >= 0)
    impl_->signalWatch = g_unix_fd_add(signals, G_IO_IN, Impl::OnTerminationSignal, impl_.get());
  while (!impl_->quitReady) gtk_main_iteration_do(TRUE);
  if (impl_->signalWatch != 0) g_source_remove(impl_->signalWatch);
  impl_->signalWatch = 0;
}

void WizardController::Terminate() {
  // Repeated requests stop here, so the alert is ended and the idle callback queued once. The flag
  // is set before the alert ends, which makes ShowHTMLAlert refuse a new one from then on.
  if (impl_->terminateRequested) return;
  impl_->terminateRequested = true;
  impl_->alert->End();  // an alert that is shown must not hold the quit
  g_idle_add(Impl::QuitLoop, impl_.get());
  g_main_context_wakeup(nullptr);
}

bool WizardController::TerminateRequested() const { return impl_->terminateRequested; }

void WizardController::WillTerminate() {
  // The clean-up must not undo a session under a running install: that
  // install is cancelled and has ended first.
  if (impl_->engine) impl_->engine->FinishRunningOperation();
  WizardQuitCleanup::UndoUnusedSession(impl_->engine, impl_->Log());
}

JSMethodPublisherInterface* WizardController::Publisher() const { return impl_->publisher.get(); }
int WizardController::FrameLoads() const { return impl_->view->FrameLoads(); }
void* WizardController::Window() const { return impl_->window; }

// Refused once a quit is under way, since a new alert would hold up the loop's end. Otherwise the
// view is made insensitive around the call and restored whatever the alert answers.
bool WizardController::ShowHTMLAlert(std::string const& html, std::string& result) {
  if (impl_->terminateRequested) return false;
  // The alert's modality does not reach the wizard window (so that its close
  // box works): its page takes no input meanwhile.
  gtk_widget_set_sensitive(impl_->view->Widget(), FALSE);
  bool shown = impl_->alert->ShowDHTMLAlert(html, result);
  gtk_widget_set_sensitive(impl_->view->Widget(), TRUE);
  return shown;
}

// Terminate queues the quit and returns, so the page's call still gets its true answer before the
// loop ends.
bool WizardController::ExitDialog(std::string const&) {
  Terminate();
  return true;
}

bool WizardController::SelectLocation(std::string const& path, std::string const& title,
                                      std::string const& subtitle, std::string& result) {
  GtkWidget* chooser = gtk_file_chooser_dialog_new(
      title.c_str(), impl_->window, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
      GTK_RESPONSE_CANCEL,
      WizardToolkit::Localized("QRN_SelectInstallLocation Button Label").c_str(),
      GTK_RESPONSE_ACCEPT, nullptr);
  gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(chooser), TRUE);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), FALSE);
  GtkWidget* message = gtk_label_new(subtitle.c_str());
  gtk_file_chooser_set_extra_widget(GTK_FILE_CHOOSER(chooser), message);
  // A path that is not an existing folder is skipped, and the chooser opens where GTK puts it.
  if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR))
    gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), path.c_str());
  bool chosen = false;
  if (gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    // GTK gives null when the selection has no local path. That counts as not chosen, and `result`
    // keeps its old value, as it does after Cancel.
    gchar* folder = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
    if (folder) {
      result = folder;
      chosen = true;
      g_free(folder);
    }
  }
  gtk_widget_destroy(chooser);
  return chosen;
}

bool WizardController::SetTitle(std::string const& title) {
  return WizardToolkit::SetWindowTitle(impl_->window, title);
}

bool WizardController::SetVisibility(bool show) {
  return WizardToolkit::SetWindowVisibility(impl_->window, show);
}

bool WizardController::SetViewSize(unsigned long width, unsigned long height) {
  return WizardToolkit::SetWindowViewSize(impl_->window, width, height);
}

// GTK passes this to the window manager as a hint, so true means that the request was made, not
// that the close box has changed.
std::optional<bool> WizardController::SetCloseBoxEnabled(bool enabled) {
  gtk_window_set_deletable(impl_->window, enabled);
  return true;
}
