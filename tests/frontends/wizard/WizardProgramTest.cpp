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

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "WizardMedium.h"
#include "engine/OperationTestSupport.h"
#include "frontends/WizardToolkit.h"
#include "support/ChildProcess.h"
#include "support/PayloadImages.h"
#include "support/SessionLogs.h"
#include "support/TestSystemRoot.h"

// Last: the X headers' macros clash with names above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

namespace {

using testsupport::ShellQuote;

std::string const kBinary = VELTO_BINARY_DIR;

// The sample medium with its images built and the installer bundle beside
// it; unless `ownPages`, with the self-driving start page.
class WizardMedium : public wizardtest::MediumCopy {
 public:
  explicit WizardMedium(bool ownPages = false) {
    std::string const& m = Path();
    if (!ownPages)
      Replace("wizard-medium/SampleStudio.Instructions.js",
              "payloads/SampleStudio/SampleStudio.image/Instructions.js");
    Run("rm -f " + ShellQuote(m + "/README.md"));
    testsupport::BuildPayloadImages(m);
    testsupport::BuildBootstrapperImage(m);
    std::filesystem::remove_all(m + "/resources/bootstrapper");
    AddInstaller();
    if (!ownPages) Replace("wizard-medium/main.html", "resources/main.html");
  }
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

// How many pixels have the colour of the install page's progress track.
long TrackPixels(GdkPixbuf* picture) {
  long count = 0;
  int channels = gdk_pixbuf_get_n_channels(picture);
  int stride = gdk_pixbuf_get_rowstride(picture);
  guchar const* pixels = gdk_pixbuf_read_pixels(picture);
  for (int y = 0; y < gdk_pixbuf_get_height(picture); ++y)
    for (int x = 0; x < gdk_pixbuf_get_width(picture); ++x) {
      guchar const* p = pixels + y * stride + x * channels;
      if (p[0] == 0xdd && p[1] == 0xe3 && p[2] == 0xe8) ++count;
    }
  return count;
}

bool SamePicture(GdkPixbuf* a, GdkPixbuf* b) {
  gsize la = 0, lb = 0;
  guchar const* pa = gdk_pixbuf_read_pixels(a);
  guchar const* pb = gdk_pixbuf_read_pixels(b);
  la = gdk_pixbuf_get_byte_length(a);
  lb = gdk_pixbuf_get_byte_length(b);
  return la == lb && std::equal(pa, pa + la, pb);
}

// A key press as the user's, through the X server's test extension: it goes
// to the window that has the keyboard, the wizard's.
void PressKey(KeySym symbol) {
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  KeyCode code = XKeysymToKeycode(display, symbol);
  XTestFakeKeyEvent(display, code, True, 0);
  XTestFakeKeyEvent(display, code, False, 20);
  XFlush(display);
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
  std::vector<std::string> arguments;
  // Nobody else may answer the page's clipboard polls.
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "wait", -1);
  testsupport::ChildProcess child(medium.Program(), arguments);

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

  std::string out = child.Out();
  std::string sessionLog = testsupport::SessionLogs();
  EXPECT_EQ(child.Code(), 0) << out << sessionLog;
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

  testsupport::ChildProcess child(medium.Program(), {"--mode=gui"});
  for (int tries = 0; tries < 800 && !child.Ended(); ++tries) Turn(std::chrono::milliseconds(100));
  ASSERT_TRUE(child.Ended()) << "the wizard did not quit";
  std::string out = child.Out();
  EXPECT_EQ(child.Code(), 7) << out;
  // The relaunched installer's lines come through this process's output.
  EXPECT_EQ(out,
            "Begin Velto Setup\nUI mode: Full GUI\n"
            "Begin Velto Setup\nUI mode: Full GUI\nEnd Velto Setup.  Exit code: 7\n");
}

const std::string kStudio = "{6F3C2A10-5B7D-4E21-9A44-0C1D2E3F4A51}";
const std::string kLegacy = "{D4C3B2A1-0F9E-4D8C-B7A6-958473625140}";
const std::string kHelper = "{5E2B9C71-3A4D-4F68-B1C2-D3E4F5A6B7C8}";

// The helper payload starts a daemon outside the installer's process; it
// does not outlive the test.
class SampleWizardTest : public testing::Test {
 protected:
  void TearDown() override {
    std::ifstream in(testsupport::CurrentRoot().Resolve("/var/run/com.velto.samplehelper.pid"));
    long pid = 0;
    if (in >> pid && pid > 0) {
      ::kill(-pid_t(pid), SIGKILL);
      ::kill(pid_t(pid), SIGKILL);
    }
  }
};

// The sample medium's own pages, driven from the keyboard as a user would,
// on a fresh system root: every payload installed into a recorded session,
// and the finish page says so in words. A screenshot of each page is kept
// in the build folder.
TEST_F(SampleWizardTest, TheSamplesOwnPagesInstallEveryPayloadOnAFreshRoot) {
  ASSERT_TRUE(WizardToolkit::Initialize()) << "this test needs a display (run it through ctest)";
  WizardMedium medium(true);
  testsupport::ChildProcess child(medium.Program(), {});
  std::string const shots = kBinary + "/tests/frontends/wizard/sample-";
  auto save = [&](GdkPixbuf* picture, std::string const& page) {
    EXPECT_TRUE(gdk_pixbuf_save(picture, (shots + page + ".png").c_str(), "png", nullptr, nullptr))
        << page;
  };
  // Waits until `done` holds for a screenshot (and keeps that one).
  GdkPixbuf* last = nullptr;
  auto waitFor = [&](std::function<bool(GdkPixbuf*)> const& done, int tries) {
    for (int i = 0; i < tries && !child.Ended(); ++i) {
      Turn(std::chrono::milliseconds(100));
      GdkPixbuf* picture = Screenshot();
      if (done(picture)) {
        if (last) g_object_unref(last);
        last = picture;
        return true;
      }
      g_object_unref(picture);
    }
    return false;
  };
  auto changed = [&](GdkPixbuf* picture) { return !last || !SamePicture(picture, last); };

  // The welcome page; Return takes its Continue button.
  ASSERT_TRUE(waitFor(
      [](GdkPixbuf* p) {
        long banner = 0;
        std::size_t colours = 0;
        Measure(p, banner, colours);
        return banner >= 10000 && colours > 8;
      },
      300))
      << "the welcome page never showed";
  Turn(std::chrono::milliseconds(500));  // let the text finish painting
  ASSERT_TRUE(waitFor([](GdkPixbuf*) { return true; }, 1));
  save(last, "welcome");
  long welcomeBanner = 0;
  std::size_t welcomeColours = 0;
  Measure(last, welcomeBanner, welcomeColours);
  PressKey(XK_Return);

  // The payloads and the licence: Space accepts, Return installs.
  ASSERT_TRUE(waitFor(changed, 100)) << "the payloads page never showed";
  Turn(std::chrono::milliseconds(500));
  ASSERT_TRUE(waitFor([](GdkPixbuf*) { return true; }, 1));
  save(last, "payloads");
  PressKey(XK_space);
  Turn(std::chrono::milliseconds(300));
  PressKey(XK_Return);

  // The installation's progress, then the finish page.
  ASSERT_TRUE(waitFor([](GdkPixbuf* p) { return TrackPixels(p) > 1000; }, 100))
      << "the install page never showed";
  save(last, "install");
  // The bar has the banner's colour and may cover its whole track: the
  // install page has gone when neither shows beside the banner.
  ASSERT_TRUE(waitFor(
      [&](GdkPixbuf* p) {
        long banner = 0;
        std::size_t colours = 0;
        Measure(p, banner, colours);
        return TrackPixels(p) == 0 && banner <= welcomeBanner + 100;
      },
      1800))
      << "the installation never finished";
  Turn(std::chrono::milliseconds(500));
  ASSERT_TRUE(waitFor([](GdkPixbuf*) { return true; }, 1));
  save(last, "finish");
  g_object_unref(last);
  PressKey(XK_Return);  // Quit
  for (int tries = 0; tries < 600 && !child.Ended(); ++tries) Turn(std::chrono::milliseconds(100));
  ASSERT_TRUE(child.Ended()) << "the wizard did not quit";

  std::string out = child.Out();
  std::string sessionLog = testsupport::SessionLogs();
  EXPECT_EQ(child.Code(), 0) << out << sessionLog;

  // What the finish page showed, as the page logged it.
  for (std::string line :
       {"Wizard finished: Installation complete. Sample Studio is installed.",
        "Wizard finished: Sample Studio: installed", "Wizard finished: Legacy Converter: installed",
        "Wizard finished: Sample Studio Helper: installed",
        "Wizard finished: Sample Studio Fonts: installed"})
    EXPECT_NE(sessionLog.find(line), std::string::npos) << line << "\n" << sessionLog;
  EXPECT_EQ(sessionLog.find("Wizard finished: Installation incomplete"), std::string::npos);

  // The files, and every payload recorded in the session the bootstrapper
  // recorded.
  auto installed = [](std::string const& path) {
    return std::filesystem::exists(testsupport::CurrentRoot().Resolve(path));
  };
  EXPECT_TRUE(installed("/Applications/Sample Studio 2/ReadMe.txt"));
  EXPECT_TRUE(installed("/Applications/Sample Studio 2/Sample Studio.app/Contents/Info.plist"));
  EXPECT_TRUE(installed("/Library/Velto Sample Helper/samplehelperd"));
  std::string links = opstest::Links();
  for (std::string const& code : {kStudio, kHelper, kLegacy})
    EXPECT_NE(links.find("|" + code + "|2;"), std::string::npos) << code << " in " << links;
  EXPECT_NE(opstest::Collections(), "") << "no session recorded";
}

}  // namespace
