#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "foundation/NamedLock.h"
#include "platform/SystemRoot.h"

namespace {

// The lock's key: made from the test's own system root, so tests running at
// the same time on other roots never meet this one's semaphores.
key_t KeyOf(const std::string& name) {
  uLong crc = crc32_z(0L, Z_NULL, 0);
  crc = crc32_z(crc, reinterpret_cast<const Bytef*>(name.data()), name.size());
  return ::ftok(platform::SystemRoot::Path().c_str(), static_cast<int>(crc));
}

// A lock name of this test run whose semaphore key is not in use, so the
// test neither meets nor removes anybody else's semaphore; the semaphore that
// the test leaves behind is removed at the end.
class TestLockName {
 public:
  TestLockName() {
    for (int n = 0;; ++n) {
      name_ = "VeltoTestLock-" + std::to_string(::getpid()) + "-" + std::to_string(n);
      key_ = KeyOf(name_);
      if (::semget(key_, 0, 0) < 0 && errno == ENOENT) break;
    }
  }
  ~TestLockName() {
    int id = ::semget(key_, 0, 0);
    if (id >= 0) ::semctl(id, 0, IPC_RMID);
  }
  const std::string& operator*() const { return name_; }
  key_t Key() const { return key_; }
  int Value() const { return ::semctl(::semget(key_, 0, 0), 0, GETVAL); }

 private:
  std::string name_;
  key_t key_;
};

// A child process that runs `body` and exits with its result.
pid_t Spawn(const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  return pid;
}

int ExitStatusOf(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(NamedLockTest, OneHolderInTheProcessUntilItIsReleased) {
  TestLockName name;
  EXPECT_FALSE(NamedLock::IsLocked(*name));
  EXPECT_FALSE(NamedLock::IsLocked(*name)) << "probing a free name must leave it free";

  std::shared_ptr<NamedLock> first;
  ASSERT_TRUE(NamedLock::AcquireLock(*name, first));
  ASSERT_TRUE(first);
  EXPECT_EQ(name.Value(), 0);

  std::shared_ptr<NamedLock> second;
  EXPECT_FALSE(NamedLock::AcquireLock(*name, second));
  EXPECT_FALSE(second) << "a refused lock leaves the holder as it was";
  EXPECT_TRUE(NamedLock::IsLocked(*name));
  // A refused attempt must not reset a held semaphore.
  EXPECT_EQ(name.Value(), 0);

  std::shared_ptr<NamedLock> copy = first;
  first.reset();
  EXPECT_TRUE(NamedLock::IsLocked(*name)) << "held while any copy exists";
  copy.reset();
  EXPECT_EQ(name.Value(), 1);
  EXPECT_TRUE(NamedLock::AcquireLock(*name, second));
}

TEST(NamedLockTest, AnotherProcessIsRefusedAtOnceAndGetsTheLockWhenTheHolderDies) {
  TestLockName name;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t holder = Spawn([&] {
    std::shared_ptr<NamedLock> lock;
    if (!NamedLock::AcquireLock(*name, lock)) return 1;
    char byte = 'x';
    if (::write(ready[1], &byte, 1) != 1) return 2;
    ::pause();  // held until killed
    return 0;
  });
  ASSERT_GT(holder, 0);
  ::close(ready[1]);
  char byte;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the child could not take the lock";
  ::close(ready[0]);

  std::shared_ptr<NamedLock> lock;
  EXPECT_FALSE(NamedLock::AcquireLock(*name, lock));
  EXPECT_TRUE(NamedLock::IsLocked(*name));

  // Killed without releasing: the kernel gives the unit back.
  ::kill(holder, SIGKILL);
  ExitStatusOf(holder);
  EXPECT_TRUE(NamedLock::AcquireLock(*name, lock));

  // And now the parent is the holder that another process cannot pass.
  pid_t other = Spawn([&] {
    std::shared_ptr<NamedLock> mine;
    return NamedLock::AcquireLock(*name, mine) ? 1 : 0;
  });
  EXPECT_EQ(ExitStatusOf(other), 0);
}

TEST(NamedLockTest, ProcessesRacingForANewNameGetOneHolder) {
  // Several processes start at the same moment on a name that has no
  // semaphore yet; making and setting it must happen once.
  for (int round = 0; round < 5; ++round) {
    TestLockName name;
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> racers;
    for (int i = 0; i < 8; ++i) {
      racers.push_back(Spawn([&] {
        ::close(gate[1]);
        char byte;
        if (::read(gate[0], &byte, 1) != 0) return 2;  // waits for the gate to open
        std::shared_ptr<NamedLock> lock;
        if (!NamedLock::AcquireLock(*name, lock)) return 0;
        ::usleep(200 * 1000);  // hold it while the others try
        return 1;
      }));
    }
    ::close(gate[0]);
    ::close(gate[1]);  // opens the gate for all at once
    int holders = 0;
    for (pid_t racer : racers) holders += ExitStatusOf(racer) == 1;
    EXPECT_EQ(holders, 1) << "round " << round;
  }
}

TEST(NamedLockTest, AHalfMadeSemaphoreIsNotTakenOrReset) {
  // A semaphore that exists but was never raised: its creator is still
  // setting it up. Taking it over would give two holders.
  TestLockName name;
  int id = ::semget(name.Key(), 1, IPC_CREAT | IPC_EXCL | 0600);
  ASSERT_GE(id, 0);
  std::shared_ptr<NamedLock> lock;
  EXPECT_FALSE(NamedLock::AcquireLock(*name, lock));
  EXPECT_EQ(name.Value(), 0);

  // Once its creator has raised it, it is an ordinary free lock.
  sembuf raise{0, 1, 0};
  ASSERT_EQ(::semop(id, &raise, 1), 0);
  EXPECT_TRUE(NamedLock::AcquireLock(*name, lock));
}

TEST(NamedLockTest, ASemaphoreOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  TestLockName name;
  // Made the way this system makes it, and left free, but by user nobody.
  pid_t maker = Spawn([&] {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 1;
    int id = ::semget(name.Key(), 1, IPC_CREAT | IPC_EXCL | 0666);
    sembuf raise{0, 1, 0};
    return id >= 0 && ::semop(id, &raise, 1) == 0 ? 0 : 2;
  });
  ASSERT_EQ(ExitStatusOf(maker), 0);
  ASSERT_EQ(name.Value(), 1);

  std::shared_ptr<NamedLock> lock;
  EXPECT_FALSE(NamedLock::AcquireLock(*name, lock));
  EXPECT_TRUE(NamedLock::IsLocked(*name));
  EXPECT_EQ(name.Value(), 1);
}

}  // namespace
