#include "platform/SystemRoot.h"

#include <cstdlib>
#include <memory>
#include <mutex>

namespace platform {
namespace {

std::mutex gRootMutex;
bool gRead = false;
std::string gRoot;

// The root is taken by its real path: the installer's own files below it are
// opened without following any link, so a root reached through a link (a
// folder of a linked home, say) must not count as one.
std::string Normalize(std::string text) {
  if (text.empty() || text[0] != '/') return "/";
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  if (text == "/") return text;
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(text.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : text;
}

}  // namespace

std::string SystemRoot::Path() {
  std::lock_guard<std::mutex> lock(gRootMutex);
  if (!gRead) {
    const char* env = std::getenv("VELTO_SYSTEM_ROOT");
    gRoot = Normalize(env ? env : "/");
    gRead = true;
  }
  return gRoot;
}

std::string SystemRoot::Resolve(std::string_view macPath) {
  std::string root = Path();
  if (macPath.empty() || macPath[0] != '/' || root == "/") return std::string(macPath);
  if (macPath == "/") return root;
  return root + std::string(macPath);
}

std::string SystemRoot::MacPathOf(std::string_view realPath) {
  std::string root = Path();
  if (root == "/") return std::string(realPath);
  if (realPath == root) return "/";
  if (realPath.size() > root.size() && realPath.substr(0, root.size()) == root &&
      realPath[root.size()] == '/')
    return std::string(realPath.substr(root.size()));
  return std::string(realPath);
}

void SystemRoot::SetForTesting(const std::string& path) {
  std::lock_guard<std::mutex> lock(gRootMutex);
  if (path.empty()) {
    ::unsetenv("VELTO_SYSTEM_ROOT");
    gRoot = "/";
  } else {
    gRoot = Normalize(path);
    ::setenv("VELTO_SYSTEM_ROOT", gRoot.c_str(), 1);
  }
  gRead = true;
}

}  // namespace platform
