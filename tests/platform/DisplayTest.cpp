/*
 * Pins down how a main display size is read from a "width=N height=N" text. The parser is tried
 * alone on strings, then through MainDisplaySize, which finds its text in a file of the system
 * root.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/Display.h"
#include "platform/SystemRoot.h"
#include "support/TestSystemRoot.h"

namespace {

TEST(DisplayTest, ParsesDeclarations) {
  struct Case {
    std::string text;
    bool ok;
    unsigned int width, height;
  };
  const Case cases[] = {
      {"width=1440 height=900", true, 1440, 900},
      {"height=768\nwidth=1024\n", true, 1024, 768},
      {"width=1440", false, 0, 0},
      {"width=0 height=900", false, 0, 0},
      {"width=-1 height=900", false, 0, 0},
      {"width=12px height=900", false, 0, 0},
      {"", false, 0, 0},
  };
  for (Case const& c : cases) {
    // Both start at 7, a size no case expects, so a refused text must leave them alone:
    // "width=1440" holds a good width, yet width still has to read 7 afterwards.
    unsigned int width = 7, height = 7;
    EXPECT_EQ(platform::ParseDisplayDeclaration(c.text, width, height), c.ok) << c.text;
    EXPECT_EQ(width, c.ok ? c.width : 7u) << c.text;
    EXPECT_EQ(height, c.ok ? c.height : 7u) << c.text;
  }
}

// A declaration in the system root wins, also when it is malformed: the root
// then has no display, whatever the machine has.
TEST(DisplayTest, DeclarationInTheSystemRootWins) {
  const std::string file = platform::SystemRoot::Resolve("/etc/simulated-display.conf");
  testsupport::WriteFile(file, "width=800 height=600\n");
  unsigned int width = 0, height = 0;
  ASSERT_TRUE(platform::MainDisplaySize(width, height));
  EXPECT_EQ(width, 800u);
  EXPECT_EQ(height, 600u);
  // Rewriting the same file shows that the size is read anew and not remembered from the first
  // call.
  testsupport::WriteFile(file, "width=800\n");
  EXPECT_FALSE(platform::MainDisplaySize(width, height));
}

}  // namespace
