#pragma once
// Stands in for the Mac's system log (the messages that Cocoa and Security code
// write with NSLog or syslog): on Linux the messages go to syslog(3) under the
// program's name. Tests install a capture hook to read what was written.
//
// Thread-safety: Write() and SetCaptureForTesting() may be called from any
// thread; a capture hook runs on the writing thread, under an internal lock,
// so it must not write to the system log itself.

#include <functional>
#include <string>

namespace platform {

class SystemLog {
 public:
  enum class Priority { kError, kWarning, kNotice, kInfo, kDebug };

  // Writes one message. The text is passed as data, never as a format.
  static void Write(Priority priority, const std::string& message);

  // While a hook is set, messages go to it instead of syslog; an empty hook
  // restores syslog.
  using Hook = std::function<void(Priority, const std::string&)>;
  static void SetCaptureForTesting(Hook hook);
};

}  // namespace platform
