// Building the payload session of a generated medium of 500 payloads (finding,
// loading and placing every payload, with the session log), against finding the
// same 500 proxy files the way the session does (listing the payloads folder
// and each payload's folder) and parsing them with libxml2 alone, round by
// round. At the end the run prints the session's time over the baseline's.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "foundation/FileSystemPath.h"
#include "payload/PayloadSessionManager.h"
#include "platform/SystemRoot.h"

namespace {

constexpr int kPayloads = 500;

// A proxy in the shape of the installer's: properties, languages, relations,
// install folders and add/remove information.
std::string ProxyXml(int i) {
  const std::string n = std::to_string(i);
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<PayloadInfo version=\"1.0\">\n";
  xml += "  <InstallerProperties>\n";
  xml += "    <Property name=\"VeltoCode\">{" + n + "-4D2A-91B7-0C5E}</Property>\n";
  xml += "    <Property name=\"ProductName\">Component " + n + "</Property>\n";
  xml += "    <Property name=\"ProductVersion\">1." + n + ".0</Property>\n";
  xml += "  </InstallerProperties>\n";
  xml += "  <BuildInfo><Property name=\"Created\">2026-01-01 " + n + "</Property></BuildInfo>\n";
  xml +=
      "  <Languages languageIndependent=\"0\"><Language>en_US</Language>"
      "<Language>fr_FR</Language><Language>de_DE</Language></Languages>\n";
  xml += "  <Satisfies><ProductInfo><Family>Suite</Family><ProductName>Component " + n +
         "</ProductName><ProductVersion>1.0</ProductVersion></ProductInfo></Satisfies>\n";
  xml += "  <Upgrades><VeltoCode>{old-" + n + "}</VeltoCode></Upgrades>\n";
  xml += "  <InstallDir><Platform name=\"OSX\" folderName=\"Component " + n +
         "\" isFixed=\"0\">/Applications</Platform></InstallDir>\n";
  xml += "  <AddRemoveInfo><DisplayName><Value lang=\"en_US\">Component " + n +
         " &amp; friends</Value></DisplayName></AddRemoveInfo>\n";
  xml += "</PayloadInfo>\n";
  return xml;
}

struct Medium {
  Medium() {
    char pattern[] = "/tmp/payload-session-bench-XXXXXX";
    folder = mkdtemp(pattern);
    // A system root of the bench's own, so the session log and the database
    // stay inside it.
    root = folder + "/root";
    std::filesystem::create_directories(root + "/Library/Application Support");
    std::filesystem::create_directories(root + "/Library/Logs");
    std::filesystem::create_directories(root + "/Volumes");
    platform::SystemRoot::SetForTesting(root);

    parent = folder + "/medium";
    std::string setup = "<Setup><Driver folder=\"Payload0\"/></Setup>\n";
    std::filesystem::create_directories(parent + "/payloads");
    std::ofstream(parent + "/payloads/Setup.xml") << setup;
    for (int i = 0; i < kPayloads; ++i) {
      const std::string dir = parent + "/payloads/Payload" + std::to_string(i);
      std::filesystem::create_directories(dir);
      const std::string proxy = dir + "/Payload" + std::to_string(i) + ".proxy.xml";
      std::ofstream(proxy) << ProxyXml(i);
      std::ofstream(dir + "/Payload" + std::to_string(i) + ".dmg") << "image";
    }
  }
  ~Medium() { std::filesystem::remove_all(folder); }
  std::string folder, root, parent;
};

Medium& TheMedium() {
  static Medium medium;
  return medium;
}

bool PayloadSession() {
  FileSystemPath parent(TheMedium().parent);
  if (!PayloadSessionManager::Initialize(parent, PayloadProxyFileConstants::kEitherProxyFile))
    return false;
  auto session = PayloadSessionManager::Instance();
  bool ok = session->UpdatePayloadMediaData(nullptr, parent, nullptr) &&
            session->GetSessionVeltoCodes().size() == kPayloads;
  benchmark::DoNotOptimize(session->GetSessionKey());
  PayloadSessionManager::Release();
  return ok;
}

bool EndsWith(const std::string& name, const std::string& ending) {
  return name.size() >= ending.size() &&
         name.compare(name.size() - ending.size(), ending.size(), ending) == 0;
}

// The entries of a folder with their types (".", ".." left out).
std::vector<std::pair<std::string, bool>> List(const std::string& folder) {
  std::vector<std::pair<std::string, bool>> entries;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return entries;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool isDirectory = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN)
      isDirectory = std::filesystem::is_directory(folder + "/" + name);
    entries.emplace_back(std::move(name), isDirectory);
  }
  ::closedir(dir);
  return entries;
}

bool LibxmlParse() {
  const std::string payloads = TheMedium().parent + "/payloads";
  int parsed = 0;
  for (const auto& [name, isDirectory] : List(payloads)) {
    if (!isDirectory) continue;
    const std::string folder = payloads + "/" + name;
    for (const auto& file : List(folder)) {
      if (file.second || !EndsWith(file.first, ".proxy.xml")) continue;
      xmlDocPtr doc = xmlReadFile((folder + "/" + file.first).c_str(), nullptr, XML_PARSE_NONET);
      if (!doc) return false;
      xmlFreeDoc(doc);
      ++parsed;
      break;
    }
  }
  return parsed == kPayloads;
}

void BM_PayloadSession(benchmark::State& state) {
  bench_support::RunPaired(state, {nullptr, PayloadSession}, {nullptr, LibxmlParse});
}

BENCHMARK(BM_PayloadSession)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TheMedium();
  bench_support::RunWithRatios();
  return 0;
}
