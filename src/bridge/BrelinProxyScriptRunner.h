#pragma once
// Evaluates a third party proxy's scripts in a fresh script engine whose only
// globals are the read-only data methods over one installer engine. app/ hands
// one to the installer engine; nothing of an evaluation outlives its call.
//
// Threads: the calling thread; each call builds its own script engine.

#include <string>

#include "payload/ProxyScriptRunner.h"

class InstallerEngine;

class BrelinProxyScriptRunner : public ProxyScriptRunner {
 public:
  // The engine must outlive the runner.
  explicit BrelinProxyScriptRunner(InstallerEngine& engine) : engine_(engine) {}
  // Exceptions of the script-engine start-up pass to the caller.
  bool RunProxyScript(std::string const& script, std::string& result) override;

 private:
  InstallerEngine& engine_;
};
