#pragma once
// The four-number version that a file carries in its content, and the kind
// of file it is, as payload scripts ask for it. The kinds known are colour
// profiles, OpenType and Type 1 fonts, CMaps, Unicode maps, ICU data, font
// databases and script files; each is recognised by a versioner
// (Versioners.h), asked in a fixed order by VersionFactory.
//
// Thread-safety: any thread may call VFV_GetFileVersion.

#include <cstdint>

// Most significant number first; 0xFFFFFFFF marks a number that the file
// does not give.
struct VFV_FileVersion {
  uint32_t parts[4];
};

inline constexpr uint32_t kVFVNoVersionPart = 0xFFFFFFFF;

enum VFV_FileType : int32_t {
  VFV_FileTypeReserved = -1,
  VFV_FileTypeUnknown = 0,
  VFV_FileTypePlatformNative = 1,
  VFV_FileTypeColorProfile = 2,
  VFV_FileTypeOpenTypeFont = 3,
  VFV_FileTypePFBFont = 4,
  VFV_FileTypeUnicodeMap = 5,
  VFV_FileTypeICUData = 6,
  VFV_FileTypeFontDatabase = 7,
  VFV_FileTypeCMap = 8,
  VFV_FileTypeZSX = 9,
};

// Result codes of VFV_GetFileVersion.
enum {
  kVFVFound = 0,
  kVFVNotVersioned = 1,
  kVFVFileMissing = 2,
  kVFVBadArgument = 4,
};

extern "C" {

// Reads the version and type of the file at `path` (UTF-8). Returns 0 when a
// versioner recognised it, 1 when none did (or anything failed inside), 2
// when the path is empty or the file cannot be opened for reading, 4 when an
// argument is null. `version` and `type` are written only when it returns 0.
int VFV_GetFileVersion(const char* path, VFV_FileVersion* version, VFV_FileType* type);
}
