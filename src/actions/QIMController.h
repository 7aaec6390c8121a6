#pragma once
// How an install-action engine reports to its owner and asks whether to go on.
// Every call comes from the thread that runs the payload operation.

class QIMController {
 public:
  virtual ~QIMController() = default;
  // Asked once before every command: true to go on, false to stop. May block
  // while the user is asked a question.
  virtual bool HandleControlMessages() = 0;
  virtual void InstallStarted() = 0;
  // Progress between 0 and 1.
  virtual void InstallFractionComplete(double fraction) = 0;
  virtual void InstallComplete(bool succeeded) = 0;
};
