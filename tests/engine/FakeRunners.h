#pragma once
// Scripted payload runners (engine/PayloadRunners.h), handed to the engine
// when an engine test program starts, in place of the install-action engine. A runner behaves as
// the real controller does towards its operation (percent complete, the control messages of the
// install thread with the cancellation question through the prompt queue, the final status message
// and log lines); what the engine itself would do is taken from the script: succeed or fail,
// optionally after waiting for a control message, and optionally run some work (such as the
// database records an install writes).
//
// The script and the record of calls are process-wide and guarded by one
// mutex: tests set the script on the main thread before starting an
// operation and read the calls after it has ended.

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fakerunners {

enum class Kind { kInstall, kRepair, kUninstall };

// What the next run of one kind does.
struct Outcome {
  bool succeed = true;
  // Block until the install thread has a control message pending (or ten
  // seconds pass) before asking whether to go on.
  bool waitForControlMessage = false;
  // Runs on the install thread as the engine's work, when the run goes on.
  std::function<void()> work;
};

// One runner call as the operation made it.
struct Call {
  Kind kind;
  std::string payloadPath;  // installer and repairer
  std::string payloadCode;  // uninstaller
  std::map<std::string, std::string> properties;
};

// Forgets the script and the calls; an unscripted run succeeds.
void Reset();
// Hands the scripted runners to the engine again (the program starts with
// them), after a test took them away.
void HandIn();
// Queues `outcome` for the next run of `kind`.
void Script(Kind kind, Outcome outcome);
std::vector<Call> Calls();

}  // namespace fakerunners
