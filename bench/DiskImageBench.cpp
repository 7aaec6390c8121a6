// Attaching a 200 MB payload image through the disk-image stand-in against
// extracting the same image with bsdtar directly, in one run. The attach
// includes everything the installer pays for: the pass-phrase digest run, the
// tool start and the property-list report. Prints the ratio at the end.

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>

#include "BenchSupport.h"
#include "foundation/DiskImageMounter.h"
#include "foundation/ExecUtils.h"
#include "platform/SystemRoot.h"

namespace fs = std::filesystem;

namespace {

int Shell(const std::string& line) {
  int status = std::system(line.c_str());
  return status == -1 ? -1 : WEXITSTATUS(status);
}

// One system root and one 200 MB image for the whole run.
struct Fixture {
  std::string work;
  std::string image;

  Fixture() {
    char pattern[] = "/tmp/velto-bench-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    work = pattern;
    std::string root = work + "/root";
    if (Shell("'" VELTO_SOURCE_DIR "/tools/make-system-root' '" + root + "' --tools '" +
              VELTO_STANDIN_ROOT "'") != 0)
      throw std::runtime_error("make-system-root failed");
    platform::SystemRoot::SetForTesting(root);

    // A payload's mix: a few large files and many small ones, 200 MB in all,
    // of data that does not compress away.
    std::string payload = work + "/payload";
    fs::create_directories(payload + "/Assets/small");
    std::mt19937_64 random(42);
    std::string block(1 << 20, '\0');
    auto fill = [&](std::string& bytes) {
      for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        uint64_t v = random();
        std::memcpy(&bytes[i], &v, 8);
      }
    };
    for (int f = 0; f < 19; ++f) {
      std::ofstream out(payload + "/Assets/large-" + std::to_string(f), std::ios::binary);
      for (int mb = 0; mb < 10; ++mb) {
        fill(block);
        out.write(block.data(), block.size());
      }
    }
    std::string small(5120, '\0');
    for (int f = 0; f < 2048; ++f) {
      fill(small);
      std::ofstream(payload + "/Assets/small/file-" + std::to_string(f), std::ios::binary)
          .write(small.data(), small.size());
    }
    image = work + "/Payload.dmg";
    if (Shell("'" VELTO_SOURCE_DIR "/tools/make-payload-image' '" + payload + "' '" + image +
              "'") != 0)
      throw std::runtime_error("make-payload-image failed");
    fs::remove_all(payload);
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(work, ec);
  }
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

// One attach through the stand-in (what the installer does), detached again.
bool AttachOnce(DiskImageMounter& mounter) { return mounter.MountHidden(); }

// One extraction of the same image with bsdtar into `target`.
bool ExtractOnce(Fixture& f, const std::string& target) {
  fs::create_directory(target);
  bool ioError = false;
  return ExecUtils::RunExecutable({"/usr/bin/bsdtar", "-xpf", f.image, "-C", target}, nullptr, 0,
                                  nullptr, ioError, true) == 0;
}

void BM_AttachThroughStandIn(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    DiskImageMounter mounter{FileSystemPath(f.image)};
    if (!AttachOnce(mounter)) {
      state.SkipWithError("attach failed");
      break;
    }
    state.PauseTiming();
    mounter.Unmount();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(f.image)));
}

void BM_ExtractWithBsdtar(benchmark::State& state) {
  Fixture& f = Shared();
  std::string target = f.work + "/bsdtar-out";
  for (auto _ : state) {
    if (!ExtractOnce(f, target)) {
      state.SkipWithError("bsdtar failed");
      break;
    }
    state.PauseTiming();
    fs::remove_all(target);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(f.image)));
}

// Both in turn within each iteration, so that a change in the machine's load
// during the run falls on both alike; the ratio of their summed times is the
// figure that counts.
void BM_AttachVersusBsdtar(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  Fixture& f = Shared();
  std::string target = f.work + "/bsdtar-out";
  double attach = 0, bsdtar = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    if (!ExtractOnce(f, target)) {
      state.SkipWithError("bsdtar failed");
      break;
    }
    auto t1 = Clock::now();
    fs::remove_all(target);
    DiskImageMounter mounter{FileSystemPath(f.image)};
    auto t2 = Clock::now();
    if (!AttachOnce(mounter)) {
      state.SkipWithError("attach failed");
      break;
    }
    auto t3 = Clock::now();
    mounter.Unmount();
    bsdtar += std::chrono::duration<double>(t1 - t0).count();
    attach += std::chrono::duration<double>(t3 - t2).count();
    state.SetIterationTime(std::chrono::duration<double>(t3 - t2).count());
  }
  if (bsdtar > 0) state.counters["ratio"] = attach / bsdtar;
}

BENCHMARK(BM_ExtractWithBsdtar)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_AttachThroughStandIn)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_AttachVersusBsdtar)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

// Prints the paired ratio after the table.
class RatioReporter : public bench_support::RatioCollector {
 public:
  void PrintRatio() const {
    double ratio = Ratios().empty() ? 0 : Ratios().back().second;
    if (ratio > 0) std::printf("attach / bsdtar ratio: %.3f (target <= 1.3)\n", ratio);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio();
  benchmark::Shutdown();
  return 0;
}
