#pragma once
// Test seam of the engine's start-up: a hook that Main runs after the start-up
// checks, the script-engine start and the prompt queue, just before the front
// end runs. Whatever it throws ends Main like any unexpected exception (9999);
// it may also set the exit code. Only the fault-injection build of the
// installer and the tests set it. Main thread.

#include <functional>

class InstallerEngine;

namespace InstallerEngineTestHooks {
// An empty hook removes it.
void SetBeforeFrontEndHook(std::function<void(InstallerEngine&)> hook);
}  // namespace InstallerEngineTestHooks
