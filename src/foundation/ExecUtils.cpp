/*
 * Starts a child process with pipes on its standard input and output, feeds it, drains it and
 * turns its wait status into one integer. RunExecutable builds on OpenExecutable, which prepares
 * the argument block, environment and pipes before the process is created. The order is fixed:
 * write the input, close it, read to the end of output, close that, then wait. The exit code and
 * ioError are separate results, so a caller that needs complete output has to check both.
 */
#include "foundation/ExecUtils.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <new>

#include "platform/ChildProcess.h"

extern char** environ;

namespace {

// A program that itself exits with 71 cannot be told apart from one that did not start.
constexpr int kCannotStart = platform::kChildSetupFailed;  // 71
constexpr size_t kReadChunk = 16384;

// The only variables a child inherits: the text encoding and security session
// of the Mac session, when the installer has them.
bool PassesToChild(const char* entry) {
  static const char* const kNames[] = {"__CF_USER_TEXT_ENCODING", "SECURITYSESSIONID"};
  const char* equals = std::strchr(entry, '=');
  // Comparing the lengths first rules out names that merely share a prefix: "SECURITYSESSIONIDX=1"
  // has an 18-character name and does not match the 17-character one.
  size_t nameLength = equals ? static_cast<size_t>(equals - entry) : std::strlen(entry);
  for (const char* name : kNames) {
    if (std::strlen(name) == nameLength && std::strncmp(entry, name, nameLength) == 0) return true;
  }
  return false;
}

// Exit code 3 stays 3, while a child killed by a signal gives 129 whichever signal it was.
int MapWaitStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSTOPPED(status)) return WSTOPSIG(status) + 128;
  return 129;
}

}  // namespace

bool ExecUtils::WaitWhileProcessExists(int pid, long timeoutSeconds) {
  if (pid == ::getpid()) return false;
  return platform::WaitForProcessExit(pid, timeoutSeconds) == platform::ExitWait::kEnded;
}

void ExecUtils::FormExecArgv(const std::vector<std::string>& arguments, std::vector<char>& block,
                             std::vector<char*>& argv) {
  // The block gets its full size before any pointer is taken, since growing it later would move
  // the bytes. For {"a", "bc"} the total is 2 + 3 = 5 and the pointers are at offsets 0 and 2; the
  // zero fill supplies each terminator.
  size_t total = 0;
  for (const auto& argument : arguments) total += argument.size() + 1;
  block.assign(total, '\0');
  argv.clear();
  argv.reserve(arguments.size() + 1);
  size_t at = 0;
  for (const auto& argument : arguments) {
    std::memcpy(block.data() + at, argument.data(), argument.size());
    argv.push_back(block.data() + at);
    at += argument.size() + 1;
  }
  argv.push_back(nullptr);
}

int ExecUtils::OpenExecutable(const std::vector<std::string>& arguments, ExecId* id, int& writeEnd,
                              int& readEnd) {
  if (arguments.empty()) return -1;
  if (id && ::geteuid() != 0) return -1;

  // Everything the child needs is made here: after the fork it may not allocate.
  std::vector<char> block;
  std::vector<char*> argv;
  FormExecArgv(arguments, block, argv);
  std::vector<std::string> environment;
  for (char** entry = environ; entry && *entry; ++entry) {
    if (PassesToChild(*entry)) environment.emplace_back(*entry);
  }
  std::vector<char*> envp;
  // Runs after the list is complete, because adding a string could move the earlier ones and leave
  // these pointers dangling.
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  platform::ChildIdentity identity;
  if (id) identity = {id->flags, id->uid, id->euid, id->gid, id->egid};

  platform::UniqueFd inputRead, inputWrite, outputRead, outputWrite;
  if (!platform::MakePipe(inputRead, inputWrite)) return -1;
  if (!platform::MakePipe(outputRead, outputWrite)) return -1;

  platform::SpawnPlan plan;
  plan.path = argv[0];
  plan.argv = argv.data();
  plan.envp = envp.data();
  plan.stdinFd = inputRead.Get();
  plan.stdoutFd = outputWrite.Get();
  plan.identity = id ? &identity : nullptr;
  pid_t pid = platform::Spawn(plan);
  if (pid < 0) return -1;
  // Only the parent's two ends are released to the caller. The child's ends close here on return;
  // if the parent kept its copy of the output's write end, reading would never reach the end.
  writeEnd = inputWrite.Release();
  readEnd = outputRead.Release();
  return pid;
}

int ExecUtils::RunExecutable(const std::vector<std::string>& arguments, ExecId* id,
                             const char* input, unsigned long inputSize, std::vector<char>* output,
                             bool& ioError, bool ignoreBrokenPipes) {
  ioError = false;
  int writeRaw = -1, readRaw = -1;
  int pid = OpenExecutable(arguments, id, writeRaw, readRaw);
  if (pid == -1) return kCannotStart;
  platform::UniqueFd writeEnd(writeRaw), readEnd(readRaw);

  if (input) {
    // Without this, a child that ends before reading its input would kill the whole process with
    // SIGPIPE; with it the write fails and sets ioError.
    if (ignoreBrokenPipes) std::signal(SIGPIPE, SIG_IGN);
    ssize_t written;
    do {
      written = ::write(writeEnd.Get(), input, inputSize);
    } while (written < 0 && errno == EINTR);
    // A short write is not continued; it counts as an error, though the output is still read and
    // the child still waited for.
    if (written < 0 || static_cast<unsigned long>(written) != inputSize) ioError = true;
  }
  // A child that reads its input to the end would wait forever if this stayed open during the read
  // loop.
  writeEnd.Reset();

  std::vector<char> chunk(kReadChunk);
  for (;;) {
    ssize_t got = ::read(readEnd.Get(), chunk.data(), chunk.size());
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      ioError = true;
      break;
    }
    // Output is read even when nobody wants it, since a child facing a full pipe would block and
    // never exit.
    if (output) {
      try {
        output->insert(output->end(), chunk.data(), chunk.data() + got);
      } catch (const std::bad_alloc&) {
        ioError = true;
        break;
      }
    }
  }
  // Closing first lets a program that still writes end on a broken pipe.
  readEnd.Reset();

  int status = 0;
  // Reached after I/O errors too, so the child is reaped and does not stay behind as a zombie.
  if (!platform::WaitForChild(pid, status)) return kCannotStart;
  return MapWaitStatus(status);
}

int ExecUtils::RunExecutable(const std::vector<std::string>& arguments, const char* input,
                             unsigned long inputSize, std::vector<char>* output, bool& ioError,
                             bool ignoreBrokenPipes) {
  return RunExecutable(arguments, nullptr, input, inputSize, output, ioError, ignoreBrokenPipes);
}
