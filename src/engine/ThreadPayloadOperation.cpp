/*
 * Runs one operation on the worker and turns its reports into published copies of a private
 * working state. Progress goes from the operation through SetPercentCompleteAndStatusMessage into
 * SetStatus, while error lines wait in the working state for the next publication. ThreadProc
 * publishes a reset record before the run and percent 100 after it, even when the operation
 * throws.
 */
#include "engine/ThreadPayloadOperation.h"

#include <stdexcept>

#include "foundation/LogBlocks.h"
#include "foundation/LogFactory.h"
#include "foundation/Logger.h"
#include "foundation/ThreadUtils.h"

namespace {

// The worker's platform storage, released last whichever way the run ends.
struct PlatformStorageRelease {
  void operator()(ThreadUtils::ThreadPlatformStorage::ThreadPlatformStorageImpl* storage) const {
    ThreadUtils::ThreadPlatformStorage::ReleaseThreadPlatformStorageImpl(storage);
  }
};

}  // namespace

ThreadPayloadOperation::ThreadPayloadOperation(
    std::shared_ptr<ThreadOperation>& operation, std::shared_ptr<UIThreadOperationManager> queue,
    std::shared_ptr<std::vector<UserInterfaceMessagePrompt>> prompts, std::string logName)
    : fOperation(operation), fQueue(std::move(queue)), fPrompts(std::move(prompts)) {
  // The checks come before the operation is touched: a constructor that throws runs no destructor,
  // so nothing would clear the back pointer.
  if (!fOperation) throw std::runtime_error("Thread operation is empty");
  if (!fQueue) throw std::runtime_error("Thread prompt queue is empty");
  if (!fPrompts) throw std::runtime_error("Thread prompt list is empty");
  fOperation->fOwningThread = this;
  if (!logName.empty()) fLogger = LogFactory::Instance()->GetLogger(logName);
}

ThreadPayloadOperation::~ThreadPayloadOperation() {
  // Someone else may still hold the operation; it must not point back here.
  if (fOperation && fOperation->fOwningThread == this) fOperation->fOwningThread = nullptr;
}

bool ThreadPayloadOperation::SetPercentCompleteAndStatusMessage(unsigned long percent,
                                                                const ContainerMessage& message) {
  // Changing a copy leaves the working state as it was when SetStatus refuses, so thread and
  // operation keep the same last accepted status.
  ThreadPayloadOperationState next(fWorkingState);
  next.percentComplete = percent > 100 ? 100 : percent;
  next.statusMessage = message;
  if (!SetStatus(next)) return false;
  fWorkingState = next;
  return true;
}

void ThreadPayloadOperation::AppendToLog(LogLevel level, const std::string& text) {
  if (fLogger) fLogger->AppendToLog(level, text);
  if (level == kLogError) fWorkingState.errors.push_back(text);
}

bool ThreadPayloadOperation::PopThreadMessage(NOLTMessage& message) { return PopMessage(message); }

void ThreadPayloadOperation::ThreadProc() {
  std::unique_ptr<ThreadUtils::ThreadPlatformStorage::ThreadPlatformStorageImpl,
                  PlatformStorageRelease>
      storage(ThreadUtils::ThreadPlatformStorage::MakeThreadPlatformStorageImpl());

  if (fLogger) InfoLogHeader(fLogger, "Installer Operation: " + fOperation->GetOperationType());
  fWorkingState.Reset();
  try {
    SetStatus(fWorkingState);
    if (!fOperation->fCalled) {
      // Set before the call, so an operation that throws still counts as called and is not
      // repeated by a later run.
      fOperation->fCalled = true;
      fOperation->fResult = (*fOperation)(*fQueue, *fPrompts);
    }
  } catch (...) {
    // The run fails; the page sees the last status the operation reported.
  }
  // Only the percent is forced; the status code stays the last accepted one, or -1 when nothing
  // was reported.
  fWorkingState.percentComplete = 100;
  SetStatus(fWorkingState);
}
