#pragma once
// Runs external programs through two pipes, optionally under other user and
// group ids, with a reduced environment, and waits for processes to end.
//
// Thread-safety: every operation may be called from any thread; a run blocks
// its calling thread until the program ends. Ignoring broken pipes changes the
// signal handling of the whole process.

#include <cstdint>
#include <string>
#include <vector>

class ExecUtils {
 public:
  // The identity a child takes before it runs its program.
  struct ExecId {
    static constexpr uint32_t kSetUid = 1;   // real user id (uid)
    static constexpr uint32_t kSetGid = 2;   // group id (gid)
    static constexpr uint32_t kSetEuid = 4;  // effective user id (euid)
    static constexpr uint32_t kSetEgid = 8;  // effective group id (egid)
    uint32_t flags = 0;
    uint32_t uid = 0;
    uint32_t euid = 0;
    uint32_t gid = 0;
    uint32_t egid = 0;
  };

  // True once process `pid` has ended (or does not exist); false when `pid` is
  // the calling process, when its exit cannot be watched, or when
  // `timeoutSeconds` (0 or less: no limit) pass first.
  static bool WaitWhileProcessExists(int pid, long timeoutSeconds);

  // Fills `block` with every argument and its NUL, one after the other, and
  // `argv` with a pointer to each of them followed by a null pointer. The
  // pointers stay valid while `block` is neither changed nor destroyed.
  static void FormExecArgv(const std::vector<std::string>& arguments, std::vector<char>& block,
                           std::vector<char*>& argv);

  // Starts the program at arguments[0] (not searched along PATH) with its
  // standard input and output connected to pipes. Returns the child's id and
  // hands the caller the input's write end and the output's read end, which
  // the caller then owns, as it owns the child (reap it with waitpid).
  // Returns -1 with nothing left open when the vector is empty, when `id` is
  // given and the effective user id is not 0, or when no pipe or process can
  // be made. Only "__CF_USER_TEXT_ENCODING" and "SECURITYSESSIONID" pass from
  // the caller's environment.
  static int OpenExecutable(const std::vector<std::string>& arguments, ExecId* id, int& writeEnd,
                            int& readEnd);

  // Runs the program, writes `input` (may be null) to it in one write, closes
  // its input, collects its standard output into `output` (may be null) and
  // waits for it. Returns its exit code, the stop signal plus 128 for a
  // stopped program, 129 for one ended by a signal, and 71 when it could not
  // be started or waited for. `ioError` tells whether the input could not be
  // written whole or the output not be read to its end.
  static int RunExecutable(const std::vector<std::string>& arguments, ExecId* id, const char* input,
                           unsigned long inputSize, std::vector<char>* output, bool& ioError,
                           bool ignoreBrokenPipes);

  // The same with the installer's own identity.
  static int RunExecutable(const std::vector<std::string>& arguments, const char* input,
                           unsigned long inputSize, std::vector<char>* output, bool& ioError,
                           bool ignoreBrokenPipes);
};
