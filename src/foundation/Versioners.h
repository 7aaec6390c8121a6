#pragma once
// The versioners of the kinds of file this system knows, in the order the
// registry asks them (FileVersion.cpp registers them):
//   CMap (8), colour profile (2), OpenType font (3), Type 1 font in PFB form
//   (4), Unicode map (5), ICU data (6), font database (7), script file (9).
// Each reads the first bytes of the file and recognises its kind by content
// patterns (Perl-syntax, searched) and, for some, by the end of the name.
// Like every versioner they hold no state and may run on any thread.

#include "foundation/Versioner.h"

class CMapVersioner : public Versioner<CMapVersioner> {
 public:
  bool VersionFile(const std::string& path, VFV_FileVersion& version, VFV_FileType& type) override;
};

class ColorProfileVersioner : public Versioner<ColorProfileVersioner> {
 public:
  bool VersionFile(const std::string& path, VFV_FileVersion& version, VFV_FileType& type) override;
};

class OTFFontVersioner : public Versioner<OTFFontVersioner> {
 public:
  bool VersionFile(const std::string& path, VFV_FileVersion& version, VFV_FileType& type) override;
};

class PFBFontVersioner : public Versioner<PFBFontVersioner> {
 public:
  bool VersionFile(const std::string& path, VFV_FileVersion& version, VFV_FileType& type) override;
};

class UnicodeMapVersioner : public Versioner<UnicodeMapVersioner> {
 public:
  bool VersionFile(const std::string& path, VFV_FileVersion& version, VFV_FileType& type) override;
};

class ICUVersioner : public Versioner<ICUVersioner> {
 public:
  bool VersionFile(const std::string& path, VFV_FileVersion& version, VFV_FileType& type) override;
};

class FontDatabaseVersioner : public Versioner<FontDatabaseVersioner> {
 public:
  bool VersionFile(const std::string& path, VFV_FileVersion& version, VFV_FileType& type) override;
};

class ZSXVersioner : public Versioner<ZSXVersioner> {
 public:
  bool VersionFile(const std::string& path, VFV_FileVersion& version, VFV_FileType& type) override;
};
