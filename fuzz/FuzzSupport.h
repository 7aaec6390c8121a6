#pragma once
// Shared by the fuzz harnesses: a private scratch folder per process for the
// parsers that read files, and the rule that any finding aborts loudly.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzzsupport {

// A folder under /tmp that lives as long as the process; removed at exit.
const std::string& ScratchFolder();

// Writes `size` bytes to `name` inside the scratch folder; its path.
std::string WriteScratchFile(const std::string& name, const uint8_t* data, size_t size);

// An invariant the harness checks; a broken one is a finding.
inline void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

}  // namespace fuzzsupport
