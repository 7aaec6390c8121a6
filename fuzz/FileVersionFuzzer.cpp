// File versions are read from installed files of every kind: the first byte
// picks the file name (and so the versioners that look), the rest is the file.
#include <string>

#include "FuzzSupport.h"
#include "foundation/FileVersion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kNames[] = {"f.otf", "f.pfb", "map.txt", "cmap",  "p.icc",
                                       "x.dat", "fonts", "t.zsx",   "other", "P.OTF"};
  if (size == 0) return 0;
  std::string path =
      fuzzsupport::WriteScratchFile(kNames[data[0] % (sizeof kNames / sizeof *kNames)], data + 1,
                                    size - 1);
  VFV_FileVersion version;
  VFV_FileType type;
  (void)VFV_GetFileVersion(path.c_str(), &version, &type);
  return 0;
}
