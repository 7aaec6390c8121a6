#pragma once
// A NOLTThread with a first-in first-out queue of messages to the worker,
// guarded by its own mutex. Any thread may post and pop.

#include <deque>
#include <mutex>

#include "foundation/NOLTThread.h"

template <typename T, typename M>
class NOLTThreadWithMessaging : public NOLTThread<T> {
 public:
  // Appends a copy of `message` at the back.
  void PostMessage(const M& message) {
    std::lock_guard<std::mutex> lock(fMessageMutex);
    fMessages.push_back(message);
  }

  // Copies the oldest message into `out` and removes it; false, with `out`
  // unchanged, when none is queued.
  bool PopMessage(M& out) {
    std::lock_guard<std::mutex> lock(fMessageMutex);
    if (fMessages.empty()) return false;
    out = fMessages.front();
    fMessages.pop_front();
    return true;
  }

  bool AreMessagesPending() {
    std::lock_guard<std::mutex> lock(fMessageMutex);
    return !fMessages.empty();
  }

 private:
  std::deque<M> fMessages;
  std::mutex fMessageMutex;
};
