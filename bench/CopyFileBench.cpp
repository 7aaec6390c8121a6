// CopyFile against "cp -a" on the same data in the same run, on one file
// system (under /tmp): one 200 MB file, and a tree of 2,000 small files. The
// run ends with the ratio of each pair (CopyFile time / cp -a time).
//
// Not run in CI. Run: build/bench/copy_file_bench

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/FileSystemUtils.h"
#include "platform/FileMetadata.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kLargeSize = 200u * 1024 * 1024;
constexpr int kTreeFolders = 20;
constexpr int kFilesPerFolder = 100;

class Workspace {
 public:
  Workspace() {
    std::string pattern = "/tmp/velto-copybench-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    MakeLargeFile();
    MakeTree();
  }
  ~Workspace() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  std::string Large() const { return path_ + "/large"; }
  std::string Tree() const { return path_ + "/tree"; }
  std::string Out(const std::string& name) const { return path_ + "/" + name; }

 private:
  void MakeLargeFile() {
    std::vector<char> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i) block[i] = char(i * 2654435761u >> 13);
    std::ofstream out(Large(), std::ios::binary);
    for (size_t written = 0; written < kLargeSize; written += block.size())
      out.write(block.data(), block.size());
    out.close();
    platform::WriteResourceFork(Large(), std::vector<uint8_t>(1000, 7));
  }
  void MakeTree() {
    for (int f = 0; f < kTreeFolders; ++f) {
      std::string folder = Tree() + "/folder" + std::to_string(f);
      fs::create_directories(folder);
      for (int i = 0; i < kFilesPerFolder; ++i) {
        std::ofstream out(folder + "/file" + std::to_string(i), std::ios::binary);
        out << std::string(512 + (i * 97) % 8192, char('a' + i % 26));
        out.close();
        if (i % 10 == 0)
          platform::WriteResourceFork(folder + "/file" + std::to_string(i),
                                      std::vector<uint8_t>(300, uint8_t(i)));
      }
    }
  }
  std::string path_;
};

Workspace* gWorkspace = nullptr;

// Copies a folder tree with the system's own operations, as an install does.
bool CopyTree(const FileSystemPath& from, const FileSystemPath& to) {
  unsigned short mode = 0755;
  FileSystemUtilsMac::GetMode(from, mode);
  if (!FileSystemUtilsMac::CreateDirectory(to, mode, true)) return false;
  std::vector<FileSystemPath> children;
  if (!FileSystemUtils::ChildrenForDirectory(from, children)) return false;
  for (const auto& child : children) {
    FileSystemPath target = to;
    target.AppendUTF8Segment(child.NameAsUTF8String());
    bool isDirectory = false;
    FileSystemUtils::IsDirectory(child, isDirectory);
    if (isDirectory ? !CopyTree(child, target) : !FileSystemUtils::CopyFile(child, target))
      return false;
  }
  return true;
}

void RunCp(benchmark::State& state, const std::string& from, const std::string& to) {
  std::string command = "cp -a '" + from + "' '" + to + "'";
  if (std::system(command.c_str()) != 0) state.SkipWithError("cp -a failed");
}

void Remove(benchmark::State& state, const std::string& path) {
  state.PauseTiming();
  fs::remove_all(path);
  ::sync();
  state.ResumeTiming();
}

void BM_CopyFileLarge(benchmark::State& state) {
  const std::string to = gWorkspace->Out("large-copy");
  for (auto _ : state) {
    if (!FileSystemUtils::CopyFile(FileSystemPath(gWorkspace->Large()), FileSystemPath(to)))
      state.SkipWithError("CopyFile failed");
    Remove(state, to);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLargeSize));
}

void BM_CpLarge(benchmark::State& state) {
  const std::string to = gWorkspace->Out("large-cp");
  for (auto _ : state) {
    RunCp(state, gWorkspace->Large(), to);
    Remove(state, to);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLargeSize));
}

void BM_CopyFileTree(benchmark::State& state) {
  const std::string to = gWorkspace->Out("tree-copy");
  for (auto _ : state) {
    if (!CopyTree(FileSystemPath(gWorkspace->Tree()), FileSystemPath(to)))
      state.SkipWithError("tree copy failed");
    Remove(state, to);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kTreeFolders * kFilesPerFolder);
}

void BM_CpTree(benchmark::State& state) {
  const std::string to = gWorkspace->Out("tree-cp");
  for (auto _ : state) {
    RunCp(state, gWorkspace->Tree(), to);
    Remove(state, to);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kTreeFolders * kFilesPerFolder);
}

// Interleaved pairs, so that both sides of a ratio see the same cache state.
BENCHMARK(BM_CopyFileLarge)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_CpLarge)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_CopyFileTree)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_CpTree)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// Keeps each benchmark's mean real time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs)
      if (run.run_type == Run::RT_Iteration)
        times_[run.run_name.function_name] = run.GetAdjustedRealTime();
  }
  void PrintRatios() const {
    auto ratio = [&](const char* ours, const char* cp) {
      auto a = times_.find(ours), b = times_.find(cp);
      if (a == times_.end() || b == times_.end() || b->second <= 0) return;
      std::printf("%s / %s = %.2f\n", ours, cp, a->second / b->second);
    };
    ratio("BM_CopyFileLarge", "BM_CpLarge");
    ratio("BM_CopyFileTree", "BM_CpTree");
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Workspace workspace;
  gWorkspace = &workspace;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
