#pragma once
// A program run as a background child of the test, to be signalled and
// waited for; its output goes to files read back afterwards.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/TestSystemRoot.h"

namespace testsupport {

// Looks at `done` every `interval` until it holds (true) or `limit` has passed
// (false).
inline bool WaitFor(std::function<bool()> const& done, std::chrono::milliseconds limit,
                    std::chrono::milliseconds interval = std::chrono::milliseconds(5)) {
  auto const end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(interval);
  }
  return true;
}

class ChildProcess {
 public:
  ChildProcess(std::string const& program, std::vector<std::string> const& arguments) {
    std::string command = "exec " + ShellQuote(program);
    for (auto const& argument : arguments) command += " " + ShellQuote(argument);
    command +=
        " >" + ShellQuote(capture_.Path() + "/out") + " 2>" + ShellQuote(capture_.Path() + "/err");
    pid_ = fork();
    if (pid_ == 0) {
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~ChildProcess() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status_, 0);
    }
  }
  ChildProcess(ChildProcess const&) = delete;
  ChildProcess& operator=(ChildProcess const&) = delete;

  void Signal(int number) { kill(pid_, number); }
  // Whether the child has ended, without waiting for it.
  bool Ended() {
    if (!ended_ && waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
    return ended_;
  }
  // Waits up to `limit` for the child to end.
  bool Wait(std::chrono::seconds limit) {
    auto const end = std::chrono::steady_clock::now() + limit;
    while (!Ended() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return ended_;
  }
  // The exit code, or -(signal) when a signal ended it.
  int Code() const {
    if (WIFEXITED(status_)) return WEXITSTATUS(status_);
    return WIFSIGNALED(status_) ? -WTERMSIG(status_) : -1000;
  }
  std::string Out() const { return ReadFile(capture_.Path() + "/out"); }

 private:
  TempDir capture_;
  pid_t pid_ = -1;
  int status_ = 0;
  bool ended_ = false;
};

}  // namespace testsupport
