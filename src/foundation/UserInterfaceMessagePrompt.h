#pragma once
// A question from the install thread to the user: what is asked (status
// code), the buttons the user may answer with (a mask of UserResponseOption
// bits), how to present it (indicator) and texts to show.
//
// The install thread builds and owns a prompt and queues it in the engine's
// UIThreadOperationManager; the main thread reads its JSON and stores the
// answer only while it is queued, under the queue's mutex. The prompt has no
// lock of its own.

#include <string>
#include <vector>

#include "foundation/NOLTUIRequest.h"

class UserInterfaceMessagePrompt : public NOLTUIRequest {
 public:
  UserInterfaceMessagePrompt(unsigned long statusCode, unsigned long buttons,
                             UserResponseIndicator indicator);
  UserInterfaceMessagePrompt(unsigned long statusCode, unsigned long buttons,
                             UserResponseIndicator indicator, const std::string& a1);
  UserInterfaceMessagePrompt(unsigned long statusCode, unsigned long buttons,
                             UserResponseIndicator indicator, const std::string& a1,
                             const std::string& a2);
  UserInterfaceMessagePrompt(unsigned long statusCode, unsigned long buttons,
                             UserResponseIndicator indicator, const std::string& a1,
                             const std::string& a2, const std::string& a3);
  UserInterfaceMessagePrompt(unsigned long statusCode, unsigned long buttons,
                             UserResponseIndicator indicator, std::vector<std::string>& args);

  // Hands the prompt to `provider` to answer and returns its result; false,
  // with nothing done, for a null provider.
  bool Perform(UIProviderInterface* provider) override;

  // Replaces `out` with the prompt's JSON object: "statusCode", "Buttons"
  // (one {"name","value"} per known mask bit, lowest first), "userIndicator"
  // and "arguments". One line, the same text for the same prompt; always true.
  bool ContentsAsJSON(std::string& out) override;

  // True for exactly one of the buttons the prompt lists.
  bool OffersAnswer(unsigned long answer) const override;

  unsigned long StatusCode() const { return fStatusCode; }
  unsigned long Buttons() const { return fButtons; }
  UserResponseIndicator Indicator() const { return fIndicator; }
  const std::vector<std::string>& Arguments() const { return fArguments; }

 private:
  unsigned long fStatusCode;
  unsigned long fButtons;
  UserResponseIndicator fIndicator;
  std::vector<std::string> fArguments;
};
