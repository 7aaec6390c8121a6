/*
 * Checks the two folder lists that the script function QIMGetBrowserPaths returns. Browsers are
 * faked as bundles holding just an Info.plist and an empty MacOS folder inside the test's system
 * root, and the function is then evaluated in the fixture's script engine. Its answer is compared
 * as JSON text, so the order of the folders counts as much as their names.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "ProgramsTestSupport.h"
#include "platform/PropertyList.h"

using namespace actionstest;
using platform::PlistDict;

namespace {

// A fake application bundle under the root's Applications folder.
std::string MakeBrowser(std::string const& relative, PlistDict info) {
  std::string app = InRoot("/Applications/" + relative);
  std::filesystem::create_directories(app + "/Contents/MacOS");
  std::string error;
  EXPECT_TRUE(platform::PropertyList::WriteXmlFile(app + "/Contents/Info.plist", info, error));
  return app;
}

// Gives the text JSON.stringify makes of two string arrays: the lists {"/a", "/b"} and {} become
// [["/a","/b"],[]]. Items are not escaped, so a path with a quote or backslash in it would not
// match.
std::string Json(std::vector<std::string> const& xpt, std::vector<std::string> const& plugins) {
  auto list = [](std::vector<std::string> const& items) {
    std::string out = "[";
    // The text is longer than the opening bracket once an item has been added, so the first item
    // gets no comma.
    for (auto const& item : items) out += (out.size() > 1 ? "," : "") + ("\"" + item + "\"");
    return out + "]";
  };
  return "[" + list(xpt) + "," + list(plugins) + "]";
}

std::string Components(std::string const& app) { return app + "/Contents/MacOS/Components"; }

TEST(QIMGetBrowserPaths, WithoutNetscapeFamilyBrowsersOnlyThePlugInsFolder) {
  ScriptFixture f;
  std::string plugins = InRoot("/Library/Internet Plug-Ins");
  // With the folder gone beforehand, the is_directory check below proves that the call itself
  // makes it.
  std::filesystem::remove_all(plugins);
  // A browser of another family does not count.
  MakeBrowser("Other.app", {{"CFBundleSignature", "OWEB"}});
  EXPECT_EQ(f.Eval("JSON.stringify(QIMGetBrowserPaths())"), Json({plugins}, {plugins}));
  EXPECT_TRUE(std::filesystem::is_directory(plugins));
  EXPECT_EQ(f.CodeOf("QIMGetBrowserPaths(1)"), "20");
}

TEST(QIMGetBrowserPaths, ABrowserFoundByItsCreatorAddsItsComponentsFolder) {
  ScriptFixture f;
  std::string plugins = InRoot("/Library/Internet Plug-Ins");
  std::string navigator = MakeBrowser("Navigator 9.app", {{"CFBundleSignature", "MOSS"}});
  EXPECT_EQ(f.Eval("JSON.stringify(QIMGetBrowserPaths())"),
            Json({Components(navigator), plugins}, {plugins}));
}

TEST(QIMGetBrowserPaths, SeveralBrowsersInPathOrderEachFolderOnce) {
  ScriptFixture f;
  std::string plugins = InRoot("/Library/Internet Plug-Ins");
  // Found by name, and by creator inside a folder of applications.
  std::string netscape = MakeBrowser("Netscape.app", {});
  std::string mozilla = MakeBrowser("Utilities/Mozilla Suite.app", {{"CFBundleSignature", "MOZZ"}});
  // The function is expected to sort by path, not by the order of discovery. Here that puts
  // Netscape.app first, then Utilities/Mozilla Suite.app, and the plug-ins folder under /Library
  // last.
  std::vector<std::string> xpt{plugins, Components(netscape), Components(mozilla)};
  std::sort(xpt.begin(), xpt.end());
  EXPECT_EQ(f.Eval("JSON.stringify(QIMGetBrowserPaths())"), Json(xpt, {plugins}));
}

TEST(QIMGetBrowserPaths, WithoutAPlugInsFolderItIsLeftOut) {
  ScriptFixture f;
  std::string plugins = InRoot("/Library/Internet Plug-Ins");
  std::filesystem::remove_all(plugins);
  // A plain file at this path keeps the folder from being made, so it must vanish from both lists.
  testsupport::WriteFile(plugins, "a file where the folder belongs");
  EXPECT_EQ(f.Eval("JSON.stringify(QIMGetBrowserPaths())"), Json({}, {}));
  std::string netscape = MakeBrowser("Netscape.app", {});
  EXPECT_EQ(f.Eval("JSON.stringify(QIMGetBrowserPaths())"), Json({Components(netscape)}, {}));
}

}  // namespace
