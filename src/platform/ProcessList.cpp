/*
 * Lists the processes found in /proc and names the application bundle an executable belongs to.
 * The listing first gathers the numeric entries, sorts them, then resolves each executable link
 * and passes the path to the bundle lookup. The lookup needs only a path, so it also works without
 * a running process.
 */
#include "platform/ProcessList.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>

#include "platform/Bundle.h"

namespace platform {

std::optional<std::string> BundleNameForExecutable(const std::string& executable) {
  const std::filesystem::path path(executable);
  const std::filesystem::path macos = path.parent_path();
  const std::filesystem::path contents = macos.parent_path();
  const std::filesystem::path bundle = contents.parent_path();
  // The path's shape is tested before anything is opened: "/a/Foo.app/Contents/MacOS/Foo" passes,
  // "/usr/bin/foo" does not.
  if (macos.filename() != "MacOS" || contents.filename() != "Contents" ||
      bundle.extension() != ".app") {
    return std::nullopt;
  }
  std::shared_ptr<Bundle> opened = Bundle::Open(bundle.string());
  if (!opened) return std::nullopt;
  const PlistValue* name = opened->ValueForInfoDictionaryKey("CFBundleName");
  const std::string* text = name ? name->Get<std::string>() : nullptr;
  if (!text) return std::nullopt;
  return *text;
}

bool ListRunningProcesses(std::vector<RunningProcess>& processes) {
  processes.clear();
  std::error_code error;
  std::filesystem::directory_iterator proc("/proc", error);
  if (error) return false;
  std::vector<int> pids;
  for (const auto& entry : proc) {
    const std::string name = entry.path().filename().string();
    int pid = 0;
    // The number must use up the whole name, so "123" is taken, while "self", "12a" and values too
    // large for an int are not.
    auto [end, failed] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (failed == std::errc() && end == name.data() + name.size() && pid > 0) pids.push_back(pid);
  }
  std::sort(pids.begin(), pids.end());
  for (int pid : pids) {
    std::error_code ignored;
    const std::filesystem::path exe =
        std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ignored);
    // A process may have ended since the directory was read, or its link may be unreadable; either
    // way it is left out without failing the list.
    if (ignored || exe.empty()) continue;
    RunningProcess process;
    process.pid = pid;
    process.executable = exe.string();
    // A replaced executable is shown with a marker after its old path.
    const std::string deleted = " (deleted)";
    if (process.executable.size() > deleted.size() &&
        process.executable.compare(process.executable.size() - deleted.size(), deleted.size(),
                                   deleted) == 0) {
      process.executable.resize(process.executable.size() - deleted.size());
    }
    process.bundleName = BundleNameForExecutable(process.executable);
    processes.push_back(std::move(process));
  }
  return true;
}

}  // namespace platform
