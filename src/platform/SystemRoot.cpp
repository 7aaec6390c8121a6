#include "platform/SystemRoot.h"

#include <cstdlib>
#include <mutex>

namespace platform {
namespace {

std::mutex gRootMutex;
bool gRead = false;
std::string gRoot;

std::string Normalize(std::string text) {
  if (text.empty() || text[0] != '/') return "/";
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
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
