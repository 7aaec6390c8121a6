#pragma once
// The registry of versioners: one process-wide list of creation functions in
// registration order. The eight versioners of Versioners.h are registered
// during static initialisation, so the list is complete before main and only
// read afterwards; any thread may then read file versions.

#include <memory>
#include <string>
#include <vector>

#include "foundation/Versioner.h"

class VersionFactory {
 public:
  using CreateFunc = std::unique_ptr<VersionerABC> (*)();

  // Appends a creation function; always true (the result serves to initialise
  // a static flag). Only static initialisation may call it.
  static bool RegisterVersionMethod(CreateFunc create);

  // The registered creation functions, in registration order.
  static const std::vector<CreateFunc>& GetVersionerFuncs();

  // Asks each versioner in order, each created for that one call; true at the
  // first that recognises the file (its version and type are then set).
  // False, outputs untouched, when none does. Exceptions of a versioner pass
  // to the caller.
  static bool GetFileVersion(const std::string& path, VFV_FileVersion& version, VFV_FileType& type);

 private:
  static std::vector<CreateFunc>& Registry();
};
