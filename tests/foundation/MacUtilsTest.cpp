/*
 * Checks the text conversions between UTF-8 and UTF-16, the change of POSIX names to HFS names,
 * and the folder lookup. The conversions report bad text by throwing, while the folder lookup
 * returns false and leaves the caller's string as it was. Folder results are compared with paths
 * below the test's own system root, and some tests remove or create folders there, so the order of
 * their steps matters.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "foundation/MacUtils.h"
#include "platform/FolderLookup.h"
#include "support/TestSystemRoot.h"

namespace {

// Both UTF-8 to UTF-16 functions must give the same units. The last text holds U+1F600 and
// U+10000, the latter being the first character that needs a surrogate pair.
TEST(MacUtilsTest, RoundTripsThroughUTF16) {
  const std::string texts[] = {"", "plain", "Grüße", "日本語",
                               "emoji \xF0\x9F\x98\x80 and \xF0\x90\x80\x80"};
  for (const auto& text : texts) {
    std::u16string utf16 = MacUtils::UTF8StdStringCreateCFStringRef(text);
    EXPECT_EQ(MacUtils::CFStringRefToUTF8StdString(utf16), text) << text;
    std::vector<uint16_t> units = MacUtils::UTF8StringToVectorUniChar(text);
    EXPECT_EQ(std::u16string(units.begin(), units.end()), utf16) << text;
  }
  // Outside the Basic Multilingual Plane a character takes two units.
  EXPECT_EQ(MacUtils::UTF8StdStringCreateCFStringRef("\xF0\x9F\x98\x80").size(), 2u);
}

TEST(MacUtilsTest, InvalidUTF8IsRefused) {
  // Decoded naively, ED A0 80 would give U+D800 and F4 90 80 80 would give U+110000, one past the
  // last code point. The cut text lacks the third byte that E2 announces.
  const std::string bad[] = {"\xff", "\xC0\xAF" /* overlong "/" */, "\xED\xA0\x80" /* surrogate */,
                             "\xF4\x90\x80\x80" /* above U+10FFFF */, "abc\xE2\x82" /* cut */};
  for (const auto& text : bad) {
    try {
      MacUtils::UTF8StdStringCreateCFStringRef(text);
      // Without this line a conversion that throws nothing would pass unnoticed, since the message
      // is checked in the handler alone.
      ADD_FAILURE() << "accepted bytes of length " << text.size();
    } catch (std::runtime_error const& e) {
      EXPECT_STREQ(e.what(), "Unable to convert std::string to CFString.");
    }
    EXPECT_THROW(MacUtils::UTF8StringToVectorUniChar(text), std::runtime_error);
  }
}

TEST(MacUtilsTest, ZeroByteCutsTheConversionToUTF16) {
  // The length is passed because a string built from the bare literal would already end at the
  // zero byte, and the test would prove nothing.
  std::string text("ab\0cd", 5);
  EXPECT_EQ(MacUtils::UTF8StdStringCreateCFStringRef(text), u"ab");
  EXPECT_EQ(MacUtils::UTF8StringToVectorUniChar(text).size(), 2u);
  // Bad bytes after the zero byte are never looked at.
  EXPECT_NO_THROW(MacUtils::UTF8StdStringCreateCFStringRef(std::string("a\0\xff", 3)));
}

// The opposite of the other direction, which stops at a zero: here three units become three bytes.
// Text with a zero in it therefore does not survive a round trip.
TEST(MacUtilsTest, UTF16ToUTF8KeepsZeroUnitsAndRefusesLoneSurrogates) {
  std::u16string withZero(u"a\0b", 3);
  EXPECT_EQ(MacUtils::CFStringRefToUTF8StdString(withZero), std::string("a\0b", 3));
  EXPECT_EQ(MacUtils::CFStringRefToUTF8StdString(u""), "");
  try {
    MacUtils::CFStringRefToUTF8StdString(std::u16string(1, char16_t(0xD800)));
    ADD_FAILURE() << "no exception";
  } catch (std::runtime_error const& e) {
    EXPECT_STREQ(e.what(), "Unable to get length of CFStringRef in conversion to std::string");
  }
}

// A colon separates folders in HFS paths, so it cannot stay in a name. Each one becomes a slash,
// also when several stand together, and the second call replaces the "a/b" left in `hfs`.
TEST(MacUtilsTest, POSIXNameToHFSName) {
  std::string hfs;
  EXPECT_TRUE(MacUtils::ConvertPOSIXNameToHFSName("a:b", hfs));
  EXPECT_EQ(hfs, "a/b");
  EXPECT_TRUE(MacUtils::ConvertPOSIXNameToHFSName("::plain", hfs));
  EXPECT_EQ(hfs, "//plain");
}

TEST(MacUtilsTest, FindFolderCreatesOnlyWhenAsked) {
  const std::string root = testsupport::CurrentRoot().Path();
  // The folder must be gone first, or the lookup without the create flag would simply find it. The
  // refused call comes before the creating one for the same reason.
  std::filesystem::remove_all(root + "/Library/Logs");
  std::string path = "untouched";
  EXPECT_FALSE(
      MacUtils::StdStringFindFolder(platform::kLocalDomain, platform::kLogsFolderType, 0, path));
  EXPECT_EQ(path, "untouched");
  EXPECT_FALSE(std::filesystem::exists(root + "/Library/Logs"));
  EXPECT_TRUE(
      MacUtils::StdStringFindFolder(platform::kLocalDomain, platform::kLogsFolderType, 1, path));
  EXPECT_EQ(path, root + "/Library/Logs");
  EXPECT_TRUE(std::filesystem::is_directory(path));
  // Existing folders are found without the create flag.
  EXPECT_TRUE(MacUtils::StdStringFindFolder(platform::kLocalDomain,
                                            platform::kApplicationSupportFolderType, 0, path));
  EXPECT_EQ(path, root + "/Library/Application Support");
}

TEST(MacUtilsTest, FindFolderDomainsAndUnknownTypes) {
  const std::string root = testsupport::CurrentRoot().Path();
  std::string path;
  EXPECT_TRUE(MacUtils::StdStringFindFolder(platform::kSystemDomain,
                                            platform::kDomainLibraryFolderType, 0, path));
  EXPECT_EQ(path, root + "/System/Library");
  // One string serves the three refused lookups and is checked after the last. All three pass the
  // create flag, so they fail because of the type or the domain and not because a folder is
  // missing.
  std::string untouched = "untouched";
  EXPECT_FALSE(MacUtils::StdStringFindFolder(platform::kLocalDomain, platform::FourCharCode("zzzz"),
                                             1, untouched));
  EXPECT_FALSE(
      MacUtils::StdStringFindFolder(12345, platform::kDomainLibraryFolderType, 1, untouched));
  // Shared user data exists only in the local domain.
  EXPECT_FALSE(MacUtils::StdStringFindFolder(platform::kUserDomain,
                                             platform::kSharedUserDataFolderType, 1, untouched));
  EXPECT_EQ(untouched, "untouched");
}

TEST(MacUtilsTest, CleanupFolderIsPrivateToTheUser) {
  const std::string root = testsupport::CurrentRoot().Path();
  std::string path;
  ASSERT_TRUE(MacUtils::StdStringFindFolder(platform::kLocalDomain,
                                            platform::kChewableItemsFolderType, 1, path));
  // The folder name ends in the effective user id, for example "folders.501" for user 501, which
  // keeps the users' folders apart.
  const std::string perUser = root + "/private/var/tmp/folders." + std::to_string(::geteuid());
  EXPECT_EQ(path, perUser + "/Cleanup At Startup");
  struct stat st;
  ASSERT_EQ(::stat(perUser.c_str(), &st), 0);
  // The mask 07777 takes in the set-id and sticky bits, so these must be clear too. The mode is
  // checked on the parent, which shuts other users out of everything below it.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

}  // namespace
