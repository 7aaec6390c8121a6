/*
 * Drives Gestalt with a version file written into the test's system root and compares its answers
 * selector by selector. WriteVersion replaces that file before each query, so the answers have to
 * follow the file's current contents. Failures are checked for their effect on the caller's
 * variable as well as for their code.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/Gestalt.h"
#include "support/TestSystemRoot.h"

namespace {

std::string const kVersionFile = "/System/Library/CoreServices/SystemVersion.plist";

// Puts the version into the XML unescaped, so it must not contain markup characters.
void WriteVersion(std::string const& version) {
  testsupport::WriteFile(testsupport::CurrentRoot().Resolve(kVersionFile),
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                         "<key>ProductVersion</key><string>" +
                             version + "</string></dict></plist>\n");
}

TEST(GestaltTest, VersionSelectorsReadTheSystemRootsVersionFile) {
  struct Case {
    char const* version;
    // In sysv the major number's two decimal digits are followed by one digit each for minor and
    // bug fix. 10.12.3 becomes 0x1093 because 12 is capped at 9, while the separate minor selector
    // still answers 12.
    int32_t sysv, major, minor, bugFix;
  } const cases[] = {
      {"10.4.6", 0x1046, 10, 4, 6}, {"10.4.11", 0x1049, 10, 4, 11},  // the Mac caps each digit
                                                                     // group at 9
      {"10.5", 0x1050, 10, 5, 0},   {"11.0.1", 0x1101, 11, 0, 1},   {"10.12.3", 0x1093, 10, 12, 3},
  };
  for (auto const& c : cases) {
    WriteVersion(c.version);
    int32_t answer = -1;
    ASSERT_EQ(platform::Gestalt(platform::kGestaltSystemVersion, &answer), platform::kNoErr)
        << c.version;
    EXPECT_EQ(answer, c.sysv) << c.version;
    ASSERT_EQ(platform::Gestalt(platform::kGestaltSystemVersionMajor, &answer), platform::kNoErr);
    EXPECT_EQ(answer, c.major) << c.version;
    ASSERT_EQ(platform::Gestalt(platform::kGestaltSystemVersionMinor, &answer), platform::kNoErr);
    EXPECT_EQ(answer, c.minor) << c.version;
    ASSERT_EQ(platform::Gestalt(platform::kGestaltSystemVersionBugFix, &answer), platform::kNoErr);
    EXPECT_EQ(answer, c.bugFix) << c.version;
  }
}

TEST(GestaltTest, UnreadableVersionIsAnErrorAndLeavesTheAnswer) {
  // Covers empty text, missing and surplus parts, letters, a trailing space and a major number too
  // large for the packed form. The answer must keep its 77, so nothing may be stored before the
  // whole text is accepted.
  for (char const* bad : {"", "10.", "10..4", "10.4.6.1", "ten", "10.4 ", "99999999.1"}) {
    WriteVersion(bad);
    int32_t answer = 77;
    EXPECT_NE(platform::Gestalt(platform::kGestaltSystemVersion, &answer), platform::kNoErr) << bad;
    EXPECT_EQ(answer, 77) << bad;
  }
  std::filesystem::remove(testsupport::CurrentRoot().Resolve(kVersionFile));
  int32_t answer = 77;
  EXPECT_EQ(platform::Gestalt(platform::kGestaltSystemVersion, &answer),
            platform::kGestaltUnknownErr);
  EXPECT_EQ(answer, 77);
}

TEST(GestaltTest, ArchitectureAndUnansweredSelectors) {
  int32_t answer = 0;
#if defined(__x86_64__) || defined(__i386__)
  ASSERT_EQ(platform::Gestalt(platform::kGestaltSysArchitecture, &answer), platform::kNoErr);
  EXPECT_EQ(answer, platform::kGestaltIntel);
#endif
  EXPECT_EQ(platform::Gestalt(platform::kGestaltPowerPCProcessorFeatures, &answer),
            platform::kGestaltUndefSelectorErr);
  EXPECT_EQ(platform::Gestalt(platform::FourCharCode("nope"), &answer),
            platform::kGestaltUndefSelectorErr);
  // A null answer pointer is refused even for a selector that would otherwise succeed.
  EXPECT_EQ(platform::Gestalt(platform::kGestaltSystemVersion, nullptr), platform::kParamErr);
}

}  // namespace
