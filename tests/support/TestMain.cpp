// Shared main of every test program: each test runs in a fresh temporary system
// root that is made before it starts and removed after it ends.

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

#include "support/TestSystemRoot.h"

namespace testsupport {
namespace {

std::unique_ptr<TestSystemRoot> gCurrent;

class SystemRootListener : public testing::EmptyTestEventListener {
 public:
  void OnTestStart(const testing::TestInfo&) override {
    gCurrent = std::make_unique<TestSystemRoot>();
  }
  void OnTestEnd(const testing::TestInfo&) override { gCurrent.reset(); }
};

}  // namespace

const TestSystemRoot& CurrentRoot() {
  if (!gCurrent) throw std::logic_error("no test system root outside a running test");
  return *gCurrent;
}

}  // namespace testsupport

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new testsupport::SystemRootListener);
  return RUN_ALL_TESTS();
}
