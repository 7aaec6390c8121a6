// The wizard's windows in this process, on the virtual display: the HTML
// alert's modal loop and the wizard page bridge with real web views, whose
// pages report what they saw.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "DialogAnswer.h"
#include "LocalWebServer.h"
#include "engine/InstallerEngine.h"
#include "foundation/FileSystemPath.h"
#include "foundation/LogFactory.h"
#include "foundation/Logger.h"
#include "foundation/UserInterfaceMessagePrompt.h"
#include "frontends/HTMLAlertController.h"
#include "frontends/UIDriverFullGUI.h"
#include "frontends/WizardBrowserLauncher.h"
#include "frontends/WizardController.h"
#include "frontends/WizardToolkit.h"
#include "payload/BrelinConstants.h"
#include "platform/MainBundle.h"
#include "support/TestSystemRoot.h"

namespace {

std::string BridgeScript() {
  return testsupport::ReadFile(std::string(VELTO_SOURCE_DIR) +
                               "/app/bundle/SharedSupport/onFrameLoad.js");
}

// A folder for the alerts' pages to be based in.
std::string const& PagesDir() {
  static testsupport::TempDir dir;
  return dir.Path();
}

class WizardWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WizardToolkit::Initialize())
        << "these tests need a display (run them through ctest)";
  }
};

// An alert page that answers through UIExitDialog as soon as it has loaded.
std::string ExitingPage(std::string const& script) {
  return "<html><body><div id='mark'></div><script>DQIM.onload = function () {" + script +
         "};</script></body></html>";
}

TEST_F(WizardWindowTest, TheAlertReturnsWhatItsPageExitsWith) {
  HTMLAlertController alert(nullptr, nullptr, BridgeScript(), PagesDir());
  struct Case {
    char const* name;
    std::string html;
    std::string result;
  } const cases[] = {
      {"an exit string", ExitingPage("UIExitDialog('ok');"), "ok"},
      {"no exit string", ExitingPage("UIExitDialog();"), ""},
      {"a nested alert is refused", ExitingPage("UIExitDialog(UIShowModalAlert('<p>x</p>'));"),
       "{\"_error\":\"9999\"}"},
      {"an alert has no close box", ExitingPage("UIExitDialog(UISetCloseBoxEnabled('1'));"),
       "{\"_error\":\"9999\"}"},
      {"nor a folder chooser", ExitingPage("UIExitDialog(UISelectInstallLocation('/'));"),
       "{\"_error\":\"9999\"}"},
      {"but a title", ExitingPage("UIExitDialog('[' + UISetWindowTitle('Question') + ']');"), "[]"},
  };
  for (auto const& c : cases) {
    std::string result = "<untouched>";
    ASSERT_TRUE(alert.ShowDHTMLAlert(c.html, result)) << c.name;
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_FALSE(alert.IsBusy()) << c.name;
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(alert.Window()))) << c.name;
  }
}

TEST_F(WizardWindowTest, EachAlertStartsFromABlankPage) {
  HTMLAlertController alert(nullptr, nullptr, BridgeScript(), PagesDir());
  std::string result;
  ASSERT_TRUE(
      alert.ShowDHTMLAlert("<html><body><div id='first'></div><script>DQIM.onload = function () {"
                           "UIExitDialog('first'); };</script></body></html>",
                           result));
  ASSERT_EQ(result, "first");
  ASSERT_TRUE(alert.ShowDHTMLAlert(
      ExitingPage("UIExitDialog(document.getElementById('first') ? 'stale' : 'fresh');"), result));
  EXPECT_EQ(result, "fresh");
}

TEST_F(WizardWindowTest, ClosingTheAlertWindowEndsItsModalLoop) {
  HTMLAlertController alert(nullptr, nullptr, BridgeScript(), PagesDir());
  bool refusedWhileBusy = false;
  struct Probe {
    HTMLAlertController* alert;
    bool* refused;
  } probe{&alert, &refusedWhileBusy};
  // Once the page is up, a second alert is refused, then the user closes the
  // window.
  g_timeout_add(
      500,
      [](gpointer data) -> gboolean {
        auto* p = static_cast<Probe*>(data);
        std::string ignored;
        *p->refused = p->alert->IsBusy() && !p->alert->ShowDHTMLAlert("<p>second</p>", ignored);
        gtk_window_close(GTK_WINDOW(p->alert->Window()));
        return G_SOURCE_REMOVE;
      },
      &probe);
  std::string result = "<untouched>";
  auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(alert.ShowDHTMLAlert("<html><body>A page that never exits</body></html>", result));
  EXPECT_EQ(result, "");
  EXPECT_TRUE(refusedWhileBusy);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  // The window is kept for the next alert.
  ASSERT_TRUE(alert.ShowDHTMLAlert(ExitingPage("UIExitDialog('again');"), result));
  EXPECT_EQ(result, "again");
}

// A bundle folder of its own whose parent holds the start page.
class WizardBundle {
 public:
  explicit WizardBundle(std::map<std::string, std::string> const& pages) {
    std::string support = dir_.Path() + "/Setup.app/Contents/SharedSupport";
    std::filesystem::create_directories(support);
    std::filesystem::create_directories(dir_.Path() + "/resources");
    testsupport::WriteFile(support + "/onFrameLoad.js", BridgeScript());
    for (auto const& [name, text] : pages)
      testsupport::WriteFile(dir_.Path() + "/resources/" + name, text);
    platform::MainBundle::SetPathForTesting(dir_.Path() + "/Setup.app");
  }
  ~WizardBundle() { platform::MainBundle::SetPathForTesting(""); }
  std::string const& Path() const { return dir_.Path(); }

 private:
  testsupport::TempDir dir_;
};

// Runs the wizard until its page exits (or the time is up); the page's
// verdict is the window title it leaves.
std::string RunWizard(WizardController& wizard) {
  struct Guard {
    WizardController* wizard;
    bool timedOut = false;
  } guard{&wizard};
  guint source = g_timeout_add_seconds(
      60,
      [](gpointer data) -> gboolean {
        auto* g = static_cast<Guard*>(data);
        g->timedOut = true;
        g->wizard->Terminate();
        return G_SOURCE_REMOVE;
      },
      &guard);
  wizard.Start();
  wizard.Run();
  bool timedOut = guard.timedOut;
  if (!timedOut) g_source_remove(source);
  return timedOut ? "timed out" : gtk_window_get_title(GTK_WINDOW(wizard.Window()));
}

std::string const kFrame =
    "<html><body><script>"
    "DQIM.onload = function () { parent.postMessage('[' + UISetWindowTitle('frame') + ']', '*'); };"
    "</script></body></html>";

// Checks, in the page, that the pasteboard's text arrives unchanged.
std::string const kMain = R"(<html><body>
<iframe src="frame.html"></iframe><iframe src="frame.html"></iframe>
<script>
function parse(text) {
  var out = "";
  for (var i = 0; i < text.length; ++i) {
    var c = text.charAt(i);
    if (c === "\\" && text.charAt(i + 1) === "'") { out += "'"; ++i; }
    else if (c === "\\") { out += c + text.charAt(i + 1); ++i; }
    else out += c;
  }
  return JSON.parse(out);
}
// Each frame reports what its call answered; files are origins of their own.
var frameReports = [];
window.addEventListener("message", function (event) { frameReports.push(event.data); });
function check() {
  var problems = [];
  if (frameReports.join(",") !== "[],[]") problems.push("frames: " + frameReports.join(","));
  var pasted = UIGetPasteboardValue();
  if (parse(pasted).value !== "pasted 'text'") problems.push("pasteboard: " + pasted);
  var path = decodeURIComponent(location.pathname).replace(/main\.html$/, "escapes.txt");
  var loaded = LoadFile(path);
  var expected = "it's a \\ \"quote\"\nnext\rline\u2028sep\u2029end";
  if (parse(loaded).data !== expected) problems.push("file: " + loaded);
  if (UIResizeWindow("640", "480") !== "") problems.push("resize");
  if (UIResizeWindow("640") !== '{"_error":"1"}') problems.push("resize count");
  if (typeof GetSessionData !== "function") problems.push("no data methods");
  if (typeof IsSetupLocked !== "function") problems.push("no state-changing methods");
  if (DQIM.UIExitDialog !== window.UIExitDialog) problems.push("methods not on DQIM");
  UISetWindowTitle(problems.length ? "FAIL " + problems.join("; ") : "PASS");
  UIExitDialog();
}
DQIM.onload = function () {
  var waited = 0;
  (function wait() {
    if (frameReports.length >= 2 || waited++ > 100) return check();
    window.setTimeout(wait, 20);
  })();
};
</script></body></html>)";

TEST_F(WizardWindowTest, EveryFrameGetsTheMethodsAndAnswersArriveUnchanged) {
  // Every character that could end the answer's script literal early.
  WizardBundle bundle({{"main.html", kMain},
                       {"frame.html", kFrame},
                       {"escapes.txt",
                        "it's a \\ \"quote\"\nnext\rline\xE2\x80\xA8sep\xE2\x80\xA9"
                        "end"}});
  InstallerEngine engine{FileSystemPath(bundle.Path())};
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "pasted 'text'", -1);
  WizardController wizard(&engine);
  EXPECT_EQ(RunWizard(wizard), "PASS");
  // The bridge script ran and announced the methods once per frame.
  EXPECT_EQ(wizard.FrameLoads(), 3);
  EXPECT_TRUE(wizard.TerminateRequested());
}

TEST_F(WizardWindowTest, ALaterPageGetsTheMethodsAgain) {
  WizardBundle bundle(
      {{"main.html",
        "<html><body><script>DQIM.onload = function () { UISetWindowTitle('first');"
        "window.location.href = 'second.html'; };</script></body></html>"},
       {"second.html",
        "<html><body><script>DQIM.onload = function () {"
        "UISetWindowTitle(typeof UIExitDialog === 'function' ? 'second' : 'no methods');"
        "UIExitDialog(); };</script></body></html>"}});
  InstallerEngine engine{FileSystemPath(bundle.Path())};
  WizardController wizard(&engine);
  EXPECT_EQ(RunWizard(wizard), "second");
  EXPECT_EQ(wizard.FrameLoads(), 2);
}

TEST_F(WizardWindowTest, ClosingTheWizardAsksAndOnlyTheQuitButtonEndsIt) {
  WizardBundle bundle(std::map<std::string, std::string>{
      {"main.html", "<html><body>A page that waits</body></html>"}});
  InstallerEngine engine{FileSystemPath(bundle.Path())};
  WizardController wizard(&engine);
  ASSERT_TRUE(wizard.Start());
  GtkWindow* window = GTK_WINDOW(wizard.Window());

  // The close request arrives from the loop, as the user's click would.
  auto closeAndAnswer = [&](DialogAnswer& answer) {
    AnswerNextDialog(answer);
    gtk_window_close(window);
    for (int turns = 0; turns < 2000 && !answer.answered; ++turns) {
      g_main_context_iteration(nullptr, FALSE);
      g_usleep(5000);
    }
    for (int turns = 0; turns < 20; ++turns) g_main_context_iteration(nullptr, FALSE);
  };
  DialogAnswer resume(1);
  closeAndAnswer(resume);
  ASSERT_TRUE(resume.answered);
  EXPECT_EQ(resume.title, "ConfirmationTitle");  // the key: this bundle has no strings
  EXPECT_EQ(resume.text, "QuitConfirmationMessage");
  EXPECT_FALSE(wizard.TerminateRequested());
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window)));

  DialogAnswer quit(0);
  closeAndAnswer(quit);
  ASSERT_TRUE(quit.answered);
  EXPECT_TRUE(wizard.TerminateRequested());
  // The loop ends at its next idle turn.
  auto started = std::chrono::steady_clock::now();
  wizard.Run();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST_F(WizardWindowTest, TheCancelQuestionIsAYesNoDialog) {
  testsupport::TempDir dir;
  InstallerEngine engine{FileSystemPath(dir.Path())};
  UIDriverFullGUI driver(engine);
  struct Case {
    char const* name;
    unsigned long statusCode;
    int button;  // -1: no dialog expected
    NOLTUIRequest::UserResponseOption answer;
  } const cases[] = {
      {"yes", 0, 0, NOLTUIRequest::kResponseYes},
      {"no", 0, 1, NOLTUIRequest::kResponseNo},
      {"another question is not asked", 3, -1, NOLTUIRequest::kResponseUnknown},
  };
  for (auto const& c : cases) {
    UserInterfaceMessagePrompt prompt(c.statusCode, 3, NOLTUIRequest::UserResponseIndicator(0));
    DialogAnswer answer(c.button);
    if (c.button >= 0) AnswerNextDialog(answer);
    EXPECT_TRUE(driver(&prompt)) << c.name;
    EXPECT_EQ(prompt.GetUserResponseOption(), c.answer) << c.name;
    EXPECT_EQ(answer.answered, c.button >= 0) << c.name;
  }
}

// Ordinary alerts and confirms of a page become toolkit dialogs that show
// the page's text verbatim, printf directives included.
TEST_F(WizardWindowTest, PageAlertsAndConfirmsShowTheirTextVerbatim) {
  WizardBundle bundle(std::map<std::string, std::string>{
      {"main.html",
       "<html><body><script>DQIM.onload = function () {"
       "alert('dqim<===>UIExitDialog');"
       "var ok = confirm('100% sure? %s%n');"
       "UISetWindowTitle(ok ? 'confirmed' : 'declined'); UIExitDialog(); };"
       "</script></body></html>"}});
  InstallerEngine engine{FileSystemPath(bundle.Path())};
  WizardController wizard(&engine);
  DialogAnswer alert(0), confirmation(0);
  // The second dialog is looked for once the first has been answered.
  struct Chain {
    DialogAnswer* first;
    DialogAnswer* second;
  } chain{&alert, &confirmation};
  AnswerNextDialog(alert);
  g_timeout_add(
      50,
      [](gpointer data) -> gboolean {
        auto* c = static_cast<Chain*>(data);
        if (!c->first->answered) return G_SOURCE_CONTINUE;
        AnswerNextDialog(*c->second);
        return G_SOURCE_REMOVE;
      },
      &chain);
  EXPECT_EQ(RunWizard(wizard), "confirmed");
  // A marker in other letter case is no call: the user sees it.
  EXPECT_EQ(alert.title, "JavaScript Alert");
  EXPECT_EQ(alert.text, "dqim<===>UIExitDialog");
  EXPECT_EQ(confirmation.text, "100% sure? %s%n");
}

TEST_F(WizardWindowTest, MissingStartFilesStopTheStartWithAnAlert) {
  struct Case {
    char const* name;
    bool page, bridge;
    std::string text;
  } const cases[] = {
      {"no start page", false, true, "Required resources are missing."},
      {"no bridge script", true, false, "Required support files are missing."},
  };
  for (auto const& c : cases) {
    std::map<std::string, std::string> pages;
    if (c.page) pages["main.html"] = "<html><body>never shown</body></html>";
    WizardBundle bundle(pages);
    if (!c.bridge)
      std::filesystem::remove(bundle.Path() + "/Setup.app/Contents/SharedSupport/onFrameLoad.js");
    InstallerEngine engine{FileSystemPath(bundle.Path())};
    WizardController wizard(&engine);
    DialogAnswer answer(0);
    AnswerNextDialog(answer);
    EXPECT_FALSE(wizard.Start()) << c.name;
    EXPECT_EQ(answer.title, "Startup error") << c.name;
    EXPECT_EQ(answer.text, c.text) << c.name;
    EXPECT_TRUE(wizard.TerminateRequested()) << c.name;
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(wizard.Window()))) << c.name;
    wizard.Run();  // ends at once
  }
}

// What a frame without the bridge sees and gets: it reports whether it has
// the methods and what forged tagged prompts (the tags that the bridge uses,
// with a guessed key or none) answered, and it tries to set the title.
std::string const kProbe =
    "var forged = [prompt('DQIM<===>UISetWindowTitle<===>FORGED', '\\u0001DQIM-call'),"
    " prompt('DQIM<===>UISetWindowTitle<===>FORGED', '\\u0001DQIM-call:0123:38'),"
    " prompt('', '\\u0001DQIM-load')];"
    "if (typeof UISetWindowTitle === 'function') UISetWindowTitle('FORGED');"
    "parent.postMessage(window.name + ':' + typeof window.DQIM + ',' + typeof window.LoadFile +"
    " ':' + forged.map(String).join(','), '*');";

// The medium's page with a frame of its own, a frame from a web server, a
// data: frame and a srcdoc frame; then it follows a link to the server and
// one to a file elsewhere, neither of which may replace it.
std::string AttackedPage(std::string const& server) {
  return R"(<html><body>
<iframe src="frame.html"></iframe>
<iframe name="remote" src=")" +
         server + R"(/frame"></iframe>
<a id="web" href=")" +
         server + R"(/top">the licence</a> <a id="file" href="file:///etc/hostname">a file</a>
<script type="text/plain" id="probe">)" +
         kProbe + R"(</script>
<script>
var reports = [];
window.addEventListener("message", function (event) { reports.push(event.data); });
var probe = "<script>" + document.getElementById("probe").textContent + "<\/script>";
var data = document.createElement("iframe");
data.name = "data";
data.src = "data:text/html," + encodeURIComponent(probe);
document.body.appendChild(data);
var inline = document.createElement("iframe");
inline.name = "srcdoc";
inline.srcdoc = probe;
document.body.appendChild(inline);
function check() {
  var problems = [];
  var expected = ["[]", "data:undefined,undefined:null,null,null",
                  "remote:undefined,undefined:null,null,null",
                  "srcdoc:undefined,undefined:null,null,null"];
  if (reports.sort().join(" ") !== expected.join(" ")) problems.push("frames: " + reports.join(" "));
  var path = decodeURIComponent(location.pathname).replace(/main\.html$/, "frame.html");
  var cut = LoadFile(path + "\u0000/../../../../etc/hostname");
  if (cut !== '{"_error":"2"}') problems.push("NUL in a path: " + cut);
  if (UISetWindowTitle("cut\u0000short") !== '{"_error":"2"}') problems.push("NUL in a title");
  UISetWindowTitle(problems.length ? "FAIL " + problems.join("; ") : "PASS");
  UIExitDialog();
}
DQIM.onload = function () {
  var waited = 0;
  (function wait() {
    if (reports.length >= 4 || waited++ > 250) {
      document.getElementById("web").click();
      window.setTimeout(function () {
        document.getElementById("file").click();
        window.setTimeout(check, 1000);
      }, 1000);
      return;
    }
    window.setTimeout(wait, 20);
  })();
};
</script></body></html>)";
}

void RecordTitle(GObject* window, GParamSpec*, gpointer titles) {
  static_cast<std::vector<std::string>*>(titles)->push_back(
      gtk_window_get_title(GTK_WINDOW(window)));
}

TEST_F(WizardWindowTest, OnlyTheMediumsOwnPagesGetTheMethods) {
  LocalWebServer server(
      {{"/frame", "<html><body><script>" + kProbe + "</script></body></html>"},
       {"/top",
        "<html><body><script>window.addEventListener('load', function () {"
        "if (typeof UISetWindowTitle === 'function') { UISetWindowTitle('FOLLOWED');"
        " UIExitDialog(); } });</script></body></html>"}},
      {});
  ASSERT_NE(server.Port(), 0);
  WizardBundle bundle({{"main.html", AttackedPage(server.Base())}, {"frame.html", kFrame}});
  InstallerEngine engine{FileSystemPath(bundle.Path())};
  std::vector<std::string> opened;
  WizardBrowserLauncher::SetOpenerForTesting([&](std::string const& uri) {
    opened.push_back(uri);
    return true;
  });
  Logger* log = LogFactory::Instance()->GetLogger(BrelinConstants::kBrelinLog);
  std::string const logPath = bundle.Path() + "/wizard.log";
  log->SetLogfilePath(logPath);
  WizardController wizard(&engine);
  std::vector<std::string> titles;
  g_signal_connect(wizard.Window(), "notify::title", G_CALLBACK(RecordTitle), &titles);
  EXPECT_EQ(RunWizard(wizard), "PASS");
  WizardBrowserLauncher::SetOpenerForTesting(nullptr);
  log->SetLogfilePath(bundle.Path() + "/after.log");  // closes the first
  std::string lines = testsupport::ReadFile(logPath);
  EXPECT_NE(lines.find("The wizard does not show \"file:///etc/hostname\""), std::string::npos)
      << lines;
  EXPECT_NE(lines.find("without the bridge's key was refused"), std::string::npos) << lines;
  // The medium's page and its own frame announced their loads; no other.
  EXPECT_EQ(wizard.FrameLoads(), 2);
  EXPECT_EQ(std::count(titles.begin(), titles.end(), "FORGED"), 0);
  EXPECT_EQ(std::count(titles.begin(), titles.end(), "FOLLOWED"), 0);
  // The web link went to the browser, the file link nowhere.
  EXPECT_EQ(opened, (std::vector<std::string>{server.Base() + "/top"}));
  // The server's frame did load (without the methods).
  std::vector<std::string> requests = server.Requests();
  EXPECT_NE(std::find(requests.begin(), requests.end(), "/frame"), requests.end());
}

// A page whose frame waits for a server that never answers.
std::string HangingPage(std::string const& server, std::string const& script) {
  return "<html><body><iframe src=\"" + server + "/hang\"></iframe><script>" + script +
         "</script></body></html>";
}

TEST_F(WizardWindowTest, AnAlertEndsWhateverItsPageLoads) {
  LocalWebServer server({}, {"/hang"});
  ASSERT_NE(server.Port(), 0);
  HTMLAlertController alert(nullptr, nullptr, BridgeScript(), PagesDir());

  // The page's own exit. The page never finishes loading, so its methods are
  // never announced: it calls through the alert text.
  auto started = std::chrono::steady_clock::now();
  std::string result = "<untouched>";
  ASSERT_TRUE(alert.ShowDHTMLAlert(HangingPage(server.Base(),
                                               "window.setTimeout(function () {"
                                               "alert('DQIM<===>UISetWindowTitle<===>Question');"
                                               "alert('DQIM<===>UIResizeWindow<===>700<===>500');"
                                               "alert('DQIM<===>UIExitDialog<===>done'); }, 300);"),
                                   result));
  EXPECT_EQ(result, "done");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  // The next alert starts with the default title and size.
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(alert.Window())), "Alert");
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(alert.Window()), &width, &height);
  EXPECT_EQ(width, HTMLAlertController::kDefaultWidth);
  EXPECT_EQ(height, HTMLAlertController::kDefaultHeight);

  // The user's close of the alert window, once its page is up.
  g_timeout_add(
      1000,
      [](gpointer window) -> gboolean {
        gtk_window_close(GTK_WINDOW(window));
        return G_SOURCE_REMOVE;
      },
      alert.Window());
  started = std::chrono::steady_clock::now();
  result = "<untouched>";
  ASSERT_TRUE(alert.ShowDHTMLAlert(HangingPage(server.Base(), ""), result));
  EXPECT_EQ(result, "");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  EXPECT_FALSE(alert.IsBusy());
}

// The wizard's close question answered Quit ends an alert that its page
// shows, whatever the alert's page loads.
TEST_F(WizardWindowTest, TheWizardsCloseEndsItsAlert) {
  LocalWebServer server({}, {"/hang"});
  ASSERT_NE(server.Port(), 0);
  std::string alertPage = HangingPage(server.Base(), "");
  std::string quoted;
  for (char c : alertPage) quoted += c == '"' ? std::string("\\\"") : std::string(1, c);
  WizardBundle bundle(std::map<std::string, std::string>{
      {"main.html",
       "<html><body><script>DQIM.onload = function () {"
       "UISetWindowTitle('before'); var r = UIShowModalAlert(\"" +
           quoted + "\"); UISetWindowTitle('after [' + r + ']'); };</script></body></html>"}});
  InstallerEngine engine{FileSystemPath(bundle.Path())};
  WizardController wizard(&engine);
  DialogAnswer quit(0);
  struct Closer {
    WizardController* wizard;
    DialogAnswer* answer;
  } closer{&wizard, &quit};
  // Once the alert is up, the user closes the wizard and answers Quit.
  g_timeout_add(
      2000,
      [](gpointer data) -> gboolean {
        auto* c = static_cast<Closer*>(data);
        AnswerNextDialog(*c->answer);
        gtk_window_close(GTK_WINDOW(c->wizard->Window()));
        return G_SOURCE_REMOVE;
      },
      &closer);
  auto started = std::chrono::steady_clock::now();
  std::string title = RunWizard(wizard);
  EXPECT_TRUE(quit.answered);
  EXPECT_EQ(quit.text, "QuitConfirmationMessage");
  EXPECT_NE(title, "timed out");
  EXPECT_TRUE(wizard.TerminateRequested());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

}  // namespace
