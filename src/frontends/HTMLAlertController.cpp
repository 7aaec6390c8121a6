/*
 * Shows an HTML page in a window of its own and blocks the caller until the page exits, the window
 * is closed or End() is called. ShowDHTMLAlert runs a nested main loop meanwhile, so the callbacks
 * that end the alert run inside its call. They communicate through the shared exit string and exit
 * flag, and the busy flag refuses a second alert during the first. One window and view serve all
 * alerts and are put back to a blank state after each.
 */
#include "frontends/HTMLAlertController.h"

#include <gtk/gtk.h>

#include "foundation/LogFactory.h"
#include "frontends/WizardToolkit.h"
#include "frontends/WizardWebView.h"
#include "payload/BrelinConstants.h"

std::string const HTMLAlertController::kBlankPage =
    "<HTML><HEAD><TITLE>Alert</TITLE></HEAD><BODY></BODY></HTML>";

struct HTMLAlertController::Impl {
  std::shared_ptr<BrelinUserInterfaceJSPublisher> publisher;
  std::unique_ptr<BrelinUIWorkspace> workspace;
  std::shared_ptr<std::string> exitString;  // null until the first alert closes
  bool busy = false;
  bool exitRequested = false;
  GtkWindow* window = nullptr;
  std::unique_ptr<WizardWebView> view;

  // Blocks until an event arrives, so a flag set outside event handling needs a wakeup to be
  // noticed.
  void Turn() { g_main_context_iteration(nullptr, TRUE); }
  // Waits a while for the view's load; a load that does not end by then is
  // stopped.
  void WaitUntilLoaded() {
    bool late = false;
    // The timer also guarantees an event that ends a blocked Turn(): a load finished after 2
    // seconds leaves the loop at once, a stuck one leaves it after 5.
    guint timer = g_timeout_add(
        5000,
        [](gpointer flag) -> gboolean {
          *static_cast<bool*>(flag) = true;
          return G_SOURCE_REMOVE;
        },
        &late);
    while (!view->IsLoaded() && !late) Turn();
    // The callback holds the address of a local variable, so a pending timer must go before this
    // returns. One that has fired has already removed itself.
    if (!late) g_source_remove(timer);
    if (!view->IsLoaded()) view->StopLoading();
  }
  // A page can change both through SetTitle and SetViewSize.
  void ResetWindow() {
    gtk_window_set_title(window, kDefaultTitle);
    gtk_window_resize(window, kDefaultWidth, kDefaultHeight);
  }

  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    // Closing the window ends the alert as its page's exit would, with
    // nothing to pass on.
    if (impl->busy) {
      impl->exitString = std::make_shared<std::string>();
      impl->exitRequested = true;
    }
    // Returning TRUE keeps GTK from destroying the window.
    return TRUE;  // the window is kept for the next alert
  }
};

HTMLAlertController::HTMLAlertController(InstallerEngine* engine, void* parent,
                                         std::string const& bridgeScript,
                                         std::string const& pagesFolder)
    : impl_(std::make_unique<Impl>()) {
  impl_->publisher = std::make_shared<BrelinUserInterfaceJSPublisher>(
      engine, LogFactory::Instance()->GetLogger(BrelinConstants::kBrelinLog));
  impl_->workspace = WizardToolkit::MakeWorkspace();
  impl_->publisher->SetDelegate(this);
  impl_->publisher->SetWorkspace(impl_->workspace.get());

  impl_->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  // This reference of our own keeps the pointer valid through gtk_widget_destroy until the
  // destructor releases it.
  g_object_ref_sink(impl_->window);
  gtk_window_set_title(impl_->window, kDefaultTitle);
  gtk_window_set_default_size(impl_->window, kDefaultWidth, kDefaultHeight);
  // A modal grab in GTK reaches only windows of the same group, so a group of its own keeps the
  // alert apart from the others. The window holds the group after the unref below.
  GtkWindowGroup* group = gtk_window_group_new();
  gtk_window_group_add_window(group, impl_->window);
  g_object_unref(group);
  gtk_window_set_position(impl_->window, GTK_WIN_POS_CENTER_ON_PARENT);
  if (parent) gtk_window_set_transient_for(impl_->window, GTK_WINDOW(parent));
  g_signal_connect(impl_->window, "delete-event", G_CALLBACK(Impl::OnDelete), impl_.get());

  // A view unrelated to the wizard's: the wizard's page waits in its call
  // while this view's page runs.
  impl_->view = std::make_unique<WizardWebView>(bridgeScript, impl_->publisher.get(),
                                                impl_->workspace.get(), impl_->window, pagesFolder);
  gtk_container_add(GTK_CONTAINER(impl_->window), impl_->view->Widget());
  gtk_widget_show(impl_->view->Widget());
  impl_->view->LoadHTML(kBlankPage);
}

HTMLAlertController::~HTMLAlertController() {
  // The handler's data is the Impl, so it is disconnected before anything is torn down. The view
  // goes next, while the window, publisher and workspace it was given still exist.
  g_signal_handlers_disconnect_by_data(impl_->window, impl_.get());
  impl_->view.reset();
  gtk_widget_destroy(GTK_WIDGET(impl_->window));
  g_object_unref(impl_->window);
}

bool HTMLAlertController::IsBusy() const { return impl_->busy; }

void HTMLAlertController::End() {
  if (!impl_->busy) return;
  // An exit already requested keeps its string: after ExitDialog("ok"), End() still yields "ok",
  // while End() alone yields an empty one.
  if (!impl_->exitRequested) impl_->exitString = std::make_shared<std::string>();
  impl_->exitRequested = true;
  // The loop may be asleep in Turn() and would otherwise not see the flag until some other event.
  g_main_context_wakeup(nullptr);
}
void* HTMLAlertController::Window() const { return impl_->window; }
int HTMLAlertController::FrameLoads() const { return impl_->view->FrameLoads(); }

bool HTMLAlertController::ShowDHTMLAlert(std::string const& html, std::string& result) {
  // Reached when a callback inside the nested loop asks for another alert; result is left
  // untouched.
  if (impl_->busy) return false;
  impl_->busy = true;
  impl_->exitRequested = false;
  impl_->ResetWindow();

  gtk_window_set_modal(impl_->window, TRUE);
  gtk_window_present(impl_->window);

  // Lets the blank page settle first, so that its load does not overlap with the alert's.
  impl_->WaitUntilLoaded();
  impl_->view->LoadHTML(html);
  while (!impl_->exitRequested) impl_->Turn();
  // The page's loads may never end (a server that never answers): they are
  // stopped, not waited for. The next alert starts from a blank view with
  // the default title and size.
  impl_->view->StopLoading();
  impl_->view->LoadHTML(kBlankPage);
  impl_->WaitUntilLoaded();
  gtk_window_set_modal(impl_->window, FALSE);
  impl_->ResetWindow();

  // Every path that sets the exit flag also sets the string, so this is never a leftover from an
  // earlier alert.
  result = impl_->exitString ? *impl_->exitString : std::string();
  gtk_widget_hide(GTK_WIDGET(impl_->window));
  impl_->busy = false;
  return true;
}

bool HTMLAlertController::ShowHTMLAlert(std::string const&, std::string&) { return false; }

// Only records the answer; the loop in ShowDHTMLAlert sees the flag after the current turn and
// does the closing.
bool HTMLAlertController::ExitDialog(std::string const& exitString) {
  impl_->exitString = std::make_shared<std::string>(exitString);
  impl_->exitRequested = true;
  return true;
}

bool HTMLAlertController::SelectLocation(std::string const&, std::string const&, std::string const&,
                                         std::string&) {
  return false;
}

// A new title lasts for one alert, since ResetWindow runs before and after each.
bool HTMLAlertController::SetTitle(std::string const& title) {
  return WizardToolkit::SetWindowTitle(impl_->window, title);
}

bool HTMLAlertController::SetVisibility(bool show) {
  return WizardToolkit::SetWindowVisibility(impl_->window, show);
}

bool HTMLAlertController::SetViewSize(unsigned long width, unsigned long height) {
  return WizardToolkit::SetWindowViewSize(impl_->window, width, height);
}
