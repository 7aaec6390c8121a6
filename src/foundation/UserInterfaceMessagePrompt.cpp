/*
 * Holds one question for the user, passes it to a provider, describes it as JSON and checks
 * whether an answer is acceptable. ContentsAsJSON and OffersAnswer both walk kButtons and test the
 * same mask, so an answer is accepted only if its button is listed in the JSON. A new button
 * therefore needs a table row: a mask bit without one is neither listed nor accepted. The
 * constructors differ only in how the argument list is filled.
 */
#include "foundation/UserInterfaceMessagePrompt.h"

#include <sstream>

#include "foundation/JSONUtilities.h"
#include "foundation/UIProviderInterface.h"

namespace {

// Ties a mask bit to the name written for it in the JSON. The bit itself goes out as the button's
// value, the same number that OffersAnswer compares with.
struct Button {
  NOLTUIRequest::UserResponseOption bit;
  const char* name;
};

// In the order the page lists them; other bits of a mask mean nothing.
constexpr Button kButtons[] = {
    {NOLTUIRequest::kResponseYes, "yes"},           {NOLTUIRequest::kResponseNo, "no"},
    {NOLTUIRequest::kResponseQuit, "quit"},         {NOLTUIRequest::kResponseOK, "ok"},
    {NOLTUIRequest::kResponseTryAgain, "tryagain"},
};

}  // namespace

UserInterfaceMessagePrompt::UserInterfaceMessagePrompt(unsigned long statusCode,
                                                       unsigned long buttons,
                                                       UserResponseIndicator indicator)
    : fStatusCode(statusCode), fButtons(buttons), fIndicator(indicator) {}

UserInterfaceMessagePrompt::UserInterfaceMessagePrompt(unsigned long statusCode,
                                                       unsigned long buttons,
                                                       UserResponseIndicator indicator,
                                                       const std::string& a1)
    : fStatusCode(statusCode), fButtons(buttons), fIndicator(indicator), fArguments{a1} {}

UserInterfaceMessagePrompt::UserInterfaceMessagePrompt(unsigned long statusCode,
                                                       unsigned long buttons,
                                                       UserResponseIndicator indicator,
                                                       const std::string& a1, const std::string& a2)
    : fStatusCode(statusCode), fButtons(buttons), fIndicator(indicator), fArguments{a1, a2} {}

UserInterfaceMessagePrompt::UserInterfaceMessagePrompt(unsigned long statusCode,
                                                       unsigned long buttons,
                                                       UserResponseIndicator indicator,
                                                       const std::string& a1, const std::string& a2,
                                                       const std::string& a3)
    : fStatusCode(statusCode), fButtons(buttons), fIndicator(indicator), fArguments{a1, a2, a3} {}

// The list is copied, so later changes to the caller's vector do not reach the prompt. Because the
// reference is not const, a temporary vector cannot be passed.
UserInterfaceMessagePrompt::UserInterfaceMessagePrompt(unsigned long statusCode,
                                                       unsigned long buttons,
                                                       UserResponseIndicator indicator,
                                                       std::vector<std::string>& args)
    : fStatusCode(statusCode), fButtons(buttons), fIndicator(indicator), fArguments(args) {}

bool UserInterfaceMessagePrompt::Perform(UIProviderInterface* provider) {
  if (!provider) return false;
  return (*provider)(this);
}

bool UserInterfaceMessagePrompt::OffersAnswer(unsigned long answer) const {
  // Equality with a single table bit rejects combinations: for a prompt with yes and no, an answer
  // with both bits set equals neither row and gives false.
  for (const Button& button : kButtons)
    if (answer == button.bit && (fButtons & button.bit)) return true;
  return false;
}

bool UserInterfaceMessagePrompt::ContentsAsJSON(std::string& out) {
  JSONUtilities::JSONObject json;
  json.AddProperty("statusCode", fStatusCode);
  JSONUtilities::JSONObjectArray* buttons = json.AddObjectArray("Buttons");
  for (const Button& button : kButtons) {
    if (!(fButtons & button.bit)) continue;
    JSONUtilities::JSONObject* entry = buttons->AddObject();
    entry->AddProperty("name", button.name);
    entry->AddProperty("value", button.bit);
  }
  json.AddProperty("userIndicator", fIndicator);
  json.AddArray("arguments", fArguments);
  std::ostringstream text;
  json.Serialize(text);
  // Assigned last, so an exception while the object is built or serialised leaves the caller's old
  // text in place.
  out = text.str();
  return true;
}
