#pragma once
// A copy of the sample medium in a folder of the test's own, for the wizard's
// program tests: each test swaps in its own fixtures and puts the built
// installer bundle beside the medium.

#include <gtest/gtest.h>

#include <string>

#include "support/TestSystemRoot.h"

namespace wizardtest {

class MediumCopy {
 public:
  MediumCopy() { Run("cp -R " + Quoted(Fixture("medium/.")) + " " + Quoted(Path())); }
  std::string const& Path() const { return dir_.Path(); }
  std::string Program() const { return Path() + "/Setup.app/Contents/MacOS/Setup"; }

 protected:
  // Puts the fixture `fixture` (below the fixtures folder) in the place of
  // `inMedium` (below the medium).
  void Replace(std::string const& fixture, std::string const& inMedium) const {
    Run("cp " + Quoted(Fixture(fixture)) + " " + Quoted(Path() + "/" + inMedium));
  }
  // The built installer bundle, beside the medium's folders.
  void AddInstaller() const {
    Run("cp -R " + Quoted(std::string(VELTO_BINARY_DIR) + "/Setup.app") + " " + Quoted(Path()));
  }
  static void Run(std::string const& command) {
    ASSERT_EQ(testsupport::RunShell(command), 0) << command;
  }

 private:
  static std::string Fixture(std::string const& name) {
    return std::string(VELTO_FIXTURES_DIR) + "/" + name;
  }
  static std::string Quoted(std::string const& text) { return testsupport::ShellQuote(text); }
  testsupport::TempDir dir_;
};

}  // namespace wizardtest
