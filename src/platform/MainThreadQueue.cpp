#include "platform/MainThreadQueue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>

namespace platform {
namespace {

// What a waiting poster learns about its task.
struct Completion {
  bool finished = false;
  std::exception_ptr error;
};

struct Task {
  std::function<void()> work;
  std::shared_ptr<Completion> completion;  // null when nobody waits
};

class Queue {
 public:
  Queue() : wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

  int WakeFd() const { return wakeFd_; }

  void Post(Task task) {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
    if (wakeFd_ >= 0) {
      const uint64_t one = 1;
      [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
    }
    arrived_.notify_all();
  }

  void WaitFor(const std::shared_ptr<Completion>& completion) {
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [&] { return completion->finished; });
  }

  // Takes the oldest task, waiting until `deadline` for one; false when none came.
  bool Take(Task& task, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!arrived_.wait_until(lock, deadline, [&] { return !tasks_.empty(); })) return false;
    TakeLocked(task);
    return true;
  }

  bool TakeNow(Task& task) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (tasks_.empty()) return false;
    TakeLocked(task);
    return true;
  }

  void Run(Task& task) {
    std::exception_ptr error;
    try {
      task.work();
    } catch (...) {
      error = std::current_exception();
    }
    if (!task.completion) return;
    std::lock_guard<std::mutex> lock(mutex_);
    task.completion->error = std::move(error);
    task.completion->finished = true;
    // Let go under the mutex, so the waiter alone owns the result from here.
    task.completion.reset();
    finished_.notify_all();
  }

 private:
  // The wake counter is cleared under the mutex once the queue is empty, and
  // set under it on every post, so it is readable exactly while tasks wait.
  void TakeLocked(Task& task) {
    task = std::move(tasks_.front());
    tasks_.pop_front();
    if (tasks_.empty() && wakeFd_ >= 0) {
      uint64_t count;
      [[maybe_unused]] ssize_t n = ::read(wakeFd_, &count, sizeof count);
    }
  }

  std::mutex mutex_;
  std::condition_variable arrived_;
  std::condition_variable finished_;
  std::deque<Task> tasks_;
  int wakeFd_;
};

// Never destroyed: detached worker threads may still wait on it while the
// process exits.
Queue& TheQueue() {
  static Queue* queue = new Queue;
  return *queue;
}

}  // namespace

bool MainThreadQueue::IsMainThread() { return ::gettid() == ::getpid(); }

void MainThreadQueue::Perform(std::function<void()> task, bool waitUntilDone) {
  if (waitUntilDone && IsMainThread()) {
    task();
    return;
  }
  Task queued{std::move(task), nullptr};
  if (waitUntilDone) queued.completion = std::make_shared<Completion>();
  auto completion = queued.completion;
  Queue& queue = TheQueue();
  queue.Post(std::move(queued));
  if (!completion) return;
  queue.WaitFor(completion);
  if (completion->error) std::rethrow_exception(completion->error);
}

void MainThreadQueue::ServeFor(std::chrono::milliseconds duration) {
  if (!IsMainThread()) return;
  const auto deadline = std::chrono::steady_clock::now() + duration;
  Queue& queue = TheQueue();
  Task task;
  while (queue.Take(task, deadline)) {
    queue.Run(task);
    task = Task{};
  }
}

std::size_t MainThreadQueue::ServePending() {
  if (!IsMainThread()) return 0;
  Queue& queue = TheQueue();
  std::size_t ran = 0;
  Task task;
  while (queue.TakeNow(task)) {
    queue.Run(task);
    task = Task{};
    ++ran;
  }
  return ran;
}

int MainThreadQueue::WakeDescriptor() { return TheQueue().WakeFd(); }

}  // namespace platform
