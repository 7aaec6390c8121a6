// The built installer in wizard mode on the virtual display, on a copy of the
// sample medium whose start page drives the installer itself (see
// tests/fixtures/wizard-medium). The test takes a screenshot of the first
// page, lets the page go on through the clipboard, and then reads what the
// run left: its exit code, its output, the session log and the installed
// files.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "frontends/WizardToolkit.h"
#include "support/TestSystemRoot.h"

namespace {

using testsupport::ShellQuote;

std::string const kBinary = VELTO_BINARY_DIR;
std::string const kSource = VELTO_SOURCE_DIR;
std::string const kFixtures = VELTO_FIXTURES_DIR;

// The sample medium with its images built, the installer bundle beside it and
// the self-driving start page.
class WizardMedium {
 public:
  WizardMedium() {
    std::string const& m = dir_.Path();
    Run("cp -R " + ShellQuote(kFixtures + "/medium/.") + " " + ShellQuote(m));
    Run("cp " + ShellQuote(kFixtures + "/wizard-medium/SampleStudio.Instructions.js") + " " +
        ShellQuote(m + "/payloads/SampleStudio/SampleStudio.image/Instructions.js"));
    Run("rm -f " + ShellQuote(m + "/README.md"));
    for (auto const& payload : std::filesystem::directory_iterator(m + "/payloads")) {
      if (!payload.is_directory()) continue;
      for (auto const& item : std::filesystem::directory_iterator(payload.path())) {
        std::string image = item.path().string();
        if (item.path().extension() != ".image") continue;
        std::string dmg = image.substr(0, image.size() - 6) + ".dmg";
        Run(ShellQuote(kSource + "/tools/make-payload-image") + " " + ShellQuote(image) + " " +
            ShellQuote(dmg) + " >/dev/null");
        std::filesystem::remove_all(image);
      }
    }
    Run("cp -R " + ShellQuote(kBinary + "/Setup.app") + " " + ShellQuote(m));
    Run("cp " + ShellQuote(kFixtures + "/wizard-medium/main.html") + " " +
        ShellQuote(m + "/resources/main.html"));
  }
  std::string const& Path() const { return dir_.Path(); }
  std::string Program() const { return dir_.Path() + "/Setup.app/Contents/MacOS/Setup"; }

 private:
  static void Run(std::string const& command) {
    ASSERT_EQ(testsupport::RunShell(command), 0) << command;
  }
  testsupport::TempDir dir_;
};

// The installer running as a child process, its output in files.
class Child {
 public:
  Child(std::string const& program, std::vector<std::string> const& arguments,
        std::string const& capture) {
    std::string command = "exec " + ShellQuote(program);
    for (auto const& argument : arguments) command += " " + ShellQuote(argument);
    command += " >" + ShellQuote(capture + "/out") + " 2>" + ShellQuote(capture + "/err");
    pid_ = fork();
    if (pid_ == 0) {
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Child() {
    if (pid_ > 0 && !Ended()) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status_, 0);
    }
  }
  bool Ended() {
    if (ended_) return true;
    if (waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
    return ended_;
  }
  int ExitCode() const { return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }

 private:
  pid_t pid_ = -1;
  int status_ = 0;
  bool ended_ = false;
};

// The whole virtual screen.
GdkPixbuf* Screenshot() {
  GdkWindow* root = gdk_get_default_root_window();
  return gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                    gdk_window_get_height(root));
}

// How many pixels have the page banner's colour, and how many distinct
// colours the picture holds (up to a limit).
void Measure(GdkPixbuf* picture, long& bannerPixels, std::size_t& colours) {
  bannerPixels = 0;
  std::set<unsigned long> seen;
  int channels = gdk_pixbuf_get_n_channels(picture);
  int stride = gdk_pixbuf_get_rowstride(picture);
  guchar const* pixels = gdk_pixbuf_read_pixels(picture);
  for (int y = 0; y < gdk_pixbuf_get_height(picture); ++y) {
    for (int x = 0; x < gdk_pixbuf_get_width(picture); ++x) {
      guchar const* p = pixels + y * stride + x * channels;
      if (p[0] == 0x2a && p[1] == 0x6f && p[2] == 0x97) ++bannerPixels;
      if (seen.size() < 1000) seen.insert((p[0] << 16) | (p[1] << 8) | p[2]);
    }
  }
  colours = seen.size();
}

// Turns the main loop (which serves the clipboard to the child) for a while.
void Turn(std::chrono::milliseconds duration) {
  auto end = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < end) {
    if (!g_main_context_iteration(nullptr, FALSE))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

TEST(WizardProgramTest, TheSelfDrivingPageRunsTheWholeWizard) {
  ASSERT_TRUE(WizardToolkit::Initialize()) << "this test needs a display (run it through ctest)";
  WizardMedium medium;
  testsupport::TempDir capture;
  std::vector<std::string> arguments;
  // Nobody else may answer the page's clipboard polls.
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "wait", -1);
  Child child(medium.Program(), arguments, capture.Path());

  // The first page, once painted.
  std::string shot = kBinary + "/tests/frontends/wizard/wizard-first-page.png";
  long banner = 0;
  std::size_t colours = 0;
  for (int tries = 0; tries < 300 && banner < 10000 && !child.Ended(); ++tries) {
    Turn(std::chrono::milliseconds(100));
    GdkPixbuf* picture = Screenshot();
    ASSERT_NE(picture, nullptr);
    Measure(picture, banner, colours);
    if (banner >= 10000) {
      Turn(std::chrono::milliseconds(300));  // let the text finish painting
      g_object_unref(picture);
      picture = Screenshot();
      Measure(picture, banner, colours);
      ASSERT_TRUE(gdk_pixbuf_save(picture, shot.c_str(), "png", nullptr, nullptr));
    }
    g_object_unref(picture);
  }
  EXPECT_GE(banner, 10000) << "the welcome page never showed";
  EXPECT_GT(colours, 8u) << "the first page is blank";

  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "go", -1);
  for (int tries = 0; tries < 800 && !child.Ended(); ++tries) Turn(std::chrono::milliseconds(100));
  ASSERT_TRUE(child.Ended()) << "the wizard did not quit";

  std::string out = testsupport::ReadFile(capture.Path() + "/out");
  std::string log = testsupport::CurrentRoot().Path() + "/tmp-log.txt";
  std::string logs = testsupport::CurrentRoot().Resolve("/Library/Logs/Velto/Installers");
  testsupport::RunShell("cat " + ShellQuote(logs) + "/*.gz 2>/dev/null | gzip -dc > " +
                        ShellQuote(log));
  std::string sessionLog = testsupport::ReadFile(log);
  EXPECT_EQ(child.ExitCode(), 0) << out << sessionLog;
  EXPECT_NE(out.find("End Velto Setup.  Exit code: 0"), std::string::npos) << out;
  EXPECT_NE(sessionLog.find("wizard test: 0 checks failed"), std::string::npos) << sessionLog;
  EXPECT_EQ(sessionLog.find("wizard test: FAILED"), std::string::npos) << sessionLog;

  // The driver's install went on after the cancel question was answered No.
  std::string installed =
      testsupport::CurrentRoot().Resolve("/Applications/Sample Studio Wizard Test");
  for (int part = 1; part <= 20; ++part) {
    EXPECT_TRUE(std::filesystem::is_directory(installed + "/Part " + std::to_string(part)))
        << installed << " part " << part;
  }
  EXPECT_NE(sessionLog.find("GetUserResponseOption() result was kResponseNo"), std::string::npos)
      << sessionLog;
}

// A driver made in one language other than the installer's own: the wizard
// relaunches itself (as root, directly) in that language, and the relaunched
// installer's exit code becomes this process's.
TEST(WizardProgramTest, ARelaunchInThePayloadsLanguagePassesItsExitCodeOn) {
  ASSERT_TRUE(WizardToolkit::Initialize()) << "this test needs a display (run it through ctest)";
  if (geteuid() != 0) GTEST_SKIP() << "a user's relaunch goes through the privilege helper";
  WizardMedium medium;
  std::string proxy = medium.Path() + "/payloads/SampleStudio/SampleStudio.proxy.xml";
  std::string text = testsupport::ReadFile(proxy);
  std::string const languages =
      "<Language>en_US</Language>\n    <Language>fr_FR</Language>\n    <Language>de_DE</Language>";
  ASSERT_NE(text.find(languages), std::string::npos);
  text.replace(text.find(languages), languages.size(), "<Language>fr_FR</Language>");
  testsupport::WriteFile(proxy, text);
  testsupport::WriteFile(medium.Path() + "/resources/main.html",
                         "<html><body><script>DQIM.onload = function () {"
                         "SetWorkflowExitCode('7'); UIExitDialog(); };</script></body></html>");

  testsupport::TempDir capture;
  Child child(medium.Program(), {"--mode=gui"}, capture.Path());
  for (int tries = 0; tries < 800 && !child.Ended(); ++tries) Turn(std::chrono::milliseconds(100));
  ASSERT_TRUE(child.Ended()) << "the wizard did not quit";
  std::string out = testsupport::ReadFile(capture.Path() + "/out");
  EXPECT_EQ(child.ExitCode(), 7) << out;
  // The relaunched installer's lines come through this process's output.
  EXPECT_EQ(out,
            "Begin Velto Setup\nUI mode: Full GUI\n"
            "Begin Velto Setup\nUI mode: Full GUI\nEnd Velto Setup.  Exit code: 7\n");
}

}  // namespace
