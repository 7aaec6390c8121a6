// The snapshot helper that the rollback tests compare with: if it missed a
// kind of change, those tests would pass for the wrong reason.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <functional>

#include "support/TestSystemRoot.h"
#include "support/TreeSnapshot.h"

namespace {

using testsupport::TreeSnapshot;

// One named edit to the prepared tree; apply receives the tree's root path.
struct Change {
  const char* name;
  std::function<void(const std::string&)> apply;
};

TEST(TreeSnapshot, SeesEveryKindOfChange) {
  // The contents and link text edits keep the length the same ("x" to "y", "f" to "g"), so
  // comparing sizes alone would miss them.
  const Change changes[] = {
      {"contents", [](const std::string& d) { testsupport::WriteFile(d + "/f", "y"); }},
      {"mode", [](const std::string& d) { ::chmod((d + "/f").c_str(), 0600); }},
      {"owner", [](const std::string& d) { ::lchown((d + "/f").c_str(), 1, 1); }},
      {"attribute",
       [](const std::string& d) { ::lsetxattr((d + "/f").c_str(), "user.k", "v", 1, 0); }},
      {"link text",
       [](const std::string& d) {
         ::unlink((d + "/l").c_str());
         ::symlink("g", (d + "/l").c_str());
       }},
      {"new file", [](const std::string& d) { testsupport::WriteFile(d + "/sub/n", ""); }},
      {"gone folder", [](const std::string& d) { ::rmdir((d + "/sub").c_str()); }},
  };
  // Each change gets a fresh directory, so an edit is compared with the untouched tree and not
  // with the results of earlier ones.
  for (const auto& change : changes) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.Path() + "/f", "x");
    ::chmod((dir.Path() + "/f").c_str(), 0644);
    ::symlink("f", (dir.Path() + "/l").c_str());
    ::mkdir((dir.Path() + "/sub").c_str(), 0755);
    TreeSnapshot before = TreeSnapshot::Take(dir.Path());
    // Two snapshots of an unchanged tree must be equal; otherwise the inequality below would prove
    // nothing.
    EXPECT_EQ(before, TreeSnapshot::Take(dir.Path())) << change.name;
    change.apply(dir.Path());
    TreeSnapshot after = TreeSnapshot::Take(dir.Path());
    EXPECT_NE(before, after) << change.name;
    // Difference has to agree with the comparison and report something whenever the snapshots are
    // unequal.
    EXPECT_FALSE(TreeSnapshot::Difference(before, after).empty()) << change.name;
  }
}

TEST(TreeSnapshot, MissingRootIsEmpty) {
  // A root that does not exist gives a snapshot without entries.
  EXPECT_TRUE(TreeSnapshot::Take("/nonexistent/velto-snapshot").Entries().empty());
}

}  // namespace
