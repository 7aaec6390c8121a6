#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "foundation/FileSystemPath.h"
#include "foundation/FolderResolver.h"
#include "support/TestSystemRoot.h"

namespace {

std::string HomeUnderRoot(const std::string& root) {
  struct passwd* entry = ::getpwuid(::geteuid());
  std::string home =
      entry && entry->pw_dir && entry->pw_dir[0] == '/' ? entry->pw_dir : "/var/root";
  return root + home;
}

struct Token {
  const char* key;
  std::string folder;  // expected, relative to the root (or to the home)
  bool user;
};

std::vector<Token> AllTokens() {
  return {
      {"VeltoCommon", "/Library/Application Support/Velto", false},
      {"VeltoProgramFiles", "/Applications", false},
      {"Common", "/Library/Application Support", false},
      {"ProgramFiles", "/Applications", false},
      {"SharedApplicationData", "/Library/Application Support", false},
      {"SharedDocuments", "/Users/Shared", false},
      {"Utilities", "/Applications/Utilities", false},
      {"FontsFolder", "/Library/Fonts", false},
      {"Library", "/Library", false},
      {"ScriptingAdditions", "/Library/ScriptingAdditions", false},
      {"InternetPlugins", "/Library/Internet Plug-Ins", false},
      {"ColorSyncProfiles", "/Library/ColorSync/Profiles", false},
      {"UserInternetPlugins", "/Library/Internet Plug-Ins", true},
      {"UserPreferences", "/Library/Preferences", true},
  };
}

// Each token resolves under the test's system root and its folder is created
// when missing, with mode 0755 whatever the creation mask.
TEST(FolderResolverTest, EveryTokenResolvesAndCreatesItsFolder) {
  const std::string root = testsupport::CurrentRoot().Path();
  // Start from a bare root: the lookups must make what they need.
  for (const char* folder : {"/Library", "/Applications", "/Users"})
    std::filesystem::remove_all(root + folder);
  std::filesystem::remove_all(HomeUnderRoot(root));
  mode_t savedMask = ::umask(077);
  for (const auto& token : AllTokens()) {
    std::string expected = (token.user ? HomeUnderRoot(root) : root) + token.folder;
    FileSystemPath path("/untouched");
    ASSERT_TRUE(FolderResolver::ExpandPathKey(token.key, path)) << token.key;
    EXPECT_EQ(path.AsUTF8String(), expected) << token.key;
    // The maker folder is only appended to the standard folder that is looked up.
    std::string looked = std::string(token.key) == "VeltoCommon" ? path.Parent().AsUTF8String()
                                                                 : path.AsUTF8String();
    struct stat st;
    ASSERT_EQ(::stat(looked.c_str(), &st), 0) << token.key;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << token.key;
    EXPECT_EQ(st.st_mode & 07777, 0755u) << token.key;
  }
  ::umask(savedMask);
}

TEST(FolderResolverTest, UnknownTokensFailAndLeaveThePath) {
  for (const char* key : {"veltoCommon", "VELTOCOMMON", "", "Unknown", "Common ", "UserDesktop"}) {
    FileSystemPath path("/untouched");
    EXPECT_FALSE(FolderResolver::ExpandPathKey(key, path)) << key;
    EXPECT_EQ(path.AsUTF8String(), "/untouched") << key;
  }
}

TEST(FolderResolverTest, FailedLookupLeavesThePath) {
  // A file where the folder should be makes the lookup fail.
  const std::string root = testsupport::CurrentRoot().Path();
  std::filesystem::remove_all(root + "/Library/Fonts");
  testsupport::WriteFile(root + "/Library/Fonts", "not a folder");
  FileSystemPath path("/untouched");
  EXPECT_FALSE(FolderResolver::ExpandPathKey("FontsFolder", path));
  EXPECT_EQ(path.AsUTF8String(), "/untouched");
}

}  // namespace
