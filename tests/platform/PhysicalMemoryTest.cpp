/*
 * Compares the installed memory the platform reports with the kernel's published total, and skips
 * the test where that total cannot be read.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/PhysicalMemory.h"

namespace {

// The kernel's own figure, in the units /proc/meminfo gives it (kB).
TEST(PhysicalMemoryTest, AgreesWithTheKernelsMemTotal) {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  unsigned long long kilobytes = 0;
  while (meminfo >> key) {
    if (key == "MemTotal:") {
      meminfo >> kilobytes;
      break;
    }
    // Drops the rest of the line so that the next read starts at a key.
    meminfo.ignore(1 << 10, '\n');
  }
  if (kilobytes == 0) GTEST_SKIP() << "no MemTotal in /proc/meminfo";
  uint64_t bytes = 0;
  ASSERT_TRUE(platform::InstalledMemoryBytes(bytes));
  EXPECT_EQ(bytes / 1024, kilobytes);
}

}  // namespace
