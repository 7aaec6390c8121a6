/*
 * Multiplies the kernel's RAM count by its unit size, taking unit 0 as 1; failure leaves `bytes`
 * untouched.
 */
#include "platform/PhysicalMemory.h"

#include <sys/sysinfo.h>

namespace platform {

bool InstalledMemoryBytes(uint64_t& bytes) {
  struct sysinfo info {};
  if (::sysinfo(&info) != 0) return false;
  const uint64_t total = static_cast<uint64_t>(info.totalram) * (info.mem_unit ? info.mem_unit : 1);
  if (total == 0) return false;
  bytes = total;
  return true;
}

}  // namespace platform
