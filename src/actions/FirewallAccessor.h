#pragma once
// Reads, changes and writes back the system firewall's preferences,
// "/Library/Preferences/com.apple.sharing.firewall.plist" inside the system
// root: the rules under "firewall" and the ports of the enabled rules under
// "allports". Every other key of the file and of each rule is written back as
// it was. After every successful write "/usr/libexec/FirewallTool" is run so
// that the firewall takes the rules up; its result is not judged.
//
// A file that exists but cannot be read or parsed, or whose root is no
// dictionary, is never replaced: the change fails and the file stays as it
// is. A missing file counts as an empty one.
//
// Threads: the thread of the payload operation; the file has no lock of its own.

#include <memory>
#include <string>

#include "actions/FirewallEntry.h"

class FirewallAccessor {
 public:
  // Stores the rule under its name, replacing one of that name; an enabled
  // rule's ports move to the end of "allports", each once. False when the
  // file cannot be read or written.
  bool SetEntry(FirewallEntry const& entry);

  // Removes the rule of that name and, for an enabled rule, its ports from
  // "allports", and hands it back in `removed`. True without writing, and
  // `removed` empty, when there is no such rule. False for a name that is not
  // UTF-8 or a file that cannot be read or written.
  bool RemoveEntryWithName(std::string const& name, std::shared_ptr<FirewallEntry>& removed);

  // The real path of the preferences file.
  static std::string PreferencesPath();
};
