// Loading and saving a 5 MB XML document through the document model, against
// libxml2's own parse and save of the same file in the same run. At the end the
// run prints the model's time over libxml2's for load, save and both.

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "foundation/XmlDocument.h"

namespace {

// A document in the shape of the installer's files: nested records with
// attributes, short texts, an occasional entity and some mixed content.
std::string MakeDocument(size_t targetBytes) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Payloads version=\"1\">\n";
  for (int i = 0; xml.size() < targetBytes; ++i) {
    std::string n = std::to_string(i);
    xml += "  <Payload code=\"{" + n + "-4D2A-91B7}\" languageIndependent=\"0\" isFixed=\"1\">\n";
    xml += "    <Name>Component number " + n + " &amp; friends</Name>\n";
    xml += "    <Version>1." + n + ".0</Version>\n";
    xml += "    <Languages><Language>en_US</Language><Language>fr_FR</Language></Languages>\n";
    xml += "    <Options><Option name=\"Quiet\">1</Option><Option name=\"Size\">" + n +
           "</Option></Options>\n";
    xml += "    <Note>Installs into <Path>/Applications/Sample " + n +
           "</Path> when asked &lt;always&gt;.</Note>\n";
    xml += "  </Payload>\n";
  }
  xml += "</Payloads>\n";
  return xml;
}

struct Files {
  Files() {
    char pattern[] = "/tmp/xml-model-bench-XXXXXX";
    folder = mkdtemp(pattern);
    input = folder + "/input.xml";
    std::ofstream(input, std::ios::binary) << MakeDocument(5u << 20);
    bytes = std::filesystem::file_size(input);
  }
  ~Files() { std::filesystem::remove_all(folder); }
  std::string folder, input;
  size_t bytes = 0;
};

Files& TheFiles() {
  static Files files;
  return files;
}

void ModelLoad(benchmark::State& state) {
  for (auto _ : state) {
    std::shared_ptr<XmlDocument> document;
    if (!XmlDocument::Load(TheFiles().input, document)) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(document);
  }
  state.SetBytesProcessed(state.iterations() * TheFiles().bytes);
}

void LibxmlLoad(benchmark::State& state) {
  for (auto _ : state) {
    xmlDocPtr doc = xmlReadFile(TheFiles().input.c_str(), nullptr, XML_PARSE_NONET);
    if (!doc) state.SkipWithError("load failed");
    xmlFreeDoc(doc);
  }
  state.SetBytesProcessed(state.iterations() * TheFiles().bytes);
}

void ModelSave(benchmark::State& state) {
  std::shared_ptr<XmlDocument> document;
  XmlDocument::Load(TheFiles().input, document);
  std::string out = TheFiles().folder + "/model-out.xml";
  for (auto _ : state) {
    if (!document->Save(out, true)) state.SkipWithError("save failed");
  }
  state.SetBytesProcessed(state.iterations() * TheFiles().bytes);
}

void LibxmlSave(benchmark::State& state) {
  xmlDocPtr doc = xmlReadFile(TheFiles().input.c_str(), nullptr, XML_PARSE_NONET);
  std::string out = TheFiles().folder + "/libxml-out.xml";
  for (auto _ : state) {
    if (xmlSaveFormatFileEnc(out.c_str(), doc, "utf-8", 1) < 0) state.SkipWithError("save failed");
  }
  xmlFreeDoc(doc);
  state.SetBytesProcessed(state.iterations() * TheFiles().bytes);
}

void ModelLoadSave(benchmark::State& state) {
  std::string out = TheFiles().folder + "/model-out.xml";
  for (auto _ : state) {
    std::shared_ptr<XmlDocument> document;
    if (!XmlDocument::Load(TheFiles().input, document) || !document->Save(out, true)) {
      state.SkipWithError("load or save failed");
    }
  }
}

void LibxmlLoadSave(benchmark::State& state) {
  std::string out = TheFiles().folder + "/libxml-out.xml";
  for (auto _ : state) {
    xmlDocPtr doc = xmlReadFile(TheFiles().input.c_str(), nullptr, XML_PARSE_NONET);
    if (!doc || xmlSaveFormatFileEnc(out.c_str(), doc, "utf-8", 1) < 0) {
      state.SkipWithError("load or save failed");
    }
    xmlFreeDoc(doc);
  }
}

BENCHMARK(ModelLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(LibxmlLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(ModelSave)->Unit(benchmark::kMillisecond);
BENCHMARK(LibxmlSave)->Unit(benchmark::kMillisecond);
BENCHMARK(ModelLoadSave)->Unit(benchmark::kMillisecond);
BENCHMARK(LibxmlLoadSave)->Unit(benchmark::kMillisecond);

// Prints the model's time over libxml2's for load, save and both after the table.
void PrintRatios(const bench_support::RatioReporter& reporter) {
  const char* pairs[][2] = {{"ModelLoad", "LibxmlLoad"},
                            {"ModelSave", "LibxmlSave"},
                            {"ModelLoadSave", "LibxmlLoadSave"}};
  std::printf("\nDocument: %zu bytes (wall-clock time; the model's save also syncs the file)\n",
              TheFiles().bytes);
  for (const auto& pair : pairs) {
    if (auto ratio = reporter.Ratio(pair[0], pair[1]))
      std::printf("%-14s model/libxml2 = %.2f\n", pair[0], *ratio);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TheFiles();
  bench_support::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatios(reporter);
  benchmark::Shutdown();
  return 0;
}
