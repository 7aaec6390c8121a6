#pragma once
// Codes shared by the payload operations, the package bookkeeping and the
// pages. The numbers cross subsystems and reach pages as plain numbers, so
// every value is fixed.

#include <cstdint>

namespace PayloadOperationConstants {

// What a payload operation does to a payload or a collection.
enum InstallAction : std::int32_t {
  kActionInstall = 0,
  kActionRepair = 1,
  kActionRemove = 2,
};

}  // namespace PayloadOperationConstants
