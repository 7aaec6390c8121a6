#include "frontends/WizardWebView.h"

#include <cstring>

#include "bridge/BrelinUserInterfaceJSPublisher.h"
#include "frontends/WizardPageBridge.h"
#include "frontends/WizardToolkit.h"

WizardWebView::WizardWebView(std::string const& bridgeScript, JSMethodPublisherInterface* publisher,
                             BrelinUIWorkspace* workspace, GtkWindow* window)
    : window_(window), publisher_(publisher), workspace_(workspace) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script =
      webkit_user_script_new(bridgeScript.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  // The pages keep no website data (caches, storage, cookies) on disk.
  context_ = webkit_web_context_new_ephemeral();
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content,
                                       "web-context", context_, nullptr));
  g_object_unref(content);
  g_object_ref_sink(view_);

  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_tabs_to_links(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Software drawing, so that a virtual display shows what the page paints.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  g_signal_connect(view_, "script-dialog", G_CALLBACK(OnScriptDialog), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(OnContextMenu), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(OnLoadFailed), this);
  gtk_drag_dest_unset(GTK_WIDGET(view_));
}

WizardWebView::~WizardWebView() {
  g_signal_handlers_disconnect_by_data(view_, this);
  gtk_widget_destroy(GTK_WIDGET(view_));
  g_object_unref(view_);
  g_object_unref(context_);
}

void WizardWebView::LoadURI(std::string const& uri) {
  loaded_ = false;
  webkit_web_view_load_uri(view_, uri.c_str());
}

void WizardWebView::LoadHTML(std::string const& html) {
  loaded_ = false;
  webkit_web_view_load_html(view_, html.c_str(), "http://localhost/");
}

gboolean WizardWebView::OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  auto* self = static_cast<WizardWebView*>(data);
  std::string message = webkit_script_dialog_get_message(dialog);
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_PROMPT: {
      char const* tag = webkit_script_dialog_prompt_get_default_text(dialog);
      tag = tag ? tag : "";
      if (std::strcmp(tag, kCallTag) == 0) {
        std::string answer = WizardPageBridge::IsCallText(message)
                                 ? WizardPageBridge::AnswerCall(self->publisher_, message)
                                 : WizardPageBridge::kNullAnswer;
        webkit_script_dialog_prompt_set_text(dialog, answer.c_str());
        return TRUE;
      }
      if (std::strcmp(tag, kLoadTag) == 0) {
        std::string announcement = WizardPageBridge::AnnouncementScript(self->publisher_);
        webkit_script_dialog_prompt_set_text(dialog, announcement.c_str());
        ++self->frameLoads_;
        if (self->frameLoaded_) self->frameLoaded_();
        return TRUE;
      }
      return FALSE;  // the page's own prompt
    }
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      WizardToolkit::RunMessageDialog(self->window_, "JavaScript Alert", message, "OK");
      return TRUE;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM: {
      int answer = WizardToolkit::RunMessageDialog(
          self->window_, WizardToolkit::Localized("ConfirmationTitle"), message, "OK",
          WizardToolkit::Localized("CancelButtonLabel"));
      webkit_script_dialog_confirm_set_confirmed(dialog, answer == 0);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

gboolean WizardWebView::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return FALSE;
  auto* self = static_cast<WizardWebView*>(data);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
  char const* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (uri && *uri && self->workspace_) {
    GError* error = nullptr;
    if (!gtk_show_uri_on_window(self->window_, uri, GDK_CURRENT_TIME, &error) && error)
      g_error_free(error);
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean WizardWebView::OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                      WebKitHitTestResult*, gpointer) {
  return TRUE;  // no context menu
}

void WizardWebView::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<WizardWebView*>(data);
  if (event == WEBKIT_LOAD_STARTED) self->loaded_ = false;
  if (event == WEBKIT_LOAD_FINISHED) self->loaded_ = true;
}

gboolean WizardWebView::OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*,
                                     gpointer data) {
  // A failed load ends the waits for it as a finished one does.
  static_cast<WizardWebView*>(data)->loaded_ = true;
  return FALSE;
}
