#pragma once
// The publisher of the installer's read-only script methods: queries of the
// session, the machine and the installed-products database, never a change.
// Pages, the silent workflow and the scripts that third party proxy files carry
// reach the installer's data through it. Its method table is still empty; the
// methods come with the session and payload queries.
//
// Ownership: the engine and the logger are not owned; both must outlive the
// publisher. Threads: one thread at a time (the main thread, or the thread that
// runs a third party script with its own instance); no locks.

#include <map>
#include <string>

#include "bridge/JSMethodPublisher.h"

class InstallerEngine;
class Logger;

class BrelinDataAccess : public JSMethodPublisher<BrelinDataAccess> {
 public:
  // Throws std::runtime_error "InstallerEngine instance not provided to
  // BrelinDataAccess ctor" for a null engine. `logger` may be null; nothing
  // is logged then.
  BrelinDataAccess(InstallerEngine* engine, Logger* logger);
  ~BrelinDataAccess() override;
  BrelinDataAccess(BrelinDataAccess const&) = delete;
  BrelinDataAccess& operator=(BrelinDataAccess const&) = delete;

  // Replaces `properties` with the session's default properties: "sessionID"
  // (the session key, empty without a payload session), "setupVersion",
  // "installSourcePath" (the installer parent), "platform", "defaultLanguage"
  // (when the interface language is known), then the install properties
  // stored for the session's collection, which never replace those defaults.
  // False only for a null engine (the map is then left as it was). Opens and
  // closes its own installed-products session; a database that cannot be read
  // only leaves the stored properties out. Main thread, or the thread that
  // owns the engine's session at the time.
  static bool GetDefaultPropertiesMap(InstallerEngine* engine,
                                      std::map<std::string, std::string>& properties);

 private:
  Logger* logger_;
  InstallerEngine* engine_;
};
