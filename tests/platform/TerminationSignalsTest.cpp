// The termination signals are only recorded by their handler: the first one
// wins, the descriptor turns readable for a main loop, and a wait returns at
// once when one has come.

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <csignal>

#include "platform/TerminationSignals.h"

namespace {

using platform::TerminationSignals;

bool Readable(int fd) {
  struct pollfd watch {};
  watch.fd = fd;
  watch.events = POLLIN;
  return ::poll(&watch, 1, 0) == 1;
}

TEST(TerminationSignalsTest, TheHandlerRecordsTheFirstSignalAndWakesTheLoop) {
  ASSERT_TRUE(TerminationSignals::Install());
  ASSERT_TRUE(TerminationSignals::Install()) << "a second install is harmless";
  int const fd = TerminationSignals::ReadDescriptor();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(TerminationSignals::Received(), 0);
  EXPECT_FALSE(Readable(fd));
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(TerminationSignals::WaitFor(std::chrono::milliseconds(30)), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(25));

  std::raise(SIGHUP);  // the process lives on: the handler only records it
  std::raise(SIGTERM);
  EXPECT_EQ(TerminationSignals::Received(), SIGHUP) << "the first signal wins";
  EXPECT_TRUE(Readable(fd));
  started = std::chrono::steady_clock::now();
  EXPECT_EQ(TerminationSignals::WaitFor(std::chrono::seconds(10)), SIGHUP);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  EXPECT_TRUE(Readable(fd)) << "it stays readable for every loop that looks";

  TerminationSignals::Restore();
  EXPECT_EQ(TerminationSignals::Received(), 0);
  EXPECT_FALSE(Readable(fd));
  struct sigaction now {};
  ::sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL) << "the disposition found is back";
}

}  // namespace
