#pragma once
// One payload operation (install, repair, remove, third party, bootstrapper),
// run exactly once on an install thread (ThreadPayloadOperation). The
// operation reports progress and its status message through the thread that
// owns it and logs through it; what the thread accepts is also kept here.
//
// Threads: after the owning thread has been built, the operation is used only
// on that install thread.

#include <memory>
#include <string>
#include <vector>

#include "foundation/ContainerMessage.h"
#include "foundation/LogAppender.h"

class ThreadPayloadOperation;
class UIThreadOperationManager;
class UserInterfaceMessagePrompt;
class VUSKSessionPtr;
namespace VUSKQueryUtilities {
struct PackageManagementOperationResult;
}

class ThreadOperation : public LogAppender {
 public:
  ThreadOperation() = default;
  ThreadOperation(const ThreadOperation&) = delete;
  ThreadOperation& operator=(const ThreadOperation&) = delete;
  ~ThreadOperation() override = default;

  // Forwards the line to the owning thread (its log and, for ERROR, its
  // state's error list); nothing without an owning thread.
  using LogAppender::AppendToLog;
  void AppendToLog(LogLevel level, const std::string& text) override;

  // Performs the operation on the install thread, asking the user through
  // `queue` when needed; 0 for success.
  virtual int operator()(UIThreadOperationManager& queue,
                         std::vector<UserInterfaceMessagePrompt>& prompts) = 0;
  // A name for the log, such as "PayloadInstaller".
  virtual std::string GetOperationType() const = 0;
  virtual bool GetMessageIfNotCalled(std::shared_ptr<UserInterfaceMessagePrompt>& prompt) = 0;
  // The operation's own database bookkeeping, applied to the open session and
  // described in `result`; commits nothing.
  virtual bool DoVUSKPackageManagementOperations(
      VUSKSessionPtr& session, VUSKQueryUtilities::PackageManagementOperationResult& result) = 0;

  // The thread that runs the operation; null until one has been built for it.
  ThreadPayloadOperation* GetOwningThread() const { return fOwningThread; }

  // Each offers the new values (the missing one taken from what was accepted
  // last) to the owning thread and keeps them only when it accepts them;
  // nothing without an owning thread. Install thread only.
  void SetPercentComplete(unsigned long percent);
  void SetStatusMessage(const ContainerMessage& message);
  void SetPercentCompleteAndStatusMessage(unsigned long percent, const ContainerMessage& message);

  // What the thread accepted last: 0 and code 0 at first.
  unsigned long GetPercentComplete() const { return fPercentComplete; }
  const ContainerMessage& GetStatusMessage() const { return fStatusMessage; }
  // Whether the thread has run the operation, and what it returned (1 until
  // it has returned; a run that threw leaves 1).
  bool HasBeenCalled() const { return fCalled; }
  int GetResult() const { return fResult; }

 private:
  friend class ThreadPayloadOperation;

  ThreadPayloadOperation* fOwningThread = nullptr;
  bool fCalled = false;
  int fResult = 1;
  unsigned long fPercentComplete = 0;
  ContainerMessage fStatusMessage;
};
