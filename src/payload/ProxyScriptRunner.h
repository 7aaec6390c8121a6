#pragma once
// Evaluates the scripts that a third party payload's proxy file carries (the
// script that yields its package name, the script that tells whether it is
// installed). The payload model and the engine only ask; the script bridge
// above them evaluates, with the read-only data methods of the session as the
// script's globals, and app/ hands that implementation to the engine.

#include <string>

class ProxyScriptRunner {
 public:
  virtual ~ProxyScriptRunner() = default;
  // True when the evaluation succeeds; a defined value is then stored in
  // `result` as UTF-8 text (numbers in base 10), which is untouched otherwise.
  // False for an empty script. Runs on the calling thread; nothing of the
  // evaluation outlives the call.
  virtual bool RunProxyScript(std::string const& script, std::string& result) = 0;
};
