// CopyFile against "cp -a" on the same data, round by round, on one file
// system (under /tmp): one 200 MB file, and a tree of 2,000 small files. cp is
// started directly, without a shell. The run ends with the ratio of each pair
// (CopyFile time / cp -a time).
//
// Not run in CI. Run: build/bench/copy_file_bench

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "foundation/FileSystemUtils.h"
#include "platform/FileMetadata.h"

namespace {

namespace fs = std::filesystem;

// A whole multiple of the 1 MiB block that MakeLargeFile writes, so 200 writes give exactly
// 209,715,200 bytes; another size could be overshot by part of a block.
constexpr size_t kLargeSize = 200u * 1024 * 1024;
constexpr int kTreeFolders = 20;
constexpr int kFilesPerFolder = 100;

class Workspace {
 public:
  Workspace() {
    std::string pattern = "/tmp/velto-copybench-XXXXXX";
    // mkdtemp writes the final name over the X's in the buffer, so path_ can be taken from pattern
    // only after the call.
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
    // Makes neighbouring bytes differ: the product is shifted right by 13 and its low eight bits
    // are kept, so i = 0 gives 0 and i = 1 gives 324027, of which 187 remains.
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
        // Sizes follow the index within the folder: i = 0 gives 512 bytes, i = 84 gives 8,660, and
        // i = 85 wraps (8245 % 8192 = 53) to 565.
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

// Benchmark functions receive nothing but the state, so main leaves the workspace here before it
// runs them. Not owned: it points to a local of main.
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
    // The first failure ends the whole walk and leaves a partial copy, which BM_CopyTree removes
    // after its rounds.
    if (isDirectory ? !CopyTree(child, target) : !FileSystemUtils::CopyFile(child, target))
      return false;
  }
  return true;
}

extern "C" char** environ;

bool RunCp(const std::string& from, const std::string& to) {
  std::string program = "cp", option = "-a", source = from, target = to;
  char* argv[] = {program.data(), option.data(), source.data(), target.data(), nullptr};
  pid_t child = 0;
  if (::posix_spawnp(&child, "cp", nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  // A signal handled in this process can break off the wait with EINTR; it must then start again,
  // or the clock would stop while cp is still copying.
  while (::waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Run untimed before each side: the previous copy goes and the disk settles.
std::function<void()> Clear(const std::string& path) {
  // Holds the path by value because the closure outlives this call. The removal matters to cp -a:
  // given an existing folder as target it would copy into it, making tree-cp/tree. The sync writes
  // out what the other side left dirty, so that the next timed run does not pay for it.
  return [path] {
    fs::remove_all(path);
    ::sync();
  };
}

void BM_CopyLarge(benchmark::State& state) {
  const std::string ours = gWorkspace->Out("large-copy"), theirs = gWorkspace->Out("large-cp");
  bench_support::RunPaired(state,
                           {Clear(ours),
                            [&] {
                              return FileSystemUtils::CopyFile(FileSystemPath(gWorkspace->Large()),
                                                               FileSystemPath(ours));
                            }},
                           {Clear(theirs), [&] { return RunCp(gWorkspace->Large(), theirs); }});
  fs::remove_all(ours);
  fs::remove_all(theirs);
  // One copy a round is counted, because the reported time is CopyFile's alone: 6 rounds give
  // 1,258,291,200 bytes.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLargeSize));
}

void BM_CopyTree(benchmark::State& state) {
  const std::string ours = gWorkspace->Out("tree-copy"), theirs = gWorkspace->Out("tree-cp");
  bench_support::RunPaired(
      state,
      {Clear(ours),
       [&] { return CopyTree(FileSystemPath(gWorkspace->Tree()), FileSystemPath(ours)); }},
      {Clear(theirs), [&] { return RunCp(gWorkspace->Tree(), theirs); }});
  fs::remove_all(ours);
  fs::remove_all(theirs);
  state.SetItemsProcessed(int64_t(state.iterations()) * kTreeFolders * kFilesPerFolder);
}

// The counts are even so that each side goes first equally often: three times each here, five
// times each for the tree.
BENCHMARK(BM_CopyLarge)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);
BENCHMARK(BM_CopyTree)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Workspace workspace;
  gWorkspace = &workspace;
  bench_support::RunWithRatios();
  return 0;
}
