#pragma once
// The base of the front ends: the answerer of the install thread's prompts and
// the object that InstallerEngine::Main runs. The engine owns its driver
// through a std::shared_ptr and keeps it until Main ends; the driver keeps a
// reference to the engine, which outlives it.
//
// Threads: main thread only.

#include <string>

#include "foundation/UIProviderInterface.h"

class InstallerEngine;

class UIDriver : public UIProviderInterface {
 public:
  explicit UIDriver(InstallerEngine& engine) : fEngine(engine) {}
  ~UIDriver() override = default;
  UIDriver(UIDriver const&) = delete;
  UIDriver& operator=(UIDriver const&) = delete;

  // Answers the prompt with 0 (no answer); returns what storing it returned.
  bool operator()(UserInterfaceMessagePrompt* prompt) override;
  // Runs the front end: true for a completed run, false for a failed start
  // (the engine then exits with 4). The base only asks the engine to begin,
  // which always answers false.
  virtual bool Run();
  // Shows a modal alert where the front end has a window; the base shows
  // nothing and returns false.
  virtual bool Alert(std::string const& title, std::string const& body,
                     std::string const& buttonLabel);

 protected:
  InstallerEngine& fEngine;
};
