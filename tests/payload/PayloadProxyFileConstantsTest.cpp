/*
 * Pins the text, order and numbers of the proxy file constants, so that a changed spelling or a
 * moved enumerator fails here and not while a proxy is being read. The tests share no state and
 * compare the constants with literals written out once more, because a constant compared with
 * itself would prove nothing.
 */
#include <gtest/gtest.h>

#include <string>

#include "payload/PayloadIteration.h"
#include "payload/PayloadProxyFileConstants.h"

namespace {

// The value is a reference, so a row looks at the constant itself; the name only labels a failure.
struct Constant {
  const char* name;
  const std::string& value;
  const char* expected;
};

TEST(PayloadProxyFileConstantsTest, EveryWordHasItsText) {
  using namespace PayloadProxyFileConstants;
  const Constant constants[] = {
      {"kPropVeltoCode", kPropVeltoCode, "VeltoCode"},
      {"kPropProductName", kPropProductName, "ProductName"},
      {"kPropProductVersion", kPropProductVersion, "ProductVersion"},
      {"kPlatformDefault", kPlatformDefault, "Default"},
      {"kPlatformOSX", kPlatformOSX, "OSX"},
      {"kPlatformCurrent", kPlatformCurrent, "OSX"},
      {"kNonNOLTPayloadFamilyName", kNonNOLTPayloadFamilyName, "NonVeltoPayload"},
      {"kThirdPartyTypeCfmApplication", kThirdPartyTypeCfmApplication, "cfmApplication"},
      {"kThirdPartyTypeNOLT1", kThirdPartyTypeNOLT1, "nolt1"},
      {"kProxyFileExtension", PayloadIteration::kProxyFileExtension, ".proxy.xml"},
      {"kMiniProxyFileExtension", PayloadIteration::kMiniProxyFileExtension, ".boot.xml"},
  };
  for (const Constant& c : constants) EXPECT_EQ(c.value, c.expected) << c.name;
}

TEST(PayloadProxyFileConstantsTest, CurrentPlatformIsACopyOfOSXAndCaseMatters) {
  using namespace PayloadProxyFileConstants;
  EXPECT_EQ(kPlatformCurrent, kPlatformOSX);
  EXPECT_NE(kPlatformCurrent, "osx");
  EXPECT_NE(kPlatformCurrent, "Osx");
}

TEST(PayloadProxyFileConstantsTest, AddRemoveInfoChildrenKeepTheirOrder) {
  // The entries are compared index by index, so two swapped names fail although the set of names
  // is the same.
  const char* expected[] = {"DisplayName", "DisplayVersion",     "AboutURL", "UpdatesURL",
                            "SupportURL",  "SupportPhoneNumber", "Comments", "EstimatedSize"};
  // This must stop the test: the loop indexes both arrays by the expected size and would read past
  // the end of a shorter one.
  ASSERT_EQ(std::size(PayloadProxyFileConstants::addRemoveInfoChildren), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(PayloadProxyFileConstants::addRemoveInfoChildren[i], expected[i]) << "child " << i;
  }
}

TEST(PayloadProxyFileConstantsTest, ProxyFileTypesHaveTheirNumbers) {
  using namespace PayloadProxyFileConstants;
  EXPECT_EQ(static_cast<int>(kEitherProxyFile), 0);
  EXPECT_EQ(static_cast<int>(kFullProxyFile), 1);
  EXPECT_EQ(static_cast<int>(kMiniProxyFile), 2);
}

}  // namespace
