#include "foundation/NamedLock.h"

#include <sys/ipc.h>
#include <sys/sem.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <ctime>

#include "platform/SystemRoot.h"

namespace {

// Linux leaves this union to its callers.
union SemaphoreArgument {
  int value;
  semid_ds* status;
};

// An uninitialised semaphore younger than this may still be in its creator's
// hands; an older one was left by a creator that died before setting it.
constexpr time_t kCreationGraceSeconds = 10;

// Locks belong to the system the installer works on: under another system
// root than "/" the key is made from that root's folder, so installers (and
// tests) working on different roots never hold each other's locks.
bool KeyFor(const std::string& name, key_t& key) {
  uLong crc = crc32_z(0L, Z_NULL, 0);
  crc = crc32_z(crc, reinterpret_cast<const Bytef*>(name.data()), name.size());
  const std::string& root = platform::SystemRoot::Path();
  key = ::ftok(root == "/" ? "/tmp" : root.c_str(), static_cast<int>(crc));
  return key != -1;
}

// Another user's semaphore could be changed under us at any time.
bool IsTrusted(const ipc_perm& perm) {
  const uid_t self = ::geteuid();
  return (perm.uid == 0 || perm.uid == self) && (perm.cuid == 0 || perm.cuid == self);
}

// The id of the key's semaphore, made and set to 1 when there is none; -1
// when it cannot be had or is not to be trusted.
int OpenSemaphore(key_t key) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    int id = ::semget(key, 1, IPC_CREAT | IPC_EXCL | 0600);
    if (id >= 0) {
      // Raised by an operation rather than SETVAL so that its operation time
      // tells others that it is ready.
      sembuf init{0, 1, 0};
      if (::semop(id, &init, 1) == 0) return id;
      ::semctl(id, 0, IPC_RMID);
      return -1;
    }
    if (errno != EEXIST) return -1;

    id = ::semget(key, 1, 0600);
    if (id < 0) return -1;
    semid_ds status{};
    SemaphoreArgument argument;
    argument.status = &status;
    if (::semctl(id, 0, IPC_STAT, argument) != 0) return -1;
    if (!IsTrusted(status.sem_perm)) return -1;
    if (status.sem_otime != 0) return id;
    if (::time(nullptr) - status.sem_ctime < kCreationGraceSeconds) return -1;
    // Left uninitialised: remove it and make it anew. Ids are not reused at
    // once, so this cannot remove a set that someone else has just made.
    if (::semctl(id, 0, IPC_RMID) != 0) return -1;
  }
  return -1;
}

}  // namespace

NamedLock::NamedLock(std::shared_ptr<NamedLockPlat> plat) : plat_(std::move(plat)) {}

NamedLock::~NamedLock() {
  if (!plat_ || plat_->semaphoreID < 0) return;
  sembuf give{0, 1, SEM_UNDO};
  ::semop(plat_->semaphoreID, &give, 1);
}

bool NamedLock::AcquireLock(const std::string& name, std::shared_ptr<NamedLock>& lock) {
  auto plat = std::make_shared<NamedLockPlat>();
  if (!KeyFor(name, plat->key)) return false;
  plat->semaphoreID = OpenSemaphore(plat->key);
  if (plat->semaphoreID < 0) return false;
  sembuf take{0, -1, IPC_NOWAIT | SEM_UNDO};
  if (::semop(plat->semaphoreID, &take, 1) != 0) return false;
  lock.reset(new NamedLock(std::move(plat)));
  return true;
}

bool NamedLock::IsLocked(const std::string& name) {
  std::shared_ptr<NamedLock> probe;
  return !AcquireLock(name, probe);
}
