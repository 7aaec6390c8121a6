#pragma once
// Running whole payload sequences in a test: a bundle with the installer's own
// framing scripts, payload folders built into disk images, the uninstall files
// of the test system root, and a log that keeps what the engine wrote.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "ActionsTestSupport.h"
#include "platform/MainBundle.h"
#include "support/PayloadImages.h"
#include "support/TestSystemRoot.h"

namespace actionstest {

namespace fs = std::filesystem;

// A main bundle "Setup.app" holding a copy of the framing scripts, in use
// while the object lives.
class TestBundle {
 public:
  TestBundle() {
    fs::path folder = fs::path(dir_.Path()) / "Setup.app" / "Contents" / "SharedSupport";
    fs::create_directories(folder);
    for (auto const& script : fs::directory_iterator(VELTO_SOURCE_DIR "/app/bundle/SharedSupport"))
      fs::copy_file(script.path(), folder / script.path().filename());
    platform::MainBundle::SetPathForTesting(dir_.Path() + "/Setup.app");
  }
  ~TestBundle() { platform::MainBundle::SetPathForTesting(""); }
  std::string SharedSupport() const { return dir_.Path() + "/Setup.app/Contents/SharedSupport"; }
  std::string Script(std::string const& name) const { return SharedSupport() + "/" + name; }

 private:
  testsupport::TempDir dir_;
};

inline std::string ProxyText(std::string const& code, std::set<std::string> const& upgrades = {}) {
  std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<PayloadInfo version=\"1.0\">\n";
  text += "  <InstallerProperties>\n";
  if (!code.empty()) text += "    <Property name=\"VeltoCode\">" + code + "</Property>\n";
  text += "    <Property name=\"ProductName\">Test Payload</Property>\n";
  text += "  </InstallerProperties>\n  <Upgrades>\n";
  for (auto const& upgraded : upgrades) text += "    <VeltoCode>" + upgraded + "</VeltoCode>\n";
  text += "  </Upgrades>\n</PayloadInfo>\n";
  return text;
}

// A payload image made from a folder: Proxy.xml, Conditions.js,
// Instructions.js and Assets; a script given as nullptr is left out.
inline std::string MakePayloadImage(std::string const& where, std::string const& name,
                                    std::string const& proxy, char const* conditions,
                                    char const* instructions) {
  std::string folder = where + "/" + name + ".image";
  fs::create_directories(folder + "/Assets");
  testsupport::WriteFile(folder + "/Proxy.xml", proxy);
  if (conditions) testsupport::WriteFile(folder + "/Conditions.js", conditions);
  if (instructions) testsupport::WriteFile(folder + "/Instructions.js", instructions);
  return testsupport::BuildImage(folder, where + "/" + name + ".dmg");
}

// The image of a payload folder of the sample medium (`folder` relative to
// it), built into `where` as `name`.dmg.
inline std::string BuildSampleImage(std::string const& where, std::string const& folder,
                                    std::string const& name) {
  return testsupport::BuildImage(std::string(VELTO_FIXTURES_DIR "/medium/") + folder,
                                 where + "/" + name + ".dmg");
}

inline std::string UninstallFolder() {
  return testsupport::CurrentRoot().Resolve("/Library/Application Support/Velto/Uninstall");
}
inline std::string UninstallScript(std::string const& identifier) {
  return UninstallFolder() + "/" + identifier + ".js";
}
inline std::string UninstallDatabase(std::string const& identifier) {
  return UninstallFolder() + "/" + identifier + ".db";
}
inline bool Exists(std::string const& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

inline bool Contains(std::vector<std::string> const& lines, std::string const& text) {
  for (auto const& line : lines)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace actionstest
