#include "platform/SharedLibrary.h"

#include <dlfcn.h>

#include <mutex>

namespace platform {
namespace {

// dlerror's text is per thread but only valid until the next dl call on it;
// one lock keeps the open and its message together.
std::mutex gDlMutex;

}  // namespace

std::shared_ptr<SharedLibrary> SharedLibrary::Open(const std::string& path, std::string& error) {
  std::lock_guard<std::mutex> lock(gDlMutex);
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* message = ::dlerror();
    error = message ? message : "unable to load " + path;
    return nullptr;
  }
  return std::shared_ptr<SharedLibrary>(new SharedLibrary(path, handle));
}

void* SharedLibrary::Symbol(const char* name) const {
  std::lock_guard<std::mutex> lock(gDlMutex);
  ::dlerror();
  return ::dlsym(handle_, name);
}

}  // namespace platform
