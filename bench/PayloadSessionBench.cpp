// Building the payload session of a generated medium of 500 payloads (finding,
// loading and placing every payload, with the session log), against parsing the
// same 500 proxy files with libxml2 alone, in the same run. At the end the run
// prints the session's time over libxml2's.

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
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
      proxies.push_back(proxy);
    }
  }
  ~Medium() { std::filesystem::remove_all(folder); }
  std::string folder, root, parent;
  std::vector<std::string> proxies;
};

Medium& TheMedium() {
  static Medium medium;
  return medium;
}

void PayloadSession(benchmark::State& state) {
  FileSystemPath parent(TheMedium().parent);
  for (auto _ : state) {
    if (!PayloadSessionManager::Initialize(parent, PayloadProxyFileConstants::kEitherProxyFile)) {
      state.SkipWithError("session not built");
      break;
    }
    auto session = PayloadSessionManager::Instance();
    if (!session->UpdatePayloadMediaData(nullptr, parent, nullptr) ||
        session->GetSessionVeltoCodes().size() != kPayloads) {
      state.SkipWithError("session incomplete");
    }
    benchmark::DoNotOptimize(session->GetSessionKey());
    PayloadSessionManager::Release();
  }
}

void LibxmlParse(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& proxy : TheMedium().proxies) {
      xmlDocPtr doc = xmlReadFile(proxy.c_str(), nullptr, XML_PARSE_NONET);
      if (!doc) state.SkipWithError("parse failed");
      xmlFreeDoc(doc);
    }
  }
}

BENCHMARK(PayloadSession)->Unit(benchmark::kMillisecond);
BENCHMARK(LibxmlParse)->Unit(benchmark::kMillisecond);

// Prints the session's time over libxml2's after the table.
void PrintRatio(const bench_support::RatioReporter& reporter) {
  if (auto ratio = reporter.Ratio("PayloadSession", "LibxmlParse"))
    std::printf("\n%d payloads (wall-clock time): session/libxml2 = %.2f\n", kPayloads, *ratio);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TheMedium();
  bench_support::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatio(reporter);
  benchmark::Shutdown();
  return 0;
}
