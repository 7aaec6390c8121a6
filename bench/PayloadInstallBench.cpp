// Installing a payload image of 2,000 files (100 MB) through the real install
// operation on an install thread (attach, framing and payload scripts, one
// copy command per file, commit, detach) against extracting the same image
// with bsdtar and copying its asset tree with "cp -a"; and the rollback of
// that install (from its first rollback line to its completion) against
// "rm -rf" of the tree that the same install leaves when it succeeds. Each
// round runs both sides in turn, the side that goes first alternating, so
// that a change in the machine's load falls on both alike; the ratios of the
// summed times are printed at the end (targets: at most 1.2 for both).

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "actions/QIMPayloadRunners.h"
#include "database/VuskInterface.h"
#include "engine/InstallPayloadOperation.h"
#include "engine/LocalFileSourceProvider.h"
#include "engine/PayloadRunners.h"
#include "engine/ThreadPayloadOperation.h"
#include "foundation/ExecUtils.h"
#include "foundation/UIThreadOperationManager.h"
#include "foundation/UserInterfaceMessagePrompt.h"
#include "payload/PayloadAccessor.h"
#include "platform/MainBundle.h"
#include "platform/MainThreadQueue.h"
#include "platform/SystemRoot.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFolders = 20;
constexpr int kFilesPerFolder = 100;  // 2,000 files
constexpr int kLargePerFolder = 2;    // 40 files of 2 MB, the rest about 10 KB

int Shell(const std::string& line) {
  int status = std::system(line.c_str());
  return status == -1 ? -1 : WEXITSTATUS(status);
}

bool Run(const std::vector<std::string>& arguments) {
  bool ioError = false;
  return ExecUtils::RunExecutable(arguments, nullptr, 0, nullptr, ioError, true) == 0 && !ioError;
}

// Instructions that make every folder and copy every file, keeping an
// uninstall entry for each, then save; with BENCH_FAIL they throw at the end,
// so the whole install is rolled back.
std::string Instructions(const std::vector<std::string>& folders,
                         const std::vector<std::string>& files) {
  std::string text = "var folders = [\n";
  for (const auto& folder : folders) text += "  '" + folder + "',\n";
  text += "];\nvar files = [\n";
  for (const auto& file : files) text += "  '" + file + "',\n";
  text += R"(];
var assets = QIMGetProperty('QIM_ASSETS');
var home = QIMGetProperty('INSTALLDIR');
var total = folders.length + files.length, done = 0;
function step(ok, what, undo) {
  if (!ok) throw new Error('Unable to ' + what);
  QIMAddToUninstallScript(undo);
  QIMSetFractionComplete(++done, total);
}
for (var i = 0; i < folders.length; ++i) {
  var folder = home + folders[i];
  step(QIMCreateDirectory(folder, 493), 'create ' + folder, "QIMDeleteDirectory('" + folder + "');");
}
for (var j = 0; j < files.length; ++j) {
  var file = home + files[j];
  step(QIMCopyFile(assets + files[j], file), 'copy ' + file, "QIMDeleteFile('" + file + "');");
}
if (!QIMSaveUninstallScript()) throw new Error('Unable to save the uninstall script');
if (QIMGetProperty('BENCH_FAIL') === '1') throw new Error('rolled back on purpose');
)";
  return text;
}

// An install thread that notes when the rollback begins and when the
// operation completes.
class TimedThread : public ThreadPayloadOperation {
 public:
  using ThreadPayloadOperation::ThreadPayloadOperation;
  void AppendToLog(LogLevel level, const std::string& text) override {
    if (text == "Rolling back prior actions...") {
      std::lock_guard<std::mutex> lock(mutex_);
      rollbackStart_ = Clock::now();
    } else if (text.rfind("Completing installation", 0) == 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      completed_ = Clock::now();
    }
    ThreadPayloadOperation::AppendToLog(level, text);
  }
  double RollbackSeconds() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::chrono::duration<double>(completed_ - rollbackStart_).count();
  }

 private:
  std::mutex mutex_;
  Clock::time_point rollbackStart_, completed_;
};

struct Fixture {
  std::string work, root, medium, image, home, assetsFolder;
  std::shared_ptr<PayloadAccessor> payload;

  Fixture() {
    char pattern[] = "/tmp/velto-bench-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    work = pattern;
    root = work + "/root";
    if (Shell("'" VELTO_SOURCE_DIR "/tools/make-system-root' '" + root + "' --tools '" +
              VELTO_STANDIN_ROOT "' >/dev/null") != 0)
      throw std::runtime_error("make-system-root failed");
    platform::SystemRoot::SetForTesting(root);
    home = root + "/Applications/Bench Payload";

    // The installer's own framing scripts in a bundle of their own.
    std::string support = work + "/Setup.app/Contents/SharedSupport";
    fs::create_directories(support);
    for (const auto& script : fs::directory_iterator(VELTO_SOURCE_DIR "/app/bundle/SharedSupport"))
      fs::copy_file(script.path(), support + "/" + script.path().filename().string());
    platform::MainBundle::SetPathForTesting(work + "/Setup.app");

    // The payload folder: data that does not compress away.
    medium = work + "/medium";
    std::string folder = medium + "/payloads/Bench";
    std::string content = folder + "/Bench.image";
    assetsFolder = content + "/Assets";
    std::mt19937_64 random(7);
    auto fill = [&](std::string& bytes) {
      for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        uint64_t v = random();
        std::memcpy(&bytes[i], &v, 8);
      }
    };
    std::string large(2 << 20, '\0'), small(10650, '\0');
    std::vector<std::string> folders, files;
    for (int d = 0; d < kFolders; ++d) {
      std::string relative = "/Folder " + std::to_string(d);
      folders.push_back(relative);
      fs::create_directories(assetsFolder + relative);
      for (int f = 0; f < kFilesPerFolder; ++f) {
        std::string& bytes = f < kLargePerFolder ? large : small;
        fill(bytes);
        std::string name = relative + "/file-" + std::to_string(f) + ".dat";
        std::ofstream(assetsFolder + name, std::ios::binary).write(bytes.data(), bytes.size());
        files.push_back(name);
      }
    }
    folders.insert(folders.begin(), "");
    std::string proxy =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<PayloadInfo version=\"1.0\">"
        "<InstallerProperties><Property name=\"VeltoCode\">{BENCH-PAYLOAD}</Property>"
        "<Property name=\"ProductName\">Bench Payload</Property>"
        "<Property name=\"ProductVersion\">1.0</Property></InstallerProperties>"
        "<BuildInfo><Property name=\"Created\">20260101.r.1</Property></BuildInfo>"
        "<Upgrades/></PayloadInfo>\n";
    std::ofstream(content + "/Proxy.xml") << proxy;
    std::ofstream(folder + "/Bench.proxy.xml") << proxy;
    std::ofstream(content + "/Conditions.js") << "// no conditions\n";
    std::ofstream(content + "/Instructions.js") << Instructions(folders, files);
    image = folder + "/Bench.dmg";
    if (Shell("'" VELTO_SOURCE_DIR "/tools/make-payload-image' '" + content + "' '" + image +
              "'") != 0)
      throw std::runtime_error("make-payload-image failed");
    // The image holds the tree; the folder stays only for its asset path.
    fs::remove_all(content);

    auto store = std::make_shared<PayloadProxy::ProxyFileDataStore>();
    if (!store->Load(folder + "/Bench.proxy.xml")) throw std::runtime_error("proxy load failed");
    std::vector<ConfigurationData::VolumeInfo> volumes;
    payload = std::make_shared<PayloadAccessor>(FileSystemPath(medium),
                                                FileSystemPath(folder + "/Bench.proxy.xml"),
                                                FileSystemPath(image), store, volumes);
    PayloadRunners::SetInstance(std::make_shared<QIMPayloadRunners>());
    vuskiSession* session = nullptr;
    if (vuskOpenSession(&session) != kVuskStatusSuccess || vuskCloseSession(session) != 0)
      throw std::runtime_error("database unavailable");
  }
  ~Fixture() {
    platform::MainBundle::SetPathForTesting("");
    std::error_code ec;
    fs::remove_all(work, ec);
  }

  // One install through the operation; the rollback time when it is told to
  // fail. False when the outcome was not the one asked for.
  bool Install(bool fail, double* rollbackSeconds) {
    LocalFileSourceProvider source{FileSystemPath(image)};
    std::map<std::string, std::string> properties{{"INSTALLDIR", home}};
    if (fail) properties["BENCH_FAIL"] = "1";
    std::shared_ptr<ThreadOperation> operation =
        std::make_shared<InstallPayloadOperation<LocalFileSourceProvider>>(
            payload, "bench-session", FileSystemPath(medium), source, properties);
    auto queue = std::make_shared<UIThreadOperationManager>(nullptr);
    auto prompts = std::make_shared<std::vector<UserInterfaceMessagePrompt>>();
    auto thread = std::make_shared<TimedThread>(operation, queue, prompts, "");
    if (!thread->Run()) return false;
    while (thread->IsRunning()) platform::MainThreadQueue::ServeFor(std::chrono::milliseconds(1));
    if (rollbackSeconds) *rollbackSeconds = thread->RollbackSeconds();
    return operation->GetResult() == (fail ? 1 : 0);
  }

  void RemoveInstalled() {
    std::error_code ec;
    fs::remove_all(home, ec);
    fs::remove(root + "/Library/Application Support/Velto/Uninstall/{BENCH-PAYLOAD}.js", ec);
  }
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

// The install's detach deletes the tree the attach extracted, inside its
// time; the baseline deletes its extracted tree inside its time too. The
// installed trees (the install's and the copy's) are removed before each side
// runs, outside both times.
void BM_InstallVersusExtractAndCopy(benchmark::State& state) {
  Fixture& f = Shared();
  std::string extracted = f.work + "/extracted";
  std::string copied = f.work + "/copied";
  bench_support::Side ours{[&] { f.RemoveInstalled(); }, [&] { return f.Install(false, nullptr); }};
  bench_support::Side theirs{[&] {
                               std::error_code ec;
                               fs::remove_all(copied, ec);
                               fs::remove_all(extracted, ec);
                               fs::create_directory(extracted);
                             },
                             [&] {
                               bool ok =
                                   Run({"/usr/bin/bsdtar", "-xpf", f.image, "-C", extracted}) &&
                                   Run({"/bin/cp", "-a", extracted + "/Assets", copied});
                               std::error_code ec;
                               return fs::remove_all(extracted, ec) > 0 && !ec && ok;
                             }};
  bench_support::RunPaired(state, ours, theirs);
  f.RemoveInstalled();
  std::error_code ec;
  fs::remove_all(copied, ec);
}

// The rollback's time is measured inside the failing install (from its first
// rollback line to its completion); the same tree, installed for good, is
// then removed with rm -rf. The side that goes first alternates.
void BM_RollbackVersusRemove(benchmark::State& state) {
  Fixture& f = Shared();
  double ours = 0, theirs = 0;
  std::vector<double> ratios;
  for (auto _ : state) {
    double rollback = 0, removal = 0;
    auto rolledBack = [&] { return f.Install(true, &rollback) && rollback > 0; };
    auto removed = [&] {
      f.RemoveInstalled();
      if (!f.Install(false, nullptr)) return false;
      auto t0 = Clock::now();
      bool ok = Run({"/bin/rm", "-rf", f.home});
      removal = std::chrono::duration<double>(Clock::now() - t0).count();
      f.RemoveInstalled();
      return ok;
    };
    bool ok = ratios.size() % 2 == 0 ? rolledBack() && removed() : removed() && rolledBack();
    if (!ok) {
      state.SkipWithError("a side failed");
      break;
    }
    ours += rollback;
    theirs += removal;
    if (removal > 0) ratios.push_back(rollback / removal);
    state.SetIterationTime(rollback);
  }
  if (theirs <= 0 || ratios.empty()) return;
  std::sort(ratios.begin(), ratios.end());
  state.counters["theirs_ms"] = theirs * 1e3 / double(ratios.size());
  state.counters["ratio"] = ours / theirs;
  state.counters["round_ratio"] = ratios[ratios.size() / 2];
}

// Six rounds, so each side goes first three times.
BENCHMARK(BM_InstallVersusExtractAndCopy)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(6);
BENCHMARK(BM_RollbackVersusRemove)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::RunWithRatios();
  return 0;
}
