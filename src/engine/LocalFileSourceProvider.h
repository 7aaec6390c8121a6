#pragma once
// The source of a payload on a local or mounted volume: the payload's image
// (or folder). Wherever an operation needs its source as a path, it takes this
// one. A plain value.

#include "foundation/FileSystemPath.h"

class LocalFileSourceProvider {
 public:
  explicit LocalFileSourceProvider(FileSystemPath const& path) : fPath(path) {}
  LocalFileSourceProvider(LocalFileSourceProvider const& other) = default;
  LocalFileSourceProvider& operator=(LocalFileSourceProvider const& other) = default;

  FileSystemPath const& GetPath() const { return fPath; }

 private:
  FileSystemPath fPath;
};
