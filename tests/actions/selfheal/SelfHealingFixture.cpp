// A self-healing library for tests: SHRepair records what it was given, for
// SHFixtureLastCall to hand back, and answers 0, or N for the install mode
// "fail-N".

#include <cstdlib>
#include <string>

#include "platform/SelfHealingRepair.h"

namespace {
std::string gLastCall;
}

extern "C" __attribute__((visibility("default"))) uint32_t SHRepair(
    const VSHBundleRecord* bundles, uint32_t flags, const VSHOptions* const* options) {
  std::string call = std::string("framework=") + bundles->frameworkPath + "\n" +
                     "application=" + bundles->applicationPath + "\n" +
                     "reserved=" + (bundles->reserved1 || bundles->reserved2 ? "set" : "null") +
                     "\n" + "flags=" + std::to_string(flags) + "\n";
  uint32_t answer = 0;
  for (size_t i = 0; i < (*options)->count; ++i) {
    const VSHOption& option = (*options)->entries[i];
    call += std::string(option.key) + "=" + option.value + "\n";
    std::string value = option.value;
    if (std::string(option.key) == "INSTALL_MODE" && value.rfind("fail-", 0) == 0)
      answer = uint32_t(std::strtoul(value.c_str() + 5, nullptr, 10));
  }
  gLastCall = call;
  return answer;
}

extern "C" __attribute__((visibility("default"))) const char* SHFixtureLastCall() {
  return gLastCall.c_str();
}
