// The wizard lives in a module of the bundle that only wizard mode loads: the
// built program, run as a child, maps no toolkit library in the modes
// without a window, and a wizard whose module cannot be loaded says why and
// ends like a wizard without a display.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/InstallerRunTestSupport.h"
#include "frontends/WizardModuleLoader.h"
#include "support/TestSystemRoot.h"

namespace {

namespace fs = std::filesystem;

// Everything the dynamic loader wrote about the libraries it mapped, from the
// program's start to its exit, dlopen included.
std::string LoaderLog(std::string const& folder) {
  std::string text;
  for (auto const& entry : fs::directory_iterator(folder)) {
    std::ifstream in(entry.path());
    std::stringstream all;
    all << in.rdbuf();
    text += all.str();
  }
  return text;
}

TEST(WizardModuleLoaderTest, TheModesWithoutAWindowMapNoToolkitLibrary) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer build maps the toolkit from the start (app/CMakeLists.txt)";
#endif
  installerrun::SampleMedium medium;
  struct Case {
    char const* mode;
  } const cases[] = {{"--mode=terminal"}, {"--mode=silent"}};
  for (auto const& c : cases) {
    testsupport::TempDir logs;
    installerrun::Run run =
        installerrun::RunInstaller({c.mode, medium.ParentOption()},
                                   {"LD_DEBUG=libs", "LD_DEBUG_OUTPUT=" + logs.Path() + "/loader"});
    std::string const log = LoaderLog(logs.Path());
    // The log is live: it names a library every run needs.
    ASSERT_NE(log.find("libsqlite3"), std::string::npos) << c.mode << "\n" << run.err;
    for (char const* toolkit :
         {"libgtk", "libgdk", "libwebkit", "libjavascriptcore", "VeltoWizard"})
      EXPECT_EQ(log.find(toolkit), std::string::npos) << c.mode << " mapped " << toolkit;
  }
}

// The file of a shared library this test program has mapped, whose name
// holds `name`.
std::string MappedLibrary(std::string const& name) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    std::string::size_type slash = line.find('/');
    if (slash != std::string::npos && line.find(name, slash) != std::string::npos)
      return line.substr(slash);
  }
  ADD_FAILURE() << "no " << name << " mapped";
  return "";
}

TEST(WizardModuleLoaderTest, AWizardWhoseModuleDoesNotLoadSaysWhyAndEndsWithFour) {
  installerrun::SampleMedium medium;
  testsupport::RunShell("cp -R " +
                        installerrun::Quote(std::string(VELTO_BINARY_DIR) + "/Setup.app") + " " +
                        installerrun::Quote(medium.Path()));
  std::string const bundle = medium.Path() + "/Setup.app";
  std::string const module = WizardModuleLoader::ModulePath(bundle);
  ASSERT_TRUE(fs::exists(module)) << "the built bundle holds the wizard";
  struct Case {
    char const* name;
    std::string replacement;  // copied over the module; empty: no module
    std::string says;
  } const cases[] = {
      {"no module", "", module},
      {"not a library", VELTO_SOURCE_DIR "/README.md", module},
      {"a library without the wizard", MappedLibrary("libz.so"), " has no wizard in it"},
  };
  for (auto const& c : cases) {
    fs::remove(module);
    if (!c.replacement.empty()) fs::copy_file(c.replacement, module);
    installerrun::Run run =
        installerrun::RunInstaller({"--mode=gui"}, {"DISPLAY="}, bundle + "/Contents/MacOS/Setup");
    EXPECT_EQ(run.status, 4) << c.name << "\n" << run.out << run.err;
    EXPECT_NE(run.err.find("The installation wizard is not available: "), std::string::npos)
        << c.name << "\n"
        << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.name << "\n" << run.err;
  }
}

// The installed bundle holds the module where the program looks for it: its
// wizard loads and gets as far as looking for a display.
TEST(WizardModuleLoaderTest, TheInstalledBundleFindsItsWizard) {
  testsupport::TempDir prefix;
  ASSERT_EQ(testsupport::RunShell(installerrun::Quote(VELTO_CMAKE_COMMAND) + " --install " +
                                  installerrun::Quote(VELTO_BINARY_DIR) + " --prefix " +
                                  installerrun::Quote(prefix.Path()) + " >/dev/null"),
            0);
  std::string const bundle = prefix.Path() + "/Setup.app";
  ASSERT_TRUE(fs::exists(WizardModuleLoader::ModulePath(bundle)));
  installerrun::SampleMedium medium;
  installerrun::Run run = installerrun::RunInstaller({"--mode=gui", medium.ParentOption()},
                                                     {"DISPLAY=", "WAYLAND_DISPLAY="},
                                                     bundle + "/Contents/MacOS/Setup");
  EXPECT_EQ(run.status, 4) << run.out << run.err;
  EXPECT_EQ(run.err.find("not available"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Unable to open a display for the installation wizard."),
            std::string::npos)
      << run.err;
}

}  // namespace
