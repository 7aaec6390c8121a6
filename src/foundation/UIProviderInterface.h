#pragma once
// The answerer of user prompts: the front end that can put a question to the
// user and store the answer in the prompt. The engine's UI driver is one.

class UserInterfaceMessagePrompt;

class UIProviderInterface {
 public:
  virtual ~UIProviderInterface() = default;
  // Answers `prompt` through its SetUserResponseOption; the result says
  // whether that worked. Called on the main thread.
  virtual bool operator()(UserInterfaceMessagePrompt* prompt) = 0;
};
