/*
 * Checks how a file's version and type are found from its name and its first bytes. A helper
 * writes a small file into a temporary folder, calls VFV_GetFileVersion on it and returns the
 * result code with both outputs, which were preset to sentinels so that untouched ones can be told
 * apart. Tables of cases then cover recognised files, near misses, long digit runs and repeated
 * marker words. The versioners come from a registry whose order is tested as well, since a file
 * may suit more than one of them.
 */
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "foundation/FileVersion.h"
#include "foundation/VersionFactory.h"
#include "foundation/Versioners.h"
#include "support/TestSystemRoot.h"

namespace {

using testsupport::TempDir;
using testsupport::WriteFile;

constexpr uint32_t kNone = kVFVNoVersionPart;

// Puts the high byte first, whatever the machine's own byte order: 2005 is 0x07D5 and becomes the
// bytes 07 D5. Values above 65535 would lose their upper bits.
std::string BigEndian16(unsigned value) {
  return std::string{static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
}

// A colour profile header: 24 bytes of other fields, then the creation date.
std::string ProfileHeader(unsigned year, unsigned month, unsigned day, unsigned hours,
                          unsigned minutes, unsigned seconds) {
  // The six fields take 12 bytes, from offset 24 up to 36, and the zeros fill the header up to 24
  // + 12 + 92 = 128 bytes, the size of an ICC profile header.
  return std::string(24, 'x') + BigEndian16(year) + BigEndian16(month) + BigEndian16(day) +
         BigEndian16(hours) + BigEndian16(minutes) + BigEndian16(seconds) + std::string(92, '\0');
}

// An ICU data header: 12 bytes, the data format, the format and data versions.
std::string IcuHeader(const std::string& format, std::string formatVersion,
                      std::string dataVersion) {
  // With four bytes in each argument the format starts at 12, its version at 16 and the data
  // version at 20, 32 bytes in all. The tests expect each version as one number, with the four
  // bytes weighted 1000, 100, 10 and 1: {6, 1, 2, 0} gives 6120 and {200, 0, 0, 1} gives 200001.
  return std::string(12, '\0') + format + formatVersion + dataVersion + std::string(8, '\0');
}

// Built byte by byte, so zeros are kept and values above 127 can be given as plain numbers.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int v : values) bytes.push_back(static_cast<char>(v));
  return bytes;
}

// Keeps the result code beside both outputs, so that a test can also check what a failed call left
// in them.
struct Outcome {
  int result;
  VFV_FileVersion version;
  VFV_FileType type;
};

// Untouched outputs keep these values.
constexpr VFV_FileVersion kSentinelVersion = {{7, 7, 7, 7}};
// No case expects this type from a recognised file, so seeing it means that nothing was written.
constexpr VFV_FileType kSentinelType = VFV_FileTypeReserved;

Outcome VersionOf(const std::string& path) {
  // The outputs must be preset before the call, or an untouched one could not be recognised
  // afterwards.
  Outcome outcome{-1, kSentinelVersion, kSentinelType};
  outcome.result = VFV_GetFileVersion(path.c_str(), &outcome.version, &outcome.type);
  return outcome;
}

// The outcome for a file of that name and contents, written for the call.
Outcome VersionOfFile(const std::string& fileName, const std::string& contents) {
  TempDir dir;
  // The name is used exactly as given because its ending, in either letter case, takes part in the
  // choice for profiles and OpenType fonts.
  const std::string path = dir.Path() + "/" + fileName;
  WriteFile(path, contents);
  return VersionOf(path);
}

TEST(FileVersionTest, EachKindOfFileGivesItsVersionAndType) {
  struct Case {
    const char* name;
    const char* fileName;
    std::string contents;
    VFV_FileVersion version;
    VFV_FileType type;
  };
  // Puts distance between begincmap and the version entry, which need not be neighbours.
  const std::string pad(100, ' ');
  // A profile's fourth number is the minute of the day: 13:45 is 13 * 60 + 45 = 825, and 59
  // seconds raise it to 826 while 30 do not. So 23:59:59 gives 1440, one more than the last minute
  // of a day. In a script file the version must be four numbers joined by dots, which is why
  // "build 7" and "2007-03-01" are passed over in favour of 10.0.1.42. Leading zeros are dropped:
  // (001.002) gives 1 and 2.
  const Case cases[] = {
      {"CMap",
       "Velto-Japan1-UCS2",
       "%!PS\n/CIDInit findresource begin\nbegincmap\n" + pad + "/CMapVersion 12.1 def\nendcmap\n",
       {{12, 1, 0, 0}},
       VFV_FileTypeCMap},
      {"CMap with four numbers",
       "cmap",
       "begincmap /CMapVersion\t1.2.3.4 def",
       {{1, 2, 3, 4}},
       VFV_FileTypeCMap},
      {"ICC profile, 59 seconds add a minute",
       "Display.ICC",
       ProfileHeader(2005, 7, 14, 13, 45, 59),
       {{2005, 7, 14, 826}},
       VFV_FileTypeColorProfile},
      {"ICC profile, 30 seconds do not",
       "Display.icc",
       ProfileHeader(2005, 7, 14, 13, 45, 30),
       {{2005, 7, 14, 825}},
       VFV_FileTypeColorProfile},
      {"ICM profile in mixed case",
       "Print.IcM",
       ProfileHeader(1999, 1, 2, 0, 0, 0),
       {{1999, 1, 2, 0}},
       VFV_FileTypeColorProfile},
      {"CSF profile",
       "Scan.csf",
       ProfileHeader(2001, 12, 31, 23, 59, 59),
       {{2001, 12, 31, 1440}},
       VFV_FileTypeColorProfile},
      {"PF profile",
       "Proof.pf",
       ProfileHeader(2003, 3, 3, 1, 2, 3),
       {{2003, 3, 3, 62}},
       VFV_FileTypeColorProfile},
      {"OpenType font",
       "Sans.otf",
       "OTTO....Version 1.2.3.4;VLTO;Sans",
       {{1, 2, 3, 4}},
       VFV_FileTypeOpenTypeFont},
      {"OpenType font, upper-case name, two numbers",
       "Serif.OTF",
       "\x01\x02"
       "2.105;VLTO;",
       {{2, 105, 0, 0}},
       VFV_FileTypeOpenTypeFont},
      {"Type 1 font",
       "Sans.pfb",
       "\x80\x01....%!FontType1-1.0: Sans\n/version (001.002) readonly def",
       {{1, 2, 0, 0}},
       VFV_FileTypePFBFont},
      {"Unicode map",
       "Velto-Symbol.txt",
       "# map\n##Velto File Version: 3.1\n0x20 0x0020\n",
       {{3, 1, 0, 0}},
       VFV_FileTypeUnicodeMap},
      {"ICU data, common",
       "icudt34l.dat",
       IcuHeader("CmnD", Bytes({1, 0, 0, 0}), Bytes({3, 4, 0, 0})),
       {{1000, 3400, 0, 0}},
       VFV_FileTypeICUData},
      {"ICU data, converter",
       "ibm-943.cnv",
       IcuHeader("cnvt", Bytes({6, 1, 2, 0}), Bytes({0, 0, 0, 9})),
       {{6120, 9, 0, 0}},
       VFV_FileTypeICUData},
      {"ICU data, bytes above 127",
       "x.dat",
       IcuHeader("CmnD", Bytes({200, 0, 0, 1}), Bytes({0, 0, 0, 0})),
       {{200001, 0, 0, 0}},
       VFV_FileTypeICUData},
      {"font database",
       "fonts.db",
       "Velto Sans Font Master Database\nversion=2.5.1\n",
       {{2, 5, 1, 0}},
       VFV_FileTypeFontDatabase},
      {"script file",
       "Tool.zsx",
       "// @@@BUILDINFO@@@ 12.3.4.5\n",
       {{12, 3, 4, 5}},
       VFV_FileTypeZSX},
      {"script file, number right after the marker",
       "Tool.zsx",
       "@@@BUILDINFO@@@1234.5.67.8901",
       {{1234, 5, 67, 8901}},
       VFV_FileTypeZSX},
      {"script file, other numbers first",
       "Tool.zsx",
       "@@@BUILDINFO@@@ build 7 of 10.0.1.42 on 2007-03-01",
       {{10, 0, 1, 42}},
       VFV_FileTypeZSX},
      {"a CMap that also carries a Unicode map line is a CMap",
       "both",
       "##Velto File Version: 9.9\nbegincmap\n/CMapVersion 5.0 def",
       {{5, 0, 0, 0}},
       VFV_FileTypeCMap},
  };
  for (const Case& c : cases) {
    const Outcome outcome = VersionOfFile(c.fileName, c.contents);
    // Stops the whole test, because without a version the numbers below would only be sentinels.
    ASSERT_EQ(outcome.result, kVFVFound) << c.name;
    EXPECT_EQ(outcome.type, c.type) << c.name;
    for (int i = 0; i < 4; ++i) {
      // Numbers the file does not give must be set to 0, not left at the sentinel 7: version 12.1
      // reads as 12, 1, 0, 0.
      EXPECT_EQ(outcome.version.parts[i], c.version.parts[i]) << c.name << ", number " << i + 1;
    }
  }
}

TEST(FileVersionTest, FilesNoVersionerRecognisesLeaveTheOutputsAlone) {
  struct Case {
    const char* name;
    const char* fileName;
    std::string contents;
  };
  // Several cases miss by a small margin. The short profile has 35 bytes while its date ends at
  // byte 36. The ICU header of 24 bytes holds both versions in full, 12 + 4 + 8, and is still
  // refused. The padding of 8192 or 4096 bytes puts the searched text just behind the part of the
  // file that is read for that kind.
  const Case cases[] = {
      {"plain text", "notes.txt", "nothing to see here 1.2.3.4"},
      {"CMap version line without begincmap", "cmap", "/CMapVersion 12.1 def\n"},
      {"begincmap beyond the bytes read", "cmap",
       std::string(8192, ' ') + "begincmap /CMapVersion 12.1 def"},
      {"Type 1 font entry in a .pfa file", "Sans.pfa", "/version (001.002) readonly def"},
      {"OpenType pattern in a .ttf file", "Sans.ttf", "1.2;VLTO;"},
      {"OpenType name followed by more", "Sans.otf.txt", "1.2;VLTO;"},
      {"profile name not at the end", "Display.icc.bak", ProfileHeader(2005, 7, 14, 13, 45, 59)},
      {"profile header too short", "Short.icc", std::string(35, 'x')},
      {"ICU data of another format", "x.dat",
       IcuHeader("abcd", Bytes({1, 0, 0, 0}), Bytes({3, 4, 0, 0}))},
      {"ICU header of only 24 bytes", "x.dat",
       std::string(12, '\0') + "CmnD" + std::string(8, '\1')},
      {"font database version without its marker", "fonts.db", "version=2.5.1\n"},
      {"script marker without four numbers", "Tool.zsx", "@@@BUILDINFO@@@ 12.3.4"},
      {"Unicode map line beyond the bytes read", "map.txt",
       std::string(4096, '#') + "##Velto File Version: 3.1"},
      {"empty file", "empty", ""},
  };
  for (const Case& c : cases) {
    const Outcome outcome = VersionOfFile(c.fileName, c.contents);
    // A readable file without a known version, even an empty one, has its own result code, apart
    // from a missing file or a bad argument.
    EXPECT_EQ(outcome.result, kVFVNotVersioned) << c.name;
    EXPECT_EQ(outcome.type, kSentinelType) << c.name;
    EXPECT_EQ(outcome.version.parts[0], 7u) << c.name;
    EXPECT_EQ(outcome.version.parts[3], 7u) << c.name;
  }
}

// A long run of digits (a name field, a serial number) before the version
// entry must not make the pattern give up on the file.
TEST(FileVersionTest, LongRunsOfDigitsBeforeTheEntryStillGiveTheVersion) {
  const std::string digits(3000, '7');
  // The digit runs look like the start of a version but never complete one, so the search has to
  // move past them. The script case takes only 900 digits, which leaves its version within the
  // first 928 bytes; the other kinds are given 3000 at a time.
  struct Case {
    const char* name;
    const char* fileName;
    std::string contents;
  } cases[] = {
      {"OpenType font", "Sans.otf",
       "OTTO 1." + digits + " 2." + digits + ". Version 1.2.3.4;VLTO;"},
      {"Unicode map", "map.txt", "# 1." + digits + "\n##Velto File Version: 1.2.3.4\n"},
      {"CMap", "cmap", "begincmap 1." + digits + " /CMapVersion 1.2.3.4 def"},
      {"script", "Tool.zsx", "@@@BUILDINFO@@@ 1." + digits.substr(0, 900) + ".x 1.2.3.4"},
  };
  for (const Case& c : cases) {
    // The cut leaves these texts whole: the longest, the OpenType one, has about 6000 bytes.
    const Outcome outcome = VersionOfFile(c.fileName, c.contents.substr(0, 8000));
    ASSERT_EQ(outcome.result, kVFVFound) << c.name;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(outcome.version.parts[i], uint32_t(i + 1)) << c.name;
  }
}

// The font database's markers are found in one pass: long text full of the
// marker words neither hides the file's own version nor the versioners after
// it, and each marker still needs a byte between it and the one before.
TEST(FileVersionTest, FontDatabaseMarkersAreFoundOnLongText) {
  std::string fonts;
  // Eighty times 11 bytes make 880 bytes of marker words.
  for (int i = 0; i < 80; ++i) fonts += "Velto Font ";
  // The markers must come in the order Velto, Font, Database, version=. In "Velto Font
  // FontDatabase" the first Font counts and the second merely lies between it and Database, so the
  // file is recognised although the last two words touch. In "VeltoFontDatabase" no byte separates
  // the markers and nothing matches.
  struct Case {
    const char* name;
    const char* fileName;
    std::string contents;
    int result;
    VFV_FileType type;
  } cases[] = {
      {"script after many marker words", "Tool.zsx", "@@@BUILDINFO@@@ 1.2.3.4 " + fonts, kVFVFound,
       VFV_FileTypeZSX},
      {"font database with long text", "fonts.db", fonts + fonts + "Database version=1.2.3.4",
       kVFVFound, VFV_FileTypeFontDatabase},
      {"markers with one byte between", "fonts.db", "Velto Font Database version=1.2.3.4",
       kVFVFound, VFV_FileTypeFontDatabase},
      {"markers across lines", "fonts.db", "Velto\nFont\nDatabase\nversion=1.2.3.4", kVFVFound,
       VFV_FileTypeFontDatabase},
      {"markers touching", "fonts.db", "VeltoFontDatabase version=1.2.3.4", kVFVNotVersioned,
       kSentinelType},
      {"last marker touching", "fonts.db", "Velto Font FontDatabase version=1.2.3.4", kVFVFound,
       VFV_FileTypeFontDatabase},
      {"markers out of order", "fonts.db", "Font Velto Database version=1.2.3.4", kVFVNotVersioned,
       kSentinelType},
  };
  for (const Case& c : cases) {
    const Outcome outcome = VersionOfFile(c.fileName, c.contents);
    ASSERT_EQ(outcome.result, c.result) << c.name;
    EXPECT_EQ(outcome.type, c.type) << c.name;
    // Files that are not recognised have no version to compare.
    if (c.result == kVFVFound) {
      EXPECT_EQ(outcome.version.parts[0], 1u) << c.name;
    }
  }
}

// The bytes read end inside a longer version: what was read is matched, up to
// its very last byte.
TEST(FileVersionTest, PatternEndingAtTheLastByteReadIsFound) {
  TempDir dir;
  const std::string line = "##Velto File Version: 4.5";
  const std::string path = dir.Path() + "/map.txt";
  // The line has 25 characters, so 4071 filler bytes make it end exactly at byte 4096. The text
  // goes on with "6.7", and a longer read would see 4.56.7; the expected 4, 5, 0 shows that the
  // match stops at the limit.
  WriteFile(path, std::string(4096 - line.size(), '#') + line + "6.7\n");
  const Outcome outcome = VersionOf(path);
  ASSERT_EQ(outcome.result, kVFVFound);
  EXPECT_EQ(outcome.type, VFV_FileTypeUnicodeMap);
  EXPECT_EQ(outcome.version.parts[0], 4u);
  EXPECT_EQ(outcome.version.parts[1], 5u);
  EXPECT_EQ(outcome.version.parts[2], 0u);
}

TEST(FileVersionTest, BadArgumentsAndMissingFiles) {
  TempDir dir;
  const std::string existing = dir.Path() + "/Tool.zsx";
  // The file has a valid version, so the failures with a null output come from the null pointer
  // alone.
  WriteFile(existing, "@@@BUILDINFO@@@ 1.2.3.4");
  VFV_FileVersion version = kSentinelVersion;
  VFV_FileType type = kSentinelType;

  EXPECT_EQ(VFV_GetFileVersion(nullptr, &version, &type), kVFVBadArgument);
  EXPECT_EQ(VFV_GetFileVersion(existing.c_str(), nullptr, &type), kVFVBadArgument);
  EXPECT_EQ(VFV_GetFileVersion(existing.c_str(), &version, nullptr), kVFVBadArgument);
  // An empty path is a missing file, not a bad argument; only null pointers are.
  EXPECT_EQ(VFV_GetFileVersion("", &version, &type), kVFVFileMissing);
  const std::string missing = dir.Path() + "/missing.zsx";
  EXPECT_EQ(VFV_GetFileVersion(missing.c_str(), &version, &type), kVFVFileMissing);
  // Checked after all the failing calls, so none of them may have written to the outputs.
  EXPECT_EQ(version.parts[0], 7u);
  EXPECT_EQ(type, kSentinelType);

  EXPECT_EQ(VFV_GetFileVersion(existing.c_str(), &version, &type), kVFVFound);
  EXPECT_EQ(type, VFV_FileTypeZSX);
}

TEST(FileVersionTest, RegistryHoldsTheEightVersionersInOrder) {
  const auto& funcs = VersionFactory::GetVersionerFuncs();
  // type_info objects cannot be copied, so the list holds pointers to them; they live as long as
  // the program. The order counts: a file with both a CMap entry and a Unicode map line is
  // expected to be a CMap, whose versioner stands first.
  const std::vector<const std::type_info*> expected = {
      &typeid(CMapVersioner),         &typeid(ColorProfileVersioner), &typeid(OTFFontVersioner),
      &typeid(PFBFontVersioner),      &typeid(UnicodeMapVersioner),   &typeid(ICUVersioner),
      &typeid(FontDatabaseVersioner), &typeid(ZSXVersioner)};
  // Has to stop the test on a mismatch, since the loop uses one index for both lists.
  ASSERT_EQ(funcs.size(), expected.size());
  for (size_t i = 0; i < funcs.size(); ++i) {
    // Each call of a registry function hands over a versioner that the caller owns.
    std::unique_ptr<VersionerABC> versioner = funcs[i]();
    ASSERT_NE(versioner, nullptr);
    // typeid of the dereferenced pointer gives the actual class of the object. It would throw on
    // null, hence the check before it.
    EXPECT_EQ(typeid(*versioner), *expected[i]) << "versioner " << i;
  }
}

TEST(FileVersionTest, ReadFileBytesGivesAtMostTheCount) {
  TempDir dir;
  const std::string path = dir.Path() + "/data";
  WriteFile(path, "0123456789");
  std::vector<char> bytes;
  ASSERT_TRUE(ReadFileBytes(path, 4, bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "0123");
  // Asking for more than the file holds is no failure. The result has ten characters and not
  // fourteen, so the earlier four are replaced, not extended.
  ASSERT_TRUE(ReadFileBytes(path, 100, bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "0123456789");
  EXPECT_FALSE(ReadFileBytes(dir.Path() + "/missing", 4, bytes));
}

}  // namespace
