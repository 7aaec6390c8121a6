#pragma once
// A lock that other processes see: one per name, held by at most one holder
// on the machine. Acquiring never blocks. The kernel gives the lock back when
// the holding process ends, however it ends.
//
// Kept on a System V semaphore whose key is ftok("/tmp", CRC-32 of the name)
// (under a system root other than "/", ftok of that root's folder).
// The semaphore is created exclusively and set to 1 once, by its creator; a
// semaphore of the key that belongs to another user (neither root nor the
// calling user) is not trusted and the lock is refused.
//
// Thread-safety: any thread may call AcquireLock and IsLocked. Within one
// process a held name cannot be taken a second time either.

#include <sys/types.h>

#include <memory>
#include <string>

class NamedLock {
 public:
  // The semaphore behind a held lock.
  struct NamedLockPlat {
    key_t key = -1;
    int semaphoreID = -1;  // -1 when none
  };

  // Takes the lock of `name` without waiting. True with `lock` holding the
  // new NamedLock; false, `lock` untouched, when the name is held (by this or
  // another process) or the semaphore cannot be had. The lock is released
  // when the last copy of `lock` goes.
  static bool AcquireLock(const std::string& name, std::shared_ptr<NamedLock>& lock);

  // Whether the lock cannot be taken now: tries to take it and, when that
  // works, gives it back at once. Also true when its semaphore cannot be had.
  static bool IsLocked(const std::string& name);

  // Releases the lock.
  virtual ~NamedLock();

  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;

 private:
  explicit NamedLock(std::shared_ptr<NamedLockPlat> plat);

  std::shared_ptr<NamedLockPlat> plat_;
};
