/*
 * Reads the setup version from the install properties and compares it with a fixed minimum; a
 * missing or unreadable version counts as too old.
 */
#include "engine/PhysicalRepairCheck.h"

#include "engine/ThreadOperation.h"
#include "foundation/ProductVersion.h"
#include "payload/NOLTConstants.h"

namespace physical_repair {

namespace {

bool SetupVersionAllows(std::map<std::string, std::string> const& properties) {
  auto found = properties.find(NOLTConstants::kPropSetupVersion);
  if (found == properties.end()) return false;
  ProductVersion installed, minimum;
  if (!ProductVersion::InitializeFromVersionString(found->second, installed)) return false;
  ProductVersion::InitializeFromVersionString("0.0.76.0", minimum);
  return installed.compare(minimum) >= 0;
}

}  // namespace

bool Allowed(std::map<std::string, std::string> const& properties, ThreadOperation& operation) {
  if (SetupVersionAllows(properties)) return true;
  // The skipped repair reads as a success in the status, so only the false return tells the caller
  // to skip it.
  operation.SetStatusMessage(ContainerMessage(0));
  operation.AppendToLog(LogAppender::kLogWarning,
                        "Physically repairing payloads installed with Setup versions 0.0.75.0 "
                        "and earlier is not supported on Mac - non fatal error");
  return false;
}

}  // namespace physical_repair
