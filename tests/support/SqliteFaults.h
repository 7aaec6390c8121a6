#pragma once
// A fault seam under SQLite for tests: a file-system layer (VFS) that wraps the
// default one and, on request, makes one call on a chosen file fail with an I/O
// error, or ends the process just before the n-th call that changes a file.
// Installing it makes it SQLite's default for every connection opened from
// then on in the process; with nothing requested it only passes calls on.
//
// Threads: the requests are plain atomics and a mutex-guarded name; set them
// before the work under test starts.

#include <string>

namespace testsupport {

class SqliteFaults {
 public:
  enum Call { kWrite, kSync, kDelete, kTruncate };

  // Registers the layer as the default, once per process.
  static void Install();
  // Nothing requested; the count starts again from 0.
  static void Reset();

  // After `skip` matching calls, the next `call` on a file whose path ends
  // with `part` (or, for a `part` ending in "*", holds the rest of it)
  // answers an I/O error without reaching the file; later calls pass.
  static void FailNext(Call call, std::string const& part, unsigned long skip = 0);
  static bool Failed();

  // The process sends itself SIGKILL just before its n-th call that changes a
  // file (write, sync, delete or truncate of any file), counted from 1; 0
  // turns it off.
  static void KillBeforeChange(unsigned long n);
  // The calls that change a file since the last Reset.
  static unsigned long ChangeCount();

  struct ResetOnExit {
    ~ResetOnExit() { Reset(); }
  };
};

}  // namespace testsupport
