#pragma once
// Stands in for the installed memory that sysctl's {CTL_HW, HW_MEMSIZE}
// answers on the Mac. On Linux: the total RAM that sysinfo(2) reports (the
// memory the kernel manages, a little below what is fitted).
//
// Thread-safety: any thread may call.

#include <cstdint>

namespace platform {

// True with the size in bytes; false when the kernel does not answer or
// answers 0.
bool InstalledMemoryBytes(uint64_t& bytes);

}  // namespace platform
