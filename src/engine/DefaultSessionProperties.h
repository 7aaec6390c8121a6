#pragma once
// The properties every operation of a session starts from: the session key,
// the installer's version, the source path and platform, the interface
// language (when known), then the install properties stored for the session's
// collection, which never replace those defaults. The script bridge publishes
// them; the engine gives them to the bootstrapper and to third party packages.

#include <map>
#include <string>

class InstallerEngine;

namespace DefaultSessionProperties {

// Replaces `properties` with the defaults of `engine`'s session. False only for
// a null engine (the map is then left as it was). Opens and closes its own
// installed-products session; a database that cannot be read only leaves the
// stored properties out. Main thread, or the thread that owns the engine's
// session at the time.
bool Get(InstallerEngine* engine, std::map<std::string, std::string>& properties);

}  // namespace DefaultSessionProperties
