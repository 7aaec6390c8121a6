/*
 * Runs one command with administrator rights, in two steps that must come in order: preAuthorize
 * obtains the right and sets the flag that execute insists on. execute then starts the command,
 * drains its output through processFile and only afterwards waits for it. Its return value tells
 * whether the command was started and waited for; how the command ended is found in the stored
 * wait status.
 */
#include "foundation/AuthExec.h"

#include <unistd.h>

#include <cerrno>

#include "platform/ChildProcess.h"
#include "platform/SystemLog.h"

namespace {

void Log(const std::string& message) {
  platform::SystemLog::Write(platform::SystemLog::Priority::kNotice, message);
}

}  // namespace

AuthExec::AuthExec() = default;
AuthExec::~AuthExec() = default;

int AuthExec::preAuthorize() {
  std::optional<platform::Authorization> created;
  int status = platform::Authorization::Create(created);
  if (status != platform::Authorization::kSuccess) {
    Log("Unable to create authorization (" + std::to_string(status) + ")");
    _authRef.reset();
    return 2;
  }
  _authRef = std::move(created);
  status = _authRef->CopyAdminRight();
  if (status == platform::Authorization::kSuccess) {
    _authorized = true;
    return 0;
  }
  if (status == platform::Authorization::kCanceled) {
    Log("Authorization cancelled by user");
    return 1;
  }
  Log("Unable to copy authorization rights (" + std::to_string(status) + ")");
  return 2;
}

void AuthExec::processFile(int fd) {
  std::vector<char> data(16384);
  for (;;) {
    ssize_t got = ::read(fd, data.data(), data.size());
    // An interrupted read, or one with no data yet, is repeated. Any other error ends the loop as
    // the end of the data does, so the delegate still gets its closing null.
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) break;
    if (_stdoutDelegate) {
      // Holds just the bytes of this read, such as 100 of the 16384 in the buffer. It is destroyed
      // after the call, so a delegate must copy what it wants to keep.
      std::vector<char> piece(data.data(), data.data() + got);
      _stdoutDelegate(&piece);
    }
  }
  if (_stdoutDelegate) _stdoutDelegate(nullptr);
}

bool AuthExec::execute() {
  if (!_authorized || !_authRef) {
    Log("Must authorize before execution");
    return false;
  }
  if (_command.empty()) {
    Log("No command specified");
    return false;
  }
  Log("Calling AuthorizationExecuteWithPrivileges");
  platform::UniqueFd output;
  pid_t pid = -1;
  int status = _authRef->ExecuteWithPrivileges(_command, _arguments, output, pid);
  if (status != platform::Authorization::kSuccess) {
    Log("AuthorizationExecuteWithPrivileges failed with status: " + std::to_string(status));
    return false;
  }
  // Read to the end even without a delegate: a command that writes more than
  // a pipe holds would otherwise never end.
  processFile(output.Get());
  output.Reset();

  int waitStatus = 0;
  if (!platform::WaitForChild(pid, waitStatus)) {
    Log("wait failed with error: " + std::to_string(errno));
    _waitStatus = -1;
    return false;
  }
  _waitStatus = waitStatus;
  Log("wait result is: " + std::to_string(pid));
  return true;
}
