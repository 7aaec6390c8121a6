/*
 * Lets a worker block on a question until another thread answers or withdraws it. The worker
 * queues an element and sleeps; the answering side peeks at the front request, then pops it with
 * the id it was given. One mutex guards the list and the elements' flags. Clearing `queued` ends
 * the worker's wait, `answered` becomes its result, and `woken` tells a withdrawing thread that
 * the wait is over.
 */
#include "foundation/UIThreadOperationManager.h"

#include "foundation/HexMD5Digest.h"

namespace {

bool MessageOf(UIThreadOperationManager::UIOperation* request, std::string& id, std::string& json) {
  if (!request->ContentsAsJSON(json)) return false;
  id = QRN::HexMD5Digest(json.begin(), json.end());
  return true;
}

}  // namespace

UIThreadOperationManager::UIThreadOperationManager(UIProviderInterface* provider)
    : provider_(provider) {}

UIThreadOperationManager::~UIThreadOperationManager() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Tested afresh each time, because the wait inside WithdrawLocked releases the mutex and the
  // list may change.
  while (!queue_.empty()) {
    ElemPtr elem = queue_.front();
    queue_.pop_front();
    WithdrawLocked(elem, lock);
  }
}

bool UIThreadOperationManager::CallFromUIThreadContext(UIOperation* request) {
  // Shared ownership keeps the condition variables alive for the worker after the list has dropped
  // the element.
  auto elem = std::make_shared<UIOperationElem>(request);
  std::unique_lock<std::mutex> lock(mutex_);
  queue_.push_back(elem);
  elem->done.wait(lock, [&] { return !elem->queued; });
  elem->woken = true;
  elem->acknowledged.notify_all();
  return elem->answered;
}

bool UIThreadOperationManager::PeekThreadMessage(bool& pending, std::string& messageID,
                                                 std::string& contents) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (queue_.empty()) {
    pending = false;
    return true;
  }
  pending = true;
  // A local id leaves `messageID` untouched when the JSON cannot be made.
  std::string id;
  if (!MessageOf(queue_.front()->operation, id, contents)) return false;
  messageID = id;
  return true;
}

bool UIThreadOperationManager::PopThreadMessage(const std::string& messageID,
                                                unsigned long answer) {
  return Pop(messageID, answer, false) == UserAnswer::kStored;
}

UIThreadOperationManager::UserAnswer UIThreadOperationManager::PopThreadMessageWithUserAnswer(
    const std::string& messageID, unsigned long answer) {
  return Pop(messageID, answer, true);
}

UIThreadOperationManager::UserAnswer UIThreadOperationManager::Pop(const std::string& messageID,
                                                                   unsigned long answer,
                                                                   bool offeredOnly) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (queue_.empty()) return UserAnswer::kNotWaiting;
  ElemPtr elem = queue_.front();
  std::string id, json;
  // If the request's text changed since the peek, its digest differs and the old id no longer
  // matches.
  if (!MessageOf(elem->operation, id, json) || id != messageID) return UserAnswer::kNotWaiting;
  if (offeredOnly && !elem->operation->OffersAnswer(answer)) return UserAnswer::kNotOffered;
  queue_.pop_front();
  // The mutex is held until the answer and both flags are set, so the woken worker finds them
  // complete.
  elem->operation->SetUserResponseOption(answer);
  elem->answered = true;
  elem->queued = false;
  elem->done.notify_all();
  return UserAnswer::kStored;
}

void UIThreadOperationManager::AbortCallFromUIThreadContext(UIOperation* request) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (auto it = queue_.begin(); it != queue_.end();) {
    if ((*it)->operation != request) {
      ++it;
      continue;
    }
    ElemPtr elem = *it;
    it = queue_.erase(it);
    // The wait releases the mutex, so the list may change meanwhile: start
    // the walk again from the front.
    WithdrawLocked(elem, lock);
    it = queue_.begin();
  }
}

void UIThreadOperationManager::WithdrawLocked(const ElemPtr& elem,
                                              std::unique_lock<std::mutex>& lock) {
  // `answered` stays false, which makes the worker's call return false. The wait below must
  // release the mutex, as the worker needs it to set `woken`.
  elem->queued = false;
  elem->done.notify_all();
  elem->acknowledged.wait(lock, [&] { return elem->woken; });
}
