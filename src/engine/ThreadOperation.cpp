/*
 * Passes an operation's log lines and progress to its owning thread, and keeps only the progress
 * that the thread agreed to publish.
 */
#include "engine/ThreadOperation.h"

#include "engine/ThreadPayloadOperation.h"

void ThreadOperation::AppendToLog(LogLevel level, const std::string& text) {
  if (fOwningThread) fOwningThread->AppendToLog(level, text);
}

void ThreadOperation::SetPercentComplete(unsigned long percent) {
  // The argument is stored as given, while the thread caps its own copy: after 150 the published
  // record shows 100 and GetPercentComplete() returns 150.
  if (fOwningThread && fOwningThread->SetPercentCompleteAndStatusMessage(percent, fStatusMessage))
    fPercentComplete = percent;
}

void ThreadOperation::SetStatusMessage(const ContainerMessage& message) {
  if (fOwningThread && fOwningThread->SetPercentCompleteAndStatusMessage(fPercentComplete, message))
    fStatusMessage = message;
}

void ThreadOperation::SetPercentCompleteAndStatusMessage(unsigned long percent,
                                                         const ContainerMessage& message) {
  if (fOwningThread && fOwningThread->SetPercentCompleteAndStatusMessage(percent, message)) {
    fPercentComplete = percent;
    fStatusMessage = message;
  }
}
