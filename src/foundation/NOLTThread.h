#pragma once
// A detached worker thread with a lock-guarded status value.
//
// Run() starts ThreadProc() on a new thread that is never joined. The status
// value and the aborted and paused flags live under one mutex and are always
// copied whole, so readers on other threads never see half a record. While
// the worker is blocked on a question to the user it records that question as
// its pending UI call; Abort() withdraws it through the prompt queue so the
// worker wakes up.
//
// Lifetime: the object must outlive its worker. When the object is owned by a
// std::shared_ptr, Run() keeps a reference for the worker, so the object lives
// at least until ThreadProc() has returned.
//
// Lock order: the UI-call mutex before the prompt queue's mutex; the status
// mutex is taken alone.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "foundation/ThreadUtils.h"
#include "foundation/UIThreadOperationManager.h"

class NOLTThreadInterface : public std::enable_shared_from_this<NOLTThreadInterface> {
 public:
  NOLTThreadInterface() = default;
  NOLTThreadInterface(const NOLTThreadInterface&) = delete;
  NOLTThreadInterface& operator=(const NOLTThreadInterface&) = delete;
  virtual ~NOLTThreadInterface() = default;

  virtual bool Run() = 0;
  virtual bool Abort() = 0;
  virtual bool Pause() = 0;
  virtual bool Continue() = 0;
};

template <typename T>
class NOLTThread : public NOLTThreadInterface {
 public:
  // The status value with the two control flags; copied as a whole.
  struct ThreadStatusInternal {
    T status{};
    bool aborted = false;
    bool paused = false;
  };

  // The callable that runs on the worker thread.
  class NOLTThreadFunctorDelegate {
   public:
    NOLTThreadFunctorDelegate(NOLTThread* thread, std::mutex* running,
                              std::shared_ptr<NOLTThreadInterface> keepAlive)
        : thread_(thread), running_(running), keepAlive_(std::move(keepAlive)) {}
    virtual ~NOLTThreadFunctorDelegate() = default;

    void operator()() {
      {
        std::lock_guard<std::mutex> hold(*running_);
        thread_->fStarting = false;
        // An exception must not end the process; the worker just ends.
        try {
          thread_->ThreadProc();
        } catch (...) {
        }
      }
      // Only now may the last reference go: the running mutex is free.
      keepAlive_.reset();
    }

   private:
    NOLTThread* thread_;
    std::mutex* running_;
    std::shared_ptr<NOLTThreadInterface> keepAlive_;
  };

  NOLTThread() = default;
  // Neither stops nor waits for the worker (see Lifetime above).
  ~NOLTThread() override = default;

  // Starts the worker; when one still runs, it is aborted first. False only
  // when that abort fails. Call from the thread that owns the object.
  bool Run() override {
    if (IsRunning() && !Abort()) return false;
    Reset();
    fStarting = true;
    std::shared_ptr<NOLTThreadInterface> keep = weak_from_this().lock();
    std::thread(NOLTThreadFunctorDelegate(this, &fRunningMutex, std::move(keep))).detach();
    return true;
  }

  // True while the worker runs, and from Run() until it has started.
  bool IsRunning() {
    std::unique_lock<std::mutex> probe(fRunningMutex, std::try_to_lock);
    if (!probe.owns_lock()) return true;
    return fStarting;
  }

  // Copies the status value; false (value unchanged) when locking fails.
  bool GetStatus(T& out) {
    try {
      std::lock_guard<std::mutex> lock(fStatusMutex);
      out = fStatus.status;
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }

  // Replaces the status value; false (nothing changed) when locking fails.
  bool SetStatus(const T& value) {
    try {
      std::lock_guard<std::mutex> lock(fStatusMutex);
      fStatus.status = value;
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }

  // A default status value, both flags cleared, not starting.
  void Reset() {
    {
      std::lock_guard<std::mutex> lock(fStatusMutex);
      fStatus = ThreadStatusInternal{};
    }
    fStarting = false;
  }

  // Asks the worker to stop and waits until it has ended, withdrawing the
  // question it is blocked on. On the main thread the wait serves the
  // main-thread queue, so a worker waiting for the main thread can finish.
  // Must not be called on the worker itself.
  bool Abort() override {
    try {
      SetAbortFlag(true);
      if (HasBeenPaused()) Continue();
      while (IsRunning()) {
        {
          std::lock_guard<std::mutex> lock(fUICallMutex);
          if (fPendingUICall && fUICallManager)
            fUICallManager->AbortCallFromUIThreadContext(fPendingUICall);
        }
        ThreadUtils::ThreadSleepUntil(1, [this] { return !IsRunning(); });
      }
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }

  bool Pause() override {
    if (!IsRunning() || HasBeenAborted()) return false;
    SetPausedFlag(true);
    return true;
  }

  bool Continue() override {
    if (!IsRunning() || !HasBeenPaused()) return false;
    SetPausedFlag(false);
    std::lock_guard<std::mutex> lock(fPauseMutex);
    fPauseCondition.notify_all();
    return true;
  }

  bool HasBeenAborted() {
    std::lock_guard<std::mutex> lock(fStatusMutex);
    return fStatus.aborted;
  }
  bool HasBeenPaused() {
    std::lock_guard<std::mutex> lock(fStatusMutex);
    return fStatus.paused;
  }
  void SetAbortFlag(bool value) {
    std::lock_guard<std::mutex> lock(fStatusMutex);
    fStatus.aborted = value;
  }
  void SetPausedFlag(bool value) {
    std::lock_guard<std::mutex> lock(fStatusMutex);
    fStatus.paused = value;
  }

  // The prompt queue through which Abort() withdraws a pending question. Set
  // by the owner before Run(); the queue must outlive the worker.
  void SetUICallManager(UIThreadOperationManager* manager) { fUICallManager = manager; }
  UIThreadOperationManager* GetUICallManager() const { return fUICallManager; }

  // The worker records the question it is about to block on (and null when
  // the call has returned), under the UI-call mutex.
  void SetPendingUICall(UIThreadOperationManager::UIOperation* request) {
    std::lock_guard<std::mutex> lock(fUICallMutex);
    fPendingUICall = request;
  }
  UIThreadOperationManager::UIOperation* GetPendingUICall() {
    std::lock_guard<std::mutex> lock(fUICallMutex);
    return fPendingUICall;
  }

 protected:
  // The worker's body, run once per Run() on the worker thread.
  virtual void ThreadProc() = 0;

 private:
  UIThreadOperationManager* fUICallManager = nullptr;
  std::mutex fRunningMutex;  // held by the worker for the whole of ThreadProc
  std::mutex fStatusMutex;
  std::atomic<bool> fStarting{false};
  ThreadStatusInternal fStatus;
  std::condition_variable fPauseCondition;
  std::mutex fPauseMutex;
  UIThreadOperationManager::UIOperation* fPendingUICall = nullptr;
  std::mutex fUICallMutex;
};
