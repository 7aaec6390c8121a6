// The window requests against a recording window and desktop: which request
// reaches the window with which values, the error codes of bad calls, and the
// manifest-error pages written for the user's browser.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bridge/BrelinUserInterfaceJSPublisher.h"
#include "engine/InstallerEngine.h"
#include "foundation/FileSystemPath.h"
#include "foundation/HexMD5Digest.h"
#include "payload/PayloadSessionManager.h"
#include "support/TestSystemRoot.h"

namespace {

using Args = std::vector<std::string>;

// Records every request and answers as told.
class RecordingWindow : public BrelinUIDelegate {
 public:
  // One switch for the whole window: every override returns it, except SetCloseBoxEnabled when
  // hasCloseBox is false. A request is recorded before the answer is given, so a refused request
  // still shows up in the list.
  bool answer = true;
  // False makes SetCloseBoxEnabled give an empty optional and record nothing, which is a different
  // outcome from a false answer.
  bool hasCloseBox = true;
  // SelectLocation hands this out even when answer is false, so a refused selection shows whether
  // the publisher looks at the return value and not just at the filled string.
  std::string chosen = "/Applications/Chosen";
  std::string alertResult = "ok";
  std::vector<std::string> requests;

  bool ShowHTMLAlert(std::string const& html, std::string& result) override {
    requests.push_back("alert " + html);
    result = alertResult;
    return answer;
  }
  bool ExitDialog(std::string const& exitString) override {
    requests.push_back("exit [" + exitString + "]");
    return answer;
  }
  bool SelectLocation(std::string const& path, std::string const& title,
                      std::string const& subtitle, std::string& result) override {
    requests.push_back("select " + path + "|" + title + "|" + subtitle);
    result = chosen;
    return answer;
  }
  bool SetTitle(std::string const& title) override {
    requests.push_back("title " + title);
    return answer;
  }
  bool SetVisibility(bool show) override {
    requests.push_back(show ? "show" : "hide");
    return answer;
  }
  bool SetViewSize(unsigned long width, unsigned long height) override {
    requests.push_back("size " + std::to_string(width) + "x" + std::to_string(height));
    return answer;
  }
  // Three outcomes are possible: nullopt for a window that has no close box, and true or false for
  // one that has. The publisher treats nullopt as an error but ignores false, so the two must not
  // be merged.
  std::optional<bool> SetCloseBoxEnabled(bool enabled) override {
    if (!hasCloseBox) return std::nullopt;
    requests.push_back(enabled ? "closebox on" : "closebox off");
    return answer;
  }
};

// Stands in for the desktop side. Ejecting has no return value, so a failed eject cannot be
// simulated here, and pasteboard reads leave no entry in the request list.
class RecordingDesktop : public BrelinUIWorkspace {
 public:
  // An empty optional means the read itself fails; an empty string would be a successful read of
  // no text.
  std::optional<std::string> pasteboard = "copied text";
  bool opens = true;
  std::vector<std::string> requests;

  bool ReadPasteboardText(std::string& text) override {
    if (!pasteboard) return false;
    text = *pasteboard;
    return true;
  }
  void EjectRemovableMedia(std::string const& path) override {
    requests.push_back("eject " + path);
  }
  bool OpenFile(std::string const& path) override {
    requests.push_back("open " + path);
    return opens;
  }
};

// Builds the exact answer text, with the code as a quoted string and no spaces: Err(2) is
// {"_error":"2"}. Results are compared as whole strings, so an extra property in the answer would
// fail the test.
std::string Err(int code) { return "{\"_error\":\"" + std::to_string(code) + "\"}"; }

// Expects the method table to accept the call, since even bad arguments are reported inside the
// result. The marker text tells a method that answered with an empty string from one whose answer
// never arrived.
std::string Call(BrelinUserInterfaceJSPublisher& publisher, std::string const& name,
                 Args const& args) {
  std::string result = "<untouched>";
  EXPECT_TRUE(publisher.InvokeMethodByName(name, args, result)) << name;
  return result;
}

// Pages may call by number, so the numbers are part of the contract. The whole map is compared: a
// method added, dropped or moved fails here. Null engine and logger suffice because only the table
// is read.
TEST(BrelinUserInterfaceJSPublisherTest, PublishesTheTenMethodsInOrder) {
  BrelinUserInterfaceJSPublisher publisher(nullptr, nullptr);
  std::map<std::string, unsigned int> expected{
      {"UIResizeWindow", 0},       {"UIShowWindow", 1},          {"UISetWindowTitle", 2},
      {"UISetCloseBoxEnabled", 3}, {"UIEjectRemovableMedia", 4}, {"UISelectInstallLocation", 5},
      {"UIExitDialog", 6},         {"UIGetPasteboardValue", 7},  {"UIShowModalAlert", 8},
      {"UIShowManifestErrors", 9}};
  EXPECT_EQ(publisher.GetAllMethods(), expected);
}

// Wrong argument counts give 1 and unusable values give 2, in both cases without a request
// reaching the window. The close box differs for a non-empty word: "yes" gives 9999, while an
// empty string gives 2. UISelectInstallLocation and UIExitDialog tolerate surplus arguments and
// drop them.
TEST(BrelinUserInterfaceJSPublisherTest, ChecksArgumentsAndPassesRequestsOn) {
  struct Case {
    char const* name;
    std::string method;
    Args args;
    std::string result;
    std::vector<std::string> requests;  // what reached the window
  } const cases[] = {
      {"resize", "UIResizeWindow", {"640", "480"}, "", {"size 640x480"}},
      {"resize with a word", "UIResizeWindow", {"640", "wide"}, Err(2), {}},
      {"resize with a negative number", "UIResizeWindow", {"-1", "480"}, Err(2), {}},
      {"resize with three arguments", "UIResizeWindow", {"1", "2", "3"}, Err(1), {}},
      {"show", "UIShowWindow", {"1"}, "", {"show"}},
      {"hide", "UIShowWindow", {"0"}, "", {"hide"}},
      {"show with an empty flag", "UIShowWindow", {""}, Err(2), {}},
      {"show without a flag", "UIShowWindow", {}, Err(1), {}},
      {"title", "UISetWindowTitle", {"Welcome"}, "", {"title Welcome"}},
      {"empty title", "UISetWindowTitle", {""}, Err(2), {}},
      {"close box off", "UISetCloseBoxEnabled", {"0"}, "", {"closebox off"}},
      {"close box with a word", "UISetCloseBoxEnabled", {"yes"}, Err(9999), {}},
      {"close box empty", "UISetCloseBoxEnabled", {""}, Err(2), {}},
      {"select with defaults",
       "UISelectInstallLocation",
       {"/Applications"},
       "{\"path\":\"/Applications/Chosen\"}",
       {"select /Applications|Select Location|Please select a location to install this "
        "software."}},
      {"select with title, subtitle and an ignored fourth",
       "UISelectInstallLocation",
       {"/Applications", "Where?", "Pick one", "ignored"},
       "{\"path\":\"/Applications/Chosen\"}",
       {"select /Applications|Where?|Pick one"}},
      {"select without arguments", "UISelectInstallLocation", {}, Err(1), {}},
      {"exit without arguments", "UIExitDialog", {}, "", {"exit []"}},
      {"exit with a string", "UIExitDialog", {"ok", "more"}, "", {"exit [ok]"}},
      {"modal alert",
       "UIShowModalAlert",
       {"<p>hi</p>"},
       "{\"returnValue\":\"ok\"}",
       {"alert <p>hi</p>"}},
      {"modal alert without html", "UIShowModalAlert", {""}, Err(2), {}},
      {"modal alert with two arguments", "UIShowModalAlert", {"a", "b"}, Err(1), {}},
      {"pasteboard with an argument", "UIGetPasteboardValue", {"x"}, Err(1), {}},
      {"manifest errors with an argument", "UIShowManifestErrors", {"x"}, Err(1), {}},
  };
  for (auto const& c : cases) {
    // Fresh objects for each case keep the request list to that one call. Both sides are attached,
    // so a code of 1 or 2 comes from the arguments and not from a missing window or desktop.
    RecordingWindow window;
    RecordingDesktop desktop;
    BrelinUserInterfaceJSPublisher publisher(nullptr, nullptr);
    publisher.SetDelegate(&window);
    publisher.SetWorkspace(&desktop);
    EXPECT_EQ(Call(publisher, c.method, c.args), c.result) << c.name;
    EXPECT_EQ(window.requests, c.requests) << c.name;
  }
}

// Runs each window method twice with valid arguments, first with no delegate set and then with a
// delegate that returns false, so that argument checks cannot be the cause of the error.
TEST(BrelinUserInterfaceJSPublisherTest, AWindowThatFailsOrIsMissingGives9999) {
  struct Case {
    std::string method;
    Args args;
  } const cases[] = {{"UIResizeWindow", {"1", "2"}},     {"UIShowWindow", {"1"}},
                     {"UISelectInstallLocation", {"/"}}, {"UIExitDialog", {}},
                     {"UIShowModalAlert", {"<p/>"}},     {"UISetCloseBoxEnabled", {"1"}},
                     {"UISetWindowTitle", {"t"}}};
  for (auto const& c : cases) {
    BrelinUserInterfaceJSPublisher unowned(nullptr, nullptr);
    // Without a delegate the title and the close box fail too; their leniency below covers only
    // the answer of a window that exists.
    EXPECT_EQ(Call(unowned, c.method, c.args), Err(9999)) << c.method << " before the delegate";
    RecordingWindow window;
    window.answer = false;
    BrelinUserInterfaceJSPublisher refused(nullptr, nullptr);
    refused.SetDelegate(&window);
    // The title's and the close box's answers do not matter; every other
    // refusal is reported.
    bool ignored = c.method == "UISetWindowTitle" || c.method == "UISetCloseBoxEnabled";
    EXPECT_EQ(Call(refused, c.method, c.args), ignored ? "" : Err(9999)) << c.method << " refused";
  }
}

// Here the window gives nullopt, which is reported as 9999. Compare the refusal test above, where
// a false answer to the same request still counts as success and gives an empty result.
TEST(BrelinUserInterfaceJSPublisherTest, AWindowWithoutCloseBoxRefusesItAndChangesNothing) {
  RecordingWindow alert;
  alert.hasCloseBox = false;
  BrelinUserInterfaceJSPublisher publisher(nullptr, nullptr);
  publisher.SetDelegate(&alert);
  EXPECT_EQ(Call(publisher, "UISetCloseBoxEnabled", {"1"}), Err(9999));
  EXPECT_TRUE(alert.requests.empty());
}

// SetDelegate is left out on purpose: the pasteboard and eject methods must work with the
// workspace alone.
TEST(BrelinUserInterfaceJSPublisherTest, DesktopRequestsNeedNoWindow) {
  RecordingDesktop desktop;
  BrelinUserInterfaceJSPublisher publisher(nullptr, nullptr);
  publisher.SetWorkspace(&desktop);
  // Both kinds of quote get a backslash in the answer, the apostrophe as well as the double quote,
  // so it's becomes it\'s.
  desktop.pasteboard = "it's \"quoted\"";
  EXPECT_EQ(Call(publisher, "UIGetPasteboardValue", {}), "{\"value\":\"it\\'s \\\"quoted\\\"\"}");
  // A failed read must give an error and not an object with an empty value.
  desktop.pasteboard.reset();
  EXPECT_EQ(Call(publisher, "UIGetPasteboardValue", {}), Err(9999));

  EXPECT_EQ(Call(publisher, "UIEjectRemovableMedia", {"/Volumes/Disc"}), "");
  EXPECT_EQ(Call(publisher, "UIEjectRemovableMedia", {""}), Err(2));
  EXPECT_EQ(Call(publisher, "UIEjectRemovableMedia", {}), Err(1));
  // Of the three eject calls only the valid one got through; the empty path and the missing
  // argument stopped before the desktop.
  EXPECT_EQ(desktop.requests, (std::vector<std::string>{"eject /Volumes/Disc"}));
}

// The sample medium with the driver's manifest errors replaced by
// `studioErrors` (none when empty) and, when given, errors for the third
// party payload too.
class ErrorsMedium {
 public:
  // Works on a private copy, so the shared fixture stays unchanged. Both texts go into the XML as
  // they are, so the caller must pass them already escaped, as in &lt;script&gt;.
  ErrorsMedium(std::string const& studioErrors, std::string const& legacyErrors) {
    testsupport::RunShell("cp -R " +
                          testsupport::ShellQuote(std::string(VELTO_FIXTURES_DIR) + "/medium/.") +
                          " " + testsupport::ShellQuote(dir_.Path()));
    std::string studio = dir_.Path() + "/payloads/SampleStudio/SampleStudio.proxy.xml";
    std::string text = testsupport::ReadFile(studio);
    std::string const sample = "<ValidationResults>0 errors</ValidationResults>";
    // If the fixture no longer contains the sample element, find gives npos and replace throws
    // std::out_of_range, so the test stops instead of running on unchanged data.
    text.replace(
        text.find(sample), sample.size(),
        studioErrors.empty() ? "" : "<ValidationResults>" + studioErrors + "</ValidationResults>");
    testsupport::WriteFile(studio, text);
    if (!legacyErrors.empty()) {
      std::string legacy = dir_.Path() + "/payloads/LegacyConverter/LegacyConverter.proxy.xml";
      text = testsupport::ReadFile(legacy);
      // 14 is the length of the closing tag </PayloadInfo>, which is put back after the new
      // element so that the document stays well formed.
      text.replace(text.find("</PayloadInfo>"), 14,
                   "<ValidationResults>" + legacyErrors + "</ValidationResults></PayloadInfo>");
      testsupport::WriteFile(legacy, text);
    }
  }
  std::string const& Path() const { return dir_.Path(); }

 private:
  testsupport::TempDir dir_;
};

// Full paths of regular files only, and an empty list for a folder that does not exist. Sorting is
// needed because directory iteration has no defined order and callers compare whole lists.
std::vector<std::string> FilesUnder(std::string const& folder) {
  std::vector<std::string> names;
  if (!std::filesystem::exists(folder)) return names;
  for (auto const& entry : std::filesystem::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) names.push_back(entry.path().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(BrelinUserInterfaceJSPublisherTest, NoManifestErrorsGive17AndWriteNothing) {
  ErrorsMedium medium("", "");
  InstallerEngine engine{FileSystemPath(medium.Path())};
  ASSERT_TRUE(engine.GetPayloadSessionManager());
  RecordingDesktop desktop;
  BrelinUserInterfaceJSPublisher publisher(&engine, nullptr);
  publisher.SetWorkspace(&desktop);
  // Taken after the session manager has been obtained, so files written while the medium loads do
  // not count as a change made by the call.
  auto before = FilesUnder(testsupport::CurrentRoot().Path());
  EXPECT_EQ(Call(publisher, "UIShowManifestErrors", {}), Err(17));
  EXPECT_EQ(FilesUnder(testsupport::CurrentRoot().Path()), before);
  EXPECT_TRUE(desktop.requests.empty());
  // The session manager is a singleton; releasing it keeps this medium's payloads out of the next
  // test.
  PayloadSessionManager::Release();
}

TEST(BrelinUserInterfaceJSPublisherTest, ManifestErrorPagesAreEscapedUtf8PagesOpenedInTheBrowser) {
  // The XML parser turns the entities back into a real script tag, so the page writer has to
  // escape the text again. The accented letter checks that non-ASCII text survives, and the second
  // error adds another payload to the list.
  ErrorsMedium medium("&lt;script&gt;bad()&lt;/script&gt; é", "missing file");
  InstallerEngine engine{FileSystemPath(medium.Path())};
  ASSERT_TRUE(engine.GetPayloadSessionManager());
  RecordingDesktop desktop;
  BrelinUserInterfaceJSPublisher publisher(&engine, nullptr);
  publisher.SetWorkspace(&desktop);
  ASSERT_EQ(Call(publisher, "UIShowManifestErrors", {}), "{}");

  // Each page is named by the MD5 of its label, so these strings must match byte for byte,
  // including the version, the build in parentheses and the spaces.
  std::string alphaLabel = "Sample Studio 2.0.1 (20260301.m.42)";
  std::string betaLabel = "Legacy Converter 3.1 (20260214.r.7)";
  std::string alphaPage = QRN::HexMD5Digest(alphaLabel.begin(), alphaLabel.end()) + ".html";
  std::string betaPage = QRN::HexMD5Digest(betaLabel.begin(), betaLabel.end()) + ".html";
  ASSERT_EQ(desktop.requests.size(), 1u);
  // Drops the five characters of "open " that the recording desktop puts before the path.
  std::string start = desktop.requests[0].substr(5);
  std::string folder = std::filesystem::path(start).parent_path().string();
  EXPECT_EQ(std::filesystem::path(folder).filename(), "NOLT Setup Errors");
  EXPECT_EQ(std::filesystem::path(start).filename(), "errors.html");
  // The mask leaves only the owner, group and other bits, so a setgid or sticky bit does not
  // matter. Group write is expected, which a plain mkdir under the common umask 022 would not
  // give.
  EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
            static_cast<std::filesystem::perms>(0775));
  // One page for each payload with errors, plus the frame page and the list. Digest names have no
  // predictable order, so this list is sorted in the same way as FilesUnder sorts its own.
  std::vector<std::string> expected{folder + "/" + alphaPage, folder + "/" + betaPage,
                                    folder + "/errors.html", folder + "/payloads.html"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FilesUnder(folder), expected);

  EXPECT_EQ(testsupport::ReadFile(folder + "/errors.html"),
            BrelinUserInterfaceJSPublisher::kErrorFramePage);
  std::string list = testsupport::ReadFile(folder + "/payloads.html");
  EXPECT_NE(list.find("charset=utf-8"), std::string::npos);
  EXPECT_EQ(list.find("iso-8859-1"), std::string::npos);
  // The link must use the digest name of the page that was written, and its target sends that page
  // to the frame called errors.
  EXPECT_NE(list.find("<a href=\"" + alphaPage + "\" target=\"errors\">" + alphaLabel + "</a>"),
            std::string::npos)
      << list;
  // Labels in order: "Legacy ..." before "Sample ...".
  EXPECT_LT(list.find(betaPage), list.find(alphaPage));
  std::string alpha = testsupport::ReadFile(folder + "/" + alphaPage);
  EXPECT_NE(alpha.find("charset=utf-8"), std::string::npos);
  EXPECT_EQ(alpha.find("<script>"), std::string::npos) << alpha;
  // The markup appears as entities while the accented letter stays as plain UTF-8, which is why
  // the charset line checked above has to be right.
  EXPECT_NE(alpha.find("&lt;script&gt;bad()&lt;/script&gt; é"), std::string::npos) << alpha;

  // A second run replaces the pages; a browser that cannot open them fails.
  desktop.opens = false;
  EXPECT_EQ(Call(publisher, "UIShowManifestErrors", {}), Err(9999));
  // The same labels give the same digests, so the second run ends with the same file names and
  // adds none, even though opening failed.
  EXPECT_EQ(FilesUnder(folder), expected);
  PayloadSessionManager::Release();
}

}  // namespace
