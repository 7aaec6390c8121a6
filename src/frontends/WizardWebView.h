#pragma once
// One web view with the installer's page bridge, shared by the wizard window
// and the HTML alert window. Internal to the wizard's source files: it uses
// the toolkit's types.
//
// The view runs as root and its methods read files and start installs, so
// only the installer's own pages get them: the bridge script
// ("onFrameLoad.js") is injected at the start of those frames alone whose
// document lies under the pages folder (the medium's "resources" folder, as
// a "file://" address; the HTML that the host loads itself is based there
// too). The view writes a key of its own into the script's text, and answers
// only prompts that carry it, so a frame without the script cannot forge a
// call. The script sends call texts through prompt() with its call tag, and
// each frame's load with its load tag; the view answers a call with the
// script text that sets DQIM.result, and a load with the method
// announcements, both evaluated by the bridge script in the calling frame.
// A call whose text a NUL cut short gets the argument error. Every other
// alert becomes a modal "JavaScript Alert", a confirm() a modal question,
// and a prompt() of the page itself stays the engine's own.
//
// The main frame shows only the pages folder: any other address is not
// loaded in the view; "http" and "https" addresses open in the user's
// browser (WizardBrowserLauncher), everything else is refused with a WARN
// line. A request for a new window follows the same rule, a page of the
// folder loading in the view itself. The page has no context menu and
// accepts no drops.
//
// Threads: main thread only. The publisher and workspace are not owned and
// must outlive the view.

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

class BrelinUIWorkspace;
class JSMethodPublisherInterface;

class WizardWebView {
 public:
  // The default texts of the bridge script's two kinds of prompt.
  // Each is followed by ":" and the view's key; a call's tag then by ":"
  // and the length of the call text in UTF-16 units.
  static constexpr char const* kCallTag =
      "\x01"
      "DQIM-call";
  static constexpr char const* kLoadTag =
      "\x01"
      "DQIM-load";

  // Every view has a web context of its own, ephemeral, so it keeps no
  // website data on disk and is unrelated to any other view: a modal loop of
  // one view can serve while another view's page waits in a call.
  // `pagesFolder` is the absolute path of the folder whose pages get the
  // bridge.
  WizardWebView(std::string const& bridgeScript, JSMethodPublisherInterface* publisher,
                BrelinUIWorkspace* workspace, GtkWindow* window, std::string const& pagesFolder);
  ~WizardWebView();
  WizardWebView(WizardWebView const&) = delete;
  WizardWebView& operator=(WizardWebView const&) = delete;

  GtkWidget* Widget() const { return GTK_WIDGET(view_); }
  WebKitWebView* View() const { return view_; }

  void LoadURI(std::string const& uri);
  // The page as data: UTF-8, "text/html", based on the pages folder.
  void LoadHTML(std::string const& html);
  // Ends the loads that run, whatever their servers do.
  void StopLoading();
  // The "file://" address of the pages folder, ending in "/".
  std::string const& PagesAddress() const { return pagesAddress_; }
  // The last load has finished (or failed); false while one runs.
  bool IsLoaded() const { return loaded_; }
  // How many frames have announced their load since the view was made.
  int FrameLoads() const { return frameLoads_; }
  // Called after every frame's announcement.
  void SetFrameLoadedHandler(std::function<void()> handler) { frameLoaded_ = std::move(handler); }

 private:
  static gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self);
  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self);
  static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                gpointer);
  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self);
  // Sends a top-level address outside the pages folder where it belongs.
  void SendAway(std::string const& uri);

  WebKitWebView* view_ = nullptr;
  WebKitWebContext* context_ = nullptr;  // the view's own
  GtkWindow* window_;
  JSMethodPublisherInterface* publisher_;
  BrelinUIWorkspace* workspace_;
  std::string key_;
  std::string pagesAddress_;
  bool loaded_ = true;
  int frameLoads_ = 0;
  std::function<void()> frameLoaded_;
};
