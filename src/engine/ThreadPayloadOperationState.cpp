/*
 * Resets and copies the progress record; copy constructor and assignment both go through
 * CommonConstruct, so a new field has to be added there to travel with the others.
 */
#include "engine/ThreadPayloadOperationState.h"

ThreadPayloadOperationState::ThreadPayloadOperationState()
    : percentComplete(0), statusMessage(kSuccessStatusCode) {}

ThreadPayloadOperationState::ThreadPayloadOperationState(const ThreadPayloadOperationState& other)
    : percentComplete(0) {
  CommonConstruct(other);
}

ThreadPayloadOperationState& ThreadPayloadOperationState::operator=(
    const ThreadPayloadOperationState& other) {
  CommonConstruct(other);
  return *this;
}

void ThreadPayloadOperationState::Reset() {
  percentComplete = 0;
  // Code -1, not the constructor's 0, keeps a run that has not reported from reading as a success.
  statusMessage = ContainerMessage(kUnknownStatusCode);
  errors.clear();
}

void ThreadPayloadOperationState::CommonConstruct(const ThreadPayloadOperationState& other) {
  if (&other == this) return;
  percentComplete = other.percentComplete;
  statusMessage = other.statusMessage;
  errors = other.errors;
}
