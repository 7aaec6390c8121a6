#pragma once
// The record of an install thread that the page polls: percent complete, the
// status message (its code is -1 while an operation runs and has not reported,
// otherwise a PayloadOperationConstants::OperationResult) and the texts of the
// ERROR lines logged through the thread during the run.
//
// A plain value, always copied whole under the thread's status mutex, so the
// three fields a reader sees belong together.

#include <string>
#include <vector>

#include "foundation/ContainerMessage.h"

class ThreadPayloadOperationState {
 public:
  static constexpr int kSuccessStatusCode = 0;
  // An operation runs and has not reported yet, or ended without reporting.
  static constexpr int kUnknownStatusCode = -1;

  // Percent 0, code 0, no arguments, no errors.
  ThreadPayloadOperationState();
  ThreadPayloadOperationState(const ThreadPayloadOperationState& other);
  ThreadPayloadOperationState& operator=(const ThreadPayloadOperationState& other);
  ~ThreadPayloadOperationState() = default;

  // Percent 0, code -1, no arguments, no errors: the start of a run.
  void Reset();
  // Copies all three fields; nothing when `other` is this record.
  void CommonConstruct(const ThreadPayloadOperationState& other);

  unsigned long percentComplete;  // 0 to 100
  ContainerMessage statusMessage;
  std::vector<std::string> errors;  // in the order they were logged
};
