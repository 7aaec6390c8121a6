// The front ends without a window and the process entry, run as the built
// program where they meet the outside (standard output, exit codes, the
// medium's scripts), and the base driver's answers in-process.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "InstallerComposition.h"
#include "engine/InstallerEngine.h"
#include "engine/InstallerRunTestSupport.h"
#include "engine/UIDriver.h"
#include "foundation/UserInterfaceMessagePrompt.h"
#include "support/TestSystemRoot.h"

namespace {

using installerrun::RunInstaller;

// Each run's standard output is matched byte for byte against this line and the one End builds, so
// whatever lies between them was printed by the mode under test.
std::string const kBegin = "Begin Velto Setup\n";
std::string End(int code) { return "End Velto Setup.  Exit code: " + std::to_string(code) + "\n"; }

// A medium without payloads whose scripts folder holds the given files.
class ScriptMedium {
 public:
  // An empty script list still leaves an existing, empty scripts folder, which is how a test gets
  // a medium without a workflow. The parents of the scripts folder do not exist yet, so
  // create_directories must come before the plain create_directory for payloads.
  explicit ScriptMedium(std::vector<std::pair<std::string, std::string>> const& scripts) {
    std::filesystem::create_directories(Scripts());
    std::filesystem::create_directory(folder_.Path() + "/payloads");
    for (auto const& [name, text] : scripts) testsupport::WriteFile(Scripts() + "/" + name, text);
  }
  std::string Scripts() const { return folder_.Path() + "/resources/common/scripts"; }
  std::string ParentOption() const { return "--installerParent=" + folder_.Path(); }

 private:
  testsupport::TempDir folder_;
};

// Each library appends its letter; the workflow checks the order it sees.
std::string Library(char letter) {
  // The typeof test lets any library come first: order then starts as an empty string, and a
  // repeated var keeps the value it had. Running u, C and l in turn leaves 'uCl', provided that
  // all scripts share one global scope.
  return std::string("var order = (typeof order === 'undefined' ? '' : order) + '") + letter +
         "';\n";
}
// A wrong order throws, so it shows up as a script error and exit code 4 instead of passing
// unnoticed.
std::string Expect(std::string const& order) {
  return "if (order !== '" + order + "') throw new Error('order ' + order);\n";
}

// Each case builds its own medium and runs the program once. In the NUL case the bytes after the
// NUL are no valid script, so exit code 0 shows that they were not run; the NUL is added through
// std::string(1, '\0') because a plain literal would end there.
TEST(UIDriverTest, SilentWorkflowRunsTheLibrariesThenTheWorkflow) {
  std::string const silentLine = "UI mode: Silent\n";
  struct Case {
    char const* name;
    std::vector<std::pair<std::string, std::string>> scripts;
    int status;
    std::string outAfterMode;  // what follows the mode line, before the end line
  } const cases[] = {
      {"all three libraries in order",
       {{"utils.js", Library('u')},
        {"ContainerProxy.js", Library('C')},
        {"localization.js", Library('l')},
        {"silentWorkflow.js", Expect("uCl")}},
       0,
       ""},
      {"a missing utils.js is skipped",
       {{"ContainerProxy.js", Library('C')},
        {"localization.js", Library('l')},
        {"silentWorkflow.js", Expect("Cl")}},
       0,
       ""},
      {"the text ends at a NUL byte",
       {{"utils.js", Library('u')},
        {"silentWorkflow.js", Expect("u") + std::string(1, '\0') + "}}}"}},
       0,
       ""},
      {"a script error fails the run",
       {{"silentWorkflow.js", "throw new Error('workflow broke');"}},
       4,
       "Javascript error in Zuvascript: "},
      {"no workflow", {{"utils.js", Library('u')}}, 4, "Unable to load silent workflow from "},
  };
  for (auto const& c : cases) {
    ScriptMedium medium(c.scripts);
    installerrun::Run run = RunInstaller({"--mode=silent", medium.ParentOption()});
    EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.out;
    // This must stop the test on failure, because the substr below starts at a fixed offset and
    // throws when the output is shorter than that.
    ASSERT_EQ(run.out.rfind(kBegin + silentLine, 0), 0u) << c.name << "\n" << run.out;
    std::string middle = run.out.substr(kBegin.size() + silentLine.size());
    // Only the start is compared, since an error line goes on with details such as the message or
    // the folder.
    EXPECT_EQ(middle.rfind(c.outAfterMode, 0), 0u) << c.name << "\n" << run.out;
    EXPECT_EQ(middle.substr(middle.size() - End(c.status).size()), End(c.status)) << c.name;
    // An empty prefix matches any text, so a successful run is also held to printing nothing
    // before the end line.
    if (c.outAfterMode.empty()) {
      EXPECT_EQ(middle, End(c.status)) << c.name;
    }
  }
}

// The table above checks only the start of this message; here the whole output must match, folder
// included.
TEST(UIDriverTest, SilentWorkflowNamesTheFolderItLookedIn) {
  ScriptMedium medium({});
  installerrun::Run run = RunInstaller({"--mode=silent", medium.ParentOption()});
  EXPECT_EQ(run.out, kBegin + "UI mode: Silent\nUnable to load silent workflow from " +
                         medium.Scripts() + "\n" + End(4));
}

// This medium has no scripts folder either, yet the session manager is what the output names: the
// session is set up before the workflow is looked for.
TEST(UIDriverTest, SilentWorkflowNeedsASession) {
  testsupport::TempDir medium;
  std::filesystem::create_directories(medium.Path() + "/payloads/Broken");
  // The tag is never closed, so the payload's description is not well-formed XML.
  testsupport::WriteFile(medium.Path() + "/payloads/Broken/Broken.proxy.xml", "<PayloadInfo");
  installerrun::Run run = RunInstaller({"--mode=silent", "--installerParent=" + medium.Path()});
  EXPECT_EQ(run.status, 4);
  EXPECT_EQ(run.out,
            kBegin + "UI mode: Silent\nUnable to initialize the session manager\n" + End(4));
}

// The exact match also demands that nothing is listed under the properties heading for this
// command line.
TEST(UIDriverTest, TerminalListsTheSampleMedium) {
  installerrun::SampleMedium medium;
  installerrun::Run run = RunInstaller({"--mode=terminal", medium.ParentOption()});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kBegin + "UI mode: Terminal\nInstaller Parent Path: " + medium.Path() +
                         "\nInstallation properties:\n" + End(0));
}

TEST(UIDriverTest, DefaultInstallerParentIsTheFolderThatHoldsTheBundle) {
  // A copy of the built bundle inside a medium folder finds that folder.
  installerrun::SampleMedium medium;
  testsupport::RunShell("cp -R " +
                        installerrun::Quote(std::string(VELTO_BINARY_DIR) + "/Setup.app") + " " +
                        installerrun::Quote(medium.Path()));
  // No parent option is passed, and the third argument starts the copy instead of the built
  // program, so the path can only come from where the copy lies.
  installerrun::Run run =
      RunInstaller({"--mode=terminal"}, {}, medium.Path() + "/Setup.app/Contents/MacOS/Setup");
  EXPECT_EQ(run.status, 0);
  // The newline in the searched text makes the path end at the medium; a path that went on into
  // Setup.app would not match.
  EXPECT_NE(run.out.find("Installer Parent Path: " + medium.Path() + "\n"), std::string::npos)
      << run.out;
}

TEST(UIDriverTest, BaseDriverAnswersNothingAndShowsNothing) {
  testsupport::TempDir medium;
  std::filesystem::create_directory(medium.Path() + "/payloads");
  InstallerEngine engine(FileSystemPath(medium.Path()));
  InstallerComposition::Compose(engine);
  UIDriver driver(engine);
  UserInterfaceMessagePrompt prompt(0, 3, NOLTUIRequest::UserResponseIndicator(0), "question");
  // The answer is set to yes beforehand, so finding it unknown afterwards proves that the driver
  // overwrote it.
  prompt.SetUserResponseOption(NOLTUIRequest::kResponseYes);
  EXPECT_TRUE(driver(&prompt));
  EXPECT_EQ(prompt.GetUserResponseOption(), NOLTUIRequest::kResponseUnknown);
  EXPECT_FALSE(driver(nullptr));
  EXPECT_FALSE(driver.Alert("title", "body", "OK"));
  EXPECT_FALSE(driver.Run()) << "the base run only begins the installation";
}

}  // namespace
