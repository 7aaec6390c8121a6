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

  void Turn() { g_main_context_iteration(nullptr, TRUE); }
  void WaitUntilLoaded() {
    while (!view->IsLoaded()) Turn();
  }

  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    // Closing the window ends the alert as its page's exit would, with
    // nothing to pass on.
    if (impl->busy) {
      impl->exitString = std::make_shared<std::string>();
      impl->exitRequested = true;
    }
    return TRUE;  // the window is kept for the next alert
  }
};

HTMLAlertController::HTMLAlertController(InstallerEngine* engine, void* parent,
                                         std::string const& bridgeScript)
    : impl_(std::make_unique<Impl>()) {
  impl_->publisher = std::make_shared<BrelinUserInterfaceJSPublisher>(
      engine, LogFactory::Instance()->GetLogger(BrelinConstants::kBrelinLog));
  impl_->workspace = WizardToolkit::MakeWorkspace();
  impl_->publisher->SetDelegate(this);
  impl_->publisher->SetWorkspace(impl_->workspace.get());

  impl_->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  g_object_ref_sink(impl_->window);
  gtk_window_set_title(impl_->window, "Alert");
  gtk_window_set_default_size(impl_->window, 480, 320);
  gtk_window_set_position(impl_->window, GTK_WIN_POS_CENTER_ON_PARENT);
  if (parent) gtk_window_set_transient_for(impl_->window, GTK_WINDOW(parent));
  g_signal_connect(impl_->window, "delete-event", G_CALLBACK(Impl::OnDelete), impl_.get());

  // A view unrelated to the wizard's: the wizard's page waits in its call
  // while this view's page runs.
  impl_->view = std::make_unique<WizardWebView>(bridgeScript, impl_->publisher.get(),
                                                impl_->workspace.get(), impl_->window);
  gtk_container_add(GTK_CONTAINER(impl_->window), impl_->view->Widget());
  gtk_widget_show(impl_->view->Widget());
  impl_->view->LoadHTML(kBlankPage);
}

HTMLAlertController::~HTMLAlertController() {
  g_signal_handlers_disconnect_by_data(impl_->window, impl_.get());
  impl_->view.reset();
  gtk_widget_destroy(GTK_WIDGET(impl_->window));
  g_object_unref(impl_->window);
}

bool HTMLAlertController::IsBusy() const { return impl_->busy; }
void* HTMLAlertController::Window() const { return impl_->window; }
int HTMLAlertController::FrameLoads() const { return impl_->view->FrameLoads(); }

bool HTMLAlertController::ShowDHTMLAlert(std::string const& html, std::string& result) {
  if (impl_->busy) return false;
  impl_->busy = true;
  impl_->exitRequested = false;

  gtk_window_set_modal(impl_->window, TRUE);
  gtk_window_present(impl_->window);

  bool pageLoaded = false;
  while (!impl_->exitRequested) {
    if (!pageLoaded && impl_->view->IsLoaded()) {
      impl_->view->LoadHTML(html);
      pageLoaded = true;
    }
    impl_->Turn();
  }
  impl_->WaitUntilLoaded();
  // The next alert starts from a blank, loaded view.
  impl_->view->LoadHTML(kBlankPage);
  impl_->WaitUntilLoaded();
  gtk_window_set_modal(impl_->window, FALSE);

  result = impl_->exitString ? *impl_->exitString : std::string();
  gtk_widget_hide(GTK_WIDGET(impl_->window));
  impl_->busy = false;
  return true;
}

bool HTMLAlertController::ShowHTMLAlert(std::string const&, std::string&) { return false; }

bool HTMLAlertController::ExitDialog(std::string const& exitString) {
  impl_->exitString = std::make_shared<std::string>(exitString);
  impl_->exitRequested = true;
  return true;
}

bool HTMLAlertController::SelectLocation(std::string const&, std::string const&, std::string const&,
                                         std::string&) {
  return false;
}

bool HTMLAlertController::SetTitle(std::string const& title) {
  return WizardToolkit::SetWindowTitle(impl_->window, title);
}

bool HTMLAlertController::SetVisibility(bool show) {
  return WizardToolkit::SetWindowVisibility(impl_->window, show);
}

bool HTMLAlertController::SetViewSize(unsigned long width, unsigned long height) {
  return WizardToolkit::SetWindowViewSize(impl_->window, width, height);
}
