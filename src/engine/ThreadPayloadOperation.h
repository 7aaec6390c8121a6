#pragma once
// The install thread: runs one ThreadOperation once on a detached worker,
// keeps the state record that the page polls (ThreadPayloadOperationState,
// read with GetStatus) and receives control messages (NOLTMessage; code 0
// asks to cancel), which the operation's code pops with PopThreadMessage.
//
// Ownership: the thread shares the operation, the prompt queue and the prompt
// list with its owner. Own the thread itself through a std::shared_ptr: Run()
// then keeps it, and through it everything its worker uses, alive until the
// worker has ended, so the owner may let go (or be destroyed) while an
// operation still runs. The thread is never joined; IsRunning() turning
// false, with percent 100 in the record, marks the end of a run.
//
// Threads: the working state and the operation belong to the install thread;
// other threads see the record only as whole copies under the status mutex,
// and post messages under the message-queue mutex.

#include <memory>
#include <string>
#include <vector>

#include "engine/ThreadOperation.h"
#include "engine/ThreadPayloadOperationState.h"
#include "foundation/LogAppender.h"
#include "foundation/NOLTMessage.h"
#include "foundation/NOLTThreadWithMessaging.h"

class Logger;
class UIThreadOperationManager;
class UserInterfaceMessagePrompt;

class ThreadPayloadOperation
    : public NOLTThreadWithMessaging<ThreadPayloadOperationState, NOLTMessage>,
      public LogAppender {
 public:
  // Keeps a copy of `operation` and shares `queue` and `prompts`; makes
  // itself the operation's owning thread and, for a non-empty `logName`,
  // logs to the factory's logger of that name. Throws std::runtime_error
  // "Thread operation is empty" for an empty operation, and std::runtime_error
  // for a missing queue or list (nothing is changed then). Main thread.
  ThreadPayloadOperation(std::shared_ptr<ThreadOperation>& operation,
                         std::shared_ptr<UIThreadOperationManager> queue,
                         std::shared_ptr<std::vector<UserInterfaceMessagePrompt>> prompts,
                         std::string logName);
  // Leaves the operation without owning thread.
  ~ThreadPayloadOperation() override;

  // Accepts progress from the operation: publishes a copy of the working
  // state with `percent` (at most 100) and `message`; only when publishing
  // succeeds the copy becomes the working state and the result is true.
  // Error lines logged since the last publication go out with it. Install
  // thread only.
  virtual bool SetPercentCompleteAndStatusMessage(unsigned long percent,
                                                  const ContainerMessage& message);

  // Writes the line to the log, when there is one; an ERROR line is also
  // kept in the working state's error list, which readers see with the next
  // publication. Install thread only.
  using LogAppender::AppendToLog;
  void AppendToLog(LogLevel level, const std::string& text) override;

  // The oldest control message; false, with `message` unchanged, when none is
  // queued. Any thread.
  bool PopThreadMessage(NOLTMessage& message);

  // Whether the operation has run to its end and returned 0. Read it once
  // IsRunning() is false: the worker's last writes are then visible.
  bool OperationCompleted() const {
    return fOperation->HasBeenCalled() && fOperation->GetResult() == 0;
  }

 protected:
  // The run: resets and publishes the record (code -1), runs the operation
  // unless it ran before, and publishes percent 100 with the last reported
  // status and the error lines. An exception from the operation ends the run
  // like a failure: its result stays 1 and the code the last one reported.
  void ThreadProc() override;

 private:
  std::shared_ptr<ThreadOperation> fOperation;
  std::shared_ptr<UIThreadOperationManager> fQueue;
  std::shared_ptr<std::vector<UserInterfaceMessagePrompt>> fPrompts;
  ThreadPayloadOperationState fWorkingState;
  Logger* fLogger = nullptr;  // owned by the log factory, valid until exit
};
