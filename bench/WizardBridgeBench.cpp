// Page-to-native calls through the wizard's whole page bridge (the bridge
// script's method, the call text, the host's dispatch to a publisher, the
// answer script evaluated in the page) against the bare prompt() round trip
// that the bridge rides on, in the same web view and the same run. Each round
// makes kCalls calls from one evaluated script on each side.
//
// Needs a display: xvfb-run -a build/bench/wizard_bridge_bench

#include <gtk/gtk.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "bridge/JSMethodPublisher.h"
#include "frontends/WizardToolkit.h"
#include "frontends/WizardWebView.h"

namespace {

constexpr int kCalls = 500;
constexpr char const* kRawTag = "\x01raw";

// A method with a small JSON answer, as a typical status query gives.
class StatusPublisher : public JSMethodPublisher<StatusPublisher> {
 public:
  StatusPublisher() { RegisterJSMemberMethod("GetStatus", &StatusPublisher::GetStatus); }
  std::string GetStatus(std::vector<std::string> const& args) {
    return "{\"isRunning\":\"1\",\"percentComplete\":\"" + (args.empty() ? "" : args[0]) +
           "\",\"message\":{\"code\":\"-1\",\"args\":{}}}";
  }
};

// The baseline's host: answers the page's own prompts with the same answer
// text the bridge would carry, without any dispatch.
gboolean AnswerRawPrompt(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
  if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_PROMPT) return FALSE;
  char const* tag = webkit_script_dialog_prompt_get_default_text(dialog);
  if (!tag || std::strcmp(tag, kRawTag) != 0) return FALSE;
  webkit_script_dialog_prompt_set_text(
      dialog, "{\"isRunning\":\"1\",\"percentComplete\":\"7\",\"message\":{\"code\":\"-1\"}}");
  return TRUE;
}

struct Fixture {
  StatusPublisher publisher;
  std::unique_ptr<WizardWebView> view;
  GtkWidget* window = nullptr;

  bool Start() {
    if (!WizardToolkit::Initialize()) return false;
    std::ifstream file(std::string(VELTO_SOURCE_DIR) + "/app/bundle/SharedSupport/onFrameLoad.js");
    std::stringstream script;
    script << file.rdbuf();
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    view = std::make_unique<WizardWebView>(script.str(), &publisher, nullptr, GTK_WINDOW(window),
                                           std::string(VELTO_SOURCE_DIR) + "/bench");
    g_signal_connect(view->View(), "script-dialog", G_CALLBACK(AnswerRawPrompt), nullptr);
    gtk_container_add(GTK_CONTAINER(window), view->Widget());
    gtk_widget_show_all(window);
    view->LoadHTML("<html><body>bench</body></html>");
    for (int turns = 0; turns < 100000 && view->FrameLoads() < 1; ++turns)
      g_main_context_iteration(nullptr, TRUE);
    return view->FrameLoads() >= 1;
  }

  // Evaluates `script` in the page and turns the loop until it has finished.
  bool Evaluate(std::string const& script) {
    bool done = false;
    webkit_web_view_evaluate_javascript(
        view->View(), script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject*, GAsyncResult*, gpointer flag) { *static_cast<bool*>(flag) = true; }, &done);
    while (!done) g_main_context_iteration(nullptr, TRUE);
    return true;
  }
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

void BridgeCallsAgainstRawPrompt(benchmark::State& state) {
  Fixture& f = Shared();
  if (!f.view && !f.Start()) {
    state.SkipWithError("no display or the page did not load");
    return;
  }
  std::string const loop = "for (var i = 0; i < " + std::to_string(kCalls) + "; ++i) ";
  bench_support::Side ours{nullptr, [&] { return f.Evaluate(loop + "GetStatus('7'); 1"); }};
  bench_support::Side theirs{
      nullptr, [&] { return f.Evaluate(loop + "prompt('GetStatus', '\\u0001raw'); 1"); }};
  bench_support::RunPaired(state, ours, theirs);
  state.counters["calls_per_s"] =
      benchmark::Counter(double(kCalls) * double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BridgeCallsAgainstRawPrompt)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::RunWithRatios();
  return 0;
}
