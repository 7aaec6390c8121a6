#pragma once
// A guard whose construction makes sure the script-engine libraries are
// initialised in this process, in multi-threaded mode (payload operations
// evaluate scripts on the install thread). The libraries stay initialised until
// the process exits, whatever happens to the guards.
//
// Threads: any; the one-time start-up is guarded.

class ZSInitManager {
 public:
  // Throws std::runtime_error "Unable to initialize Zuvascript" when the
  // libraries do not report themselves initialised; a later guard tries again.
  ZSInitManager();
  ~ZSInitManager();
};
