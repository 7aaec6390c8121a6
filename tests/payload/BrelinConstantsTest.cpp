/*
 * Pins the exact text of string constants that payload code uses, so a changed value fails here.
 */
#include <gtest/gtest.h>

#include <string>

#include "payload/BrelinConstants.h"

namespace {

TEST(BrelinConstantsTest, EveryNameHasItsText) {
  using namespace BrelinConstants;
  struct Constant {
    const char* name;
    const std::string& value;
    const char* expected;
  };
  const Constant constants[] = {
      {"kConfigurationFileName", kConfigurationFileName, "Setup.xml"},
      {"kBootstrapperSubdirPathComponent", kBootstrapperSubdirPathComponent, "Installers"},
      {"kResourcesSubdirRelPath", kResourcesSubdirRelPath, "resources"},
      {"kResourcesMainHTMLFilename", kResourcesMainHTMLFilename, "main.html"},
      {"kValueDefaultInstallLanguage", kValueDefaultInstallLanguage, "en_US"},
      {"kSetupLockName", kSetupLockName, "NOLTSetupLock"},
      {"kBootstrapperLockName", kBootstrapperLockName, "NOLTBootstrapperLock"},
      {"kBrelinLog", kBrelinLog, "Brelin"},
  };
  // EXPECT_EQ compares a std::string with a C string by content, and a mismatch doesn't stop the
  // loop, so one run reports each wrong constant under the name in its row.
  for (const Constant& c : constants) EXPECT_EQ(c.value, c.expected) << c.name;
}

}  // namespace
