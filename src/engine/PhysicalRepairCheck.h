#pragma once
// The setup-version gate that native and third party physical repairs share:
// payloads installed by Setup versions below 0.0.76.0 left install data that a
// physical repair cannot use on this platform.

#include <map>
#include <string>

class ThreadOperation;

namespace physical_repair {

// Whether the install properties a payload was installed with (its
// "setupVersion" above all) allow a physical repair. When they do not, the
// operation gets a success status and a warning in its log, and the caller
// skips the repair as a non-fatal outcome. Called on the operation's thread.
bool Allowed(std::map<std::string, std::string> const& properties, ThreadOperation& operation);

}  // namespace physical_repair
