#pragma once
// Stands in for CoreFoundation's loading of a bundle's executable code
// (CFBundleLoadExecutable and CFBundleGetFunctionPointerForName): a shared
// library opened with dlopen, whose exported functions are looked up by name.
//
// A library once opened stays loaded for the rest of the process, as a
// bundle's code does on the Mac: functions taken from it may be kept, and the
// handle is never closed.
//
// Thread-safety: any thread may open libraries and look up functions.

#include <memory>
#include <string>

namespace platform {

class SharedLibrary {
 public:
  // The library at `path` (a real path), its dependencies bound at once.
  // Null, with dlerror's text in `error`, when it cannot be loaded.
  static std::shared_ptr<SharedLibrary> Open(const std::string& path, std::string& error);

  // The address of the exported symbol `name`, or null when there is none.
  void* Symbol(const char* name) const;

  const std::string& Path() const { return path_; }

 private:
  SharedLibrary(std::string path, void* handle) : path_(std::move(path)), handle_(handle) {}

  std::string path_;
  void* handle_;
};

}  // namespace platform
