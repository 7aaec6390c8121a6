// File versions are read from installed files of every kind: the first byte
// picks the file name (and so the versioners that look), the rest is the file.
// Whatever the file holds, reading never gives up on it: the same bytes with
// a script build marker and a version after them, within the first kilobyte
// the script versioner reads, are always versioned (by it, or by a versioner
// before it that recognises the file), and a found version is the same when
// read again.
#include <algorithm>
#include <string>

#include "FuzzSupport.h"
#include "foundation/FileVersion.h"

namespace {

struct Outcome {
  int result;
  VFV_FileVersion version;
  VFV_FileType type;
};

Outcome Read(const std::string& path) {
  Outcome outcome{-1, {{0, 0, 0, 0}}, VFV_FileTypeUnknown};
  outcome.result = VFV_GetFileVersion(path.c_str(), &outcome.version, &outcome.type);
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kNames[] = {"f.otf", "f.pfb", "map.txt", "cmap",  "p.icc",
                                       "x.dat", "fonts", "t.zsx",   "other", "P.OTF"};
  if (size == 0) return 0;
  const char* name = kNames[data[0] % (sizeof kNames / sizeof *kNames)];
  std::string path = fuzzsupport::WriteScratchFile(name, data + 1, size - 1);
  const Outcome first = Read(path);
  fuzzsupport::Require(first.result == kVFVFound || first.result == kVFVNotVersioned,
                       "an existing file is versioned or not");
  if (first.result == kVFVFound) {
    const Outcome again = Read(path);
    fuzzsupport::Require(
        again.result == kVFVFound && again.type == first.type &&
            std::equal(first.version.parts, first.version.parts + 4, again.version.parts),
        "a version reads the same twice");
  }

  static const std::string kTail = "\n@@@BUILDINFO@@@ 9.8.7.6\n";
  std::string marked(reinterpret_cast<const char*>(data + 1),
                     std::min<size_t>(size - 1, 1024 - kTail.size()));
  marked += kTail;
  path = fuzzsupport::WriteScratchFile(name, reinterpret_cast<const uint8_t*>(marked.data()),
                                       marked.size());
  fuzzsupport::Require(Read(path).result == kVFVFound, "a file with a build marker is versioned");
  return 0;
}
