/*
 * File helpers that report failure through their result, built on binary input streams.
 */
#include "foundation/Versioner.h"

#include <fstream>

bool DoesFilePathExist(const std::string& path) {
  std::ifstream file(path, std::ios::in | std::ios::binary);
  return file.is_open();
}

bool UTF8ToPlatformFilePath(const std::string& utf8Path, std::string& platformPath) {
  platformPath = utf8Path;
  return !utf8Path.empty();
}

bool ReadFileBytes(const std::string& path, size_t count, std::vector<char>& bytes) {
  try {
    bytes.assign(count, 0);
    std::ifstream file(path, std::ios::in | std::ios::binary);
    if (!file.is_open()) return false;
    // A file shorter than count sets the end and fail bits but not the bad bit, so it still
    // succeeds and is cut to gcount below.
    file.read(bytes.data(), static_cast<std::streamsize>(count));
    if (file.bad()) return false;
    bytes.resize(static_cast<size_t>(file.gcount()));
    return true;
  } catch (...) {
    return false;
  }
}
