#pragma once
// The base of the versioners, which each recognise one kind of versioned file
// (see Versioners.h), and the file helpers they share.
//
// A versioner has no state and lives for one VersionFile call. It writes the
// version and the type only when it answers true. Holding no state, versioners
// may run on any thread.

#include <memory>
#include <string>
#include <vector>

#include "foundation/FileVersion.h"

class VersionerABC {
 public:
  // True when the file at `path` is of this versioner's kind and its version
  // could be read; then `version` and `type` are set. Never throws for a
  // file it cannot read: it answers false.
  virtual bool VersionFile(const std::string& path, VFV_FileVersion& version,
                           VFV_FileType& type) = 0;
  virtual ~VersionerABC() = default;
};

// Gives each versioner class T its creation function for the registry.
template <typename T>
class Versioner : public VersionerABC {
 public:
  // A new T, owned by the caller.
  static std::unique_ptr<VersionerABC> CreateVersioner() { return std::make_unique<T>(); }
};

// Whether the file at `path` can be opened for reading (it is closed again).
bool DoesFilePathExist(const std::string& path);

// The platform's form of a UTF-8 path: the path unchanged. False when empty.
bool UTF8ToPlatformFilePath(const std::string& utf8Path, std::string& platformPath);

// Reads up to `count` bytes from the start of the file into `bytes`, which is
// then as long as what was read (a shorter file gives its whole content).
// False when the file cannot be opened or read; never throws.
bool ReadFileBytes(const std::string& path, size_t count, std::vector<char>& bytes);
