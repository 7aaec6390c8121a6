/*
 * Wraps one WebKit view whose pages reach the application through JavaScript prompt dialogs. The
 * constructor makes a key, writes it into the bridge script and limits that script to the pages
 * folder; OnScriptDialog then recognises prompts by that key and hands their text to
 * WizardPageBridge with the publisher. OnDecidePolicy sorts addresses between the view, the user's
 * browser and refusal, with SendAway for those that leave the view. The load functions and load
 * signals share one flag, which IsLoaded reports to code that waits for a page. The signal
 * handlers are static and get the object back through their data pointer.
 */
#include "frontends/WizardWebView.h"

#include <cstring>

#include "bridge/BrelinUserInterfaceJSPublisher.h"
#include "foundation/LogFactory.h"
#include "foundation/Logger.h"
#include "frontends/WizardBrowserLauncher.h"
#include "frontends/WizardPageBridge.h"
#include "frontends/WizardToolkit.h"
#include "payload/BrelinConstants.h"

namespace {

Logger* Log() { return LogFactory::Instance()->GetLogger(BrelinConstants::kBrelinLog); }

// Without a logger the text is dropped, so callers need no check of their own.
void Warn(std::string const& text) {
  if (Logger* logger = Log()) logger->AppendToLog(LogAppender::kLogWarning, text);
}

// A text shorter than the prefix compares unequal, so no length check is needed first.
bool StartsWith(std::string const& text, std::string const& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

WizardWebView::WizardWebView(std::string const& bridgeScript, JSMethodPublisherInterface* publisher,
                             BrelinUIWorkspace* workspace, GtkWindow* window,
                             std::string const& pagesFolder)
    : window_(window), publisher_(publisher), workspace_(workspace) {
  // The key and the folder address come first: the script text, the allow pattern and later every
  // tag comparison are built from them.
  key_ = WizardPageBridge::NewKey();
  pagesAddress_ = WizardPageBridge::FolderAddress(pagesFolder);
  // Without a key no call is answered; the script is then not worth injecting.
  std::string keyed = key_.empty() ? "" : WizardPageBridge::WithKey(bridgeScript, key_);
  std::string pattern = pagesAddress_ + "*";
  char const* allowed[] = {pattern.c_str(), nullptr};
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script =
      webkit_user_script_new(keyed.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
  webkit_user_content_manager_add_script(content, script);
  // The manager holds its own reference to the script, so the local one can go; the same holds for
  // the manager once the view has it.
  webkit_user_script_unref(script);

  // The pages keep no website data (caches, storage, cookies) on disk.
  context_ = webkit_web_context_new_ephemeral();
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content,
                                       "web-context", context_, nullptr));
  g_object_unref(content);
  // A new widget has a floating reference, which the first container would take over. Sinking it
  // here gives this object a reference of its own, so view_ stays valid until the destructor even
  // if the widget leaves its window earlier.
  g_object_ref_sink(view_);

  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_tabs_to_links(settings, TRUE);
  // Concerns windows opened without a user's action; requests that do come through reach
  // OnDecidePolicy as new-window actions.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Software drawing, so that a virtual display shows what the page paints.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  // All handlers are registered with this object as their data, which is what lets the destructor
  // remove them in one call.
  g_signal_connect(view_, "script-dialog", G_CALLBACK(OnScriptDialog), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(OnContextMenu), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(OnLoadFailed), this);
  gtk_drag_dest_unset(GTK_WIDGET(view_));
}

WizardWebView::~WizardWebView() {
  // Must come before the widget is destroyed: signals emitted during the teardown would otherwise
  // call handlers on an object that is going away. Destroying takes the view out of its container,
  // and the unref then gives up the reference sunk in the constructor.
  g_signal_handlers_disconnect_by_data(view_, this);
  gtk_widget_destroy(GTK_WIDGET(view_));
  g_object_unref(view_);
  g_object_unref(context_);
}

void WizardWebView::LoadURI(std::string const& uri) {
  // Lowered here and not left to OnLoadChanged, because the start signal may come later; a caller
  // that asks IsLoaded straight after this call would otherwise still see the previous load's
  // result.
  loaded_ = false;
  webkit_web_view_load_uri(view_, uri.c_str());
}

void WizardWebView::LoadHTML(std::string const& html) {
  loaded_ = false;
  // The base address makes relative links in the text resolve inside the pages folder and lets the
  // document match the bridge script's allow pattern.
  webkit_web_view_load_html(view_, html.c_str(), pagesAddress_.c_str());
}

void WizardWebView::StopLoading() {
  webkit_web_view_stop_loading(view_);
  // Set directly, so a waiting caller is released without depending on a further signal from the
  // engine.
  loaded_ = true;
}

void WizardWebView::SendAway(std::string const& uri) {
  switch (WizardPageBridge::Route(uri, pagesAddress_)) {
    case WizardPageBridge::Destination::kPages:
      break;
    case WizardPageBridge::Destination::kBrowser:
      WizardBrowserLauncher::Open(uri, Log());
      break;
    case WizardPageBridge::Destination::kRefused:
      Warn("The wizard does not show \"" + uri + "\": it is not one of the medium's pages.");
      break;
  }
}

// Returning TRUE tells WebKit that the dialog is dealt with; FALSE leaves it to the engine's own
// dialog. The page's script stays blocked until the answer is there.
gboolean WizardWebView::OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  auto* self = static_cast<WizardWebView*>(data);
  std::string message = webkit_script_dialog_get_message(dialog);
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_PROMPT: {
      char const* defaultText = webkit_script_dialog_prompt_get_default_text(dialog);
      // A prompt without a default text becomes an empty tag, which matches none of the tags below
      // and so ends as the page's own prompt.
      std::string tag = defaultText ? defaultText : "";
      std::string const callTag = std::string(kCallTag) + ":" + self->key_ + ":";
      std::string const loadTag = std::string(kLoadTag) + ":" + self->key_;
      // With an empty key both tags would be fixed text that a frame without the script could
      // write as well, so the key is tested first here and for the load tag.
      if (!self->key_.empty() && StartsWith(tag, callTag)) {
        // What follows the call tag is the declared length: a tag ending in ":42" passes "42" to
        // be checked against the message. This test comes before IsCallText, so a shortened call
        // gets the argument error and is never run; text that is complete but no call gets the
        // null answer.
        std::string answer = WizardPageBridge::IsCutShort(message, tag.substr(callTag.size()))
                                 ? WizardPageBridge::ArgumentErrorAnswer()
                             : WizardPageBridge::IsCallText(message)
                                 ? WizardPageBridge::AnswerCall(self->publisher_, message)
                                 : WizardPageBridge::kNullAnswer;
        webkit_script_dialog_prompt_set_text(dialog, answer.c_str());
        return TRUE;
      }
      // The load tag must match whole, as nothing follows its key.
      if (!self->key_.empty() && tag == loadTag) {
        std::string announcement = WizardPageBridge::AnnouncementScript(self->publisher_);
        webkit_script_dialog_prompt_set_text(dialog, announcement.c_str());
        // Counted before the handler runs, so the handler already sees this frame in FrameLoads.
        ++self->frameLoads_;
        if (self->frameLoaded_) self->frameLoaded_();
        return TRUE;
      }
      // The literal is split because a hex escape takes every hex digit after it, and the "D"
      // would become part of the character.
      if (StartsWith(tag,
                     "\x01"
                     "DQIM-")) {
        // A frame without the bridge tried to call: it gets no answer.
        Warn("A page's call to the installer without the bridge's key was refused.");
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
      // Only the default button (0) confirms; the cancel button (1) and a dialog closed or not
      // shown (-1) all count as no.
      webkit_script_dialog_confirm_set_confirmed(dialog, answer == 0);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// The navigation decisions do not tell the main frame from the others (and
// the view's address changes only when a load commits), so the main frame is
// held at its response: a document from elsewhere is never shown, and its
// address goes where it belongs. Frames inside a page may show other
// addresses, without the bridge. Schemes that no frame can show are refused
// at once, before the system's handlers see them.
gboolean WizardWebView::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<WizardWebView*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    // Frames inside a page and subresources are left to the engine's default handling.
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
    char const* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    std::string address = uri ? uri : "";
    if (WizardPageBridge::Route(address, self->pagesAddress_) ==
        WizardPageBridge::Destination::kPages)
      return FALSE;
    // The decision is settled before the address is passed on, so the current page stays in the
    // view while the browser opens or the refusal is logged.
    webkit_policy_decision_ignore(decision);
    self->SendAway(address);
    return TRUE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
  char const* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  std::string address = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // Ignored in every case, so no second window arises; a page of the folder replaces the current
    // one instead.
    webkit_policy_decision_ignore(decision);
    // A new window's address follows the main frame's rule.
    if (WizardPageBridge::Route(address, self->pagesAddress_) ==
        WizardPageBridge::Destination::kPages)
      self->LoadURI(address);
    else
      self->SendAway(address);
    return TRUE;
  }
  std::string const scheme = WizardPageBridge::SchemeOf(address);
  if (scheme != "http" && scheme != "https" && scheme != "file" && scheme != "data" &&
      scheme != "about" && scheme != "blob") {
    webkit_policy_decision_ignore(decision);
    self->SendAway(address);
    return TRUE;
  }
  return FALSE;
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
  // FALSE lets WebKit go on with its default handling of the failure.
  return FALSE;
}
