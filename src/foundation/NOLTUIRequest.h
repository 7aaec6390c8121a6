#pragma once
// A request to the user interface that carries the user's answer.

#include <cstdint>

#include "foundation/UIThreadOperationManager.h"

class NOLTUIRequest : public UIThreadOperationManager::UIOperation {
 public:
  // The user's answer, and a bit of a prompt's button mask.
  enum UserResponseOption : uint32_t {
    kResponseUnknown = 0,  // no answer, or one the asker does not know
    kResponseYes = 1,
    kResponseNo = 2,
    kResponseQuit = 4,
    kResponseOK = 8,
    kResponseTryAgain = 16,
  };

  // How the page presents a prompt; passed through unchanged.
  enum UserResponseIndicator : uint32_t {};

  // Stores `answer` unchanged and returns true.
  bool SetUserResponseOption(unsigned long answer) override;
  // kResponseUnknown until an answer was stored. The asker reads it only
  // after the prompt queue has woken it.
  UserResponseOption GetUserResponseOption() const { return fAnswer; }

 private:
  UserResponseOption fAnswer = kResponseUnknown;
};
