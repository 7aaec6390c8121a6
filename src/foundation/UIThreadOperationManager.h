#pragma once
// The meeting point of the install thread and the main thread for questions to
// the user: a first-in first-out queue of requests. The install thread queues
// a request and blocks until the main thread answers it or it is withdrawn;
// the main thread looks at the oldest request and answers it by its message
// id, so an answer never reaches a different request.
//
// The message id of a request is the 31-character digest of its JSON text,
// recomputed on every look.
//
// Lock order: a caller that holds an install thread's UI-call mutex takes the
// queue's mutex after it; nothing here takes them the other way round.

#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <string>

class UIProviderInterface;

class UIThreadOperationManager {
 public:
  // A request to the user. The install thread owns it and keeps it alive
  // while it is queued; the main thread reads and answers it only under the
  // queue's mutex.
  class UIOperation {
   public:
    virtual ~UIOperation() = default;
    // Answers the request in the user interface's own context.
    virtual bool Perform(UIProviderInterface* provider) = 0;
    // Replaces `out` with the request's JSON text; the same text for an
    // unchanged request.
    virtual bool ContentsAsJSON(std::string& out) = 0;
    // Stores the answer (a NOLTUIRequest::UserResponseOption value).
    virtual bool SetUserResponseOption(unsigned long answer) = 0;
    // Whether the user may give `answer` (a prompt: one of its buttons).
    virtual bool OffersAnswer(unsigned long answer) const { return true; }
  };

  enum class UserAnswer { kStored, kNotOffered, kNotWaiting };

  // One queued request, shared by the queue and its blocked worker.
  struct UIOperationElem {
    explicit UIOperationElem(UIOperation* request) : operation(request) {}
    UIOperation* operation;
    std::condition_variable done;          // answered or withdrawn
    std::condition_variable acknowledged;  // the worker has woken
    bool answered = false;
    bool queued = true;  // false once answered or withdrawn
    bool woken = false;  // set by the worker when it has woken
  };

  // Main thread. The provider is kept for the requests' own use.
  explicit UIThreadOperationManager(UIProviderInterface* provider);
  // Main thread. Withdraws every queued request and waits until each of
  // their workers has woken.
  ~UIThreadOperationManager();

  UIThreadOperationManager(const UIThreadOperationManager&) = delete;
  UIThreadOperationManager& operator=(const UIThreadOperationManager&) = delete;

  // Install thread. Queues `request` and blocks until it is answered (true;
  // the answer is in the request) or withdrawn (false; the request is left
  // as it was). Spurious wake-ups do not end the wait.
  bool CallFromUIThreadContext(UIOperation* request);

  // Main thread; never blocks. With an empty queue `pending` becomes false
  // and the strings stay untouched. Otherwise `pending` becomes true and
  // `contents` and `messageID` receive the oldest request's JSON and id;
  // false when its JSON cannot be made (`pending` is true then).
  bool PeekThreadMessage(bool& pending, std::string& messageID, std::string& contents);

  // Main thread; never blocks. Answers the oldest request when `messageID`
  // is exactly its id: stores `answer` in it, removes it and wakes its
  // worker. False, with nothing changed, for an empty queue, another id or a
  // request whose JSON cannot be made.
  bool PopThreadMessage(const std::string& messageID, unsigned long answer);

  // Main thread; never blocks. PopThreadMessage for an answer the user gave:
  // one the request does not offer is refused (kNotOffered) and the request
  // stays queued, unanswered; kNotWaiting where PopThreadMessage is false.
  UserAnswer PopThreadMessageWithUserAnswer(const std::string& messageID, unsigned long answer);

  // Any thread but the blocked worker. Withdraws every queued element of
  // `request` and waits until its worker has woken; the worker's call then
  // answers false.
  void AbortCallFromUIThreadContext(UIOperation* request);

  UIProviderInterface* GetProvider() const { return provider_; }

 private:
  using ElemPtr = std::shared_ptr<UIOperationElem>;
  // Removes `elem` (already out of the list), wakes its worker and waits for
  // its acknowledgement; `lock` holds the mutex.
  void WithdrawLocked(const ElemPtr& elem, std::unique_lock<std::mutex>& lock);
  UserAnswer Pop(const std::string& messageID, unsigned long answer, bool offeredOnly);

  UIProviderInterface* provider_;
  std::list<ElemPtr> queue_;
  std::mutex mutex_;
};
