// Loading and saving a 5 MB XML document through the document model, against
// libxml2's own parse and save of the same file, round by round. libxml2's save
// is given the model's durability: a temporary file, synced, renamed into place
// and the folder synced. At the end the run prints the model's time over
// libxml2's for load, save and both.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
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

bool ModelLoad() {
  std::shared_ptr<XmlDocument> document;
  bool ok = XmlDocument::Load(TheFiles().input, document);
  benchmark::DoNotOptimize(document);
  return ok;
}

bool LibxmlLoad() {
  xmlDocPtr doc = xmlReadFile(TheFiles().input.c_str(), nullptr, XML_PARSE_NONET);
  xmlFreeDoc(doc);
  return doc != nullptr;
}

bool ModelSave(const XmlDocument& document) {
  return document.Save(TheFiles().folder + "/model-out.xml", true);
}

// Written as the model writes: into a temporary file that is synced and then
// renamed over the target, with the folder synced after.
bool LibxmlSave(xmlDocPtr doc) {
  const std::string target = TheFiles().folder + "/libxml-out.xml";
  const std::string temporary = TheFiles().folder + "/.libxml-out.xml.tmp";
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  xmlOutputBufferPtr out = xmlOutputBufferCreateFd(fd, nullptr);
  bool ok = out && xmlSaveFormatFileTo(out, doc, "utf-8", 1) >= 0;  // closes `out`
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
  int folder = ::open(TheFiles().folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    (void)::fsync(folder);
    ::close(folder);
  }
  return ok;
}

void BM_Load(benchmark::State& state) {
  bench_support::RunPaired(state, {nullptr, ModelLoad}, {nullptr, LibxmlLoad});
  state.SetBytesProcessed(state.iterations() * TheFiles().bytes);
}

void BM_Save(benchmark::State& state) {
  std::shared_ptr<XmlDocument> document;
  xmlDocPtr doc = xmlReadFile(TheFiles().input.c_str(), nullptr, XML_PARSE_NONET);
  if (!XmlDocument::Load(TheFiles().input, document) || !doc) {
    state.SkipWithError("load failed");
  } else {
    bench_support::RunPaired(state, {nullptr, [&] { return ModelSave(*document); }},
                             {nullptr, [&] { return LibxmlSave(doc); }});
  }
  xmlFreeDoc(doc);
  state.SetBytesProcessed(state.iterations() * TheFiles().bytes);
}

void BM_LoadSave(benchmark::State& state) {
  bench_support::RunPaired(
      state,
      {nullptr,
       [] {
         std::shared_ptr<XmlDocument> document;
         return XmlDocument::Load(TheFiles().input, document) && ModelSave(*document);
       }},
      {nullptr, [] {
         xmlDocPtr doc = xmlReadFile(TheFiles().input.c_str(), nullptr, XML_PARSE_NONET);
         bool ok = doc && LibxmlSave(doc);
         xmlFreeDoc(doc);
         return ok;
       }});
}

BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_LoadSave)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TheFiles();
  bench_support::RunWithRatios();
  return 0;
}
