#pragma once
// Obtains the administrator right and runs one command with it; the wizard
// uses it to relaunch the installer with administrator rights. Messages go to
// the system log.
//
// Thread-safety: one object belongs to one thread (the main thread, before the
// application loop starts). What is left behind on failure is said per call.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Authorization.h"

class AuthExec {
 public:
  // Receives the command's standard output piece by piece, then once more with
  // null at its end. Runs on the thread that called execute().
  using StdoutDelegate = std::function<void(const std::vector<char>* data)>;

  AuthExec();  // no authorization, no command or arguments, no delegate, wait status -1
  ~AuthExec();
  AuthExec(const AuthExec&) = delete;
  AuthExec& operator=(const AuthExec&) = delete;

  // Obtains the administrator right: 0 authorized, 1 cancelled by the user,
  // 2 failure (the object stays unauthorized).
  int preAuthorize();

  void setCommand(const std::string& command) { _command = command; }
  const std::string& command() const { return _command; }
  void setArguments(const std::vector<std::string>& arguments) { _arguments = arguments; }
  const std::vector<std::string>& arguments() const { return _arguments; }
  void setStdoutDelegate(StdoutDelegate delegate) { _stdoutDelegate = std::move(delegate); }

  // Runs the command with its arguments and administrator rights and waits for
  // it. Its output is always read to the end (handed to the delegate, if
  // any), so a chatty command cannot hang the run. False when not authorized,
  // without a command, when it cannot be started, or when the wait fails
  // (wait status -1); true once it has ended, whatever its exit status.
  bool execute();

  // Wait status of the last run (waitpid form); -1 before one and after a failed wait.
  int waitStatus() const { return _waitStatus; }

 private:
  // Hands what is read from `fd` to the delegate until the end of the data.
  void processFile(int fd);

  std::optional<platform::Authorization> _authRef;
  bool _authorized = false;
  std::string _command;  // empty: none
  std::vector<std::string> _arguments;
  int _waitStatus = -1;
  StdoutDelegate _stdoutDelegate;
};
