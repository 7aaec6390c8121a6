/*
 * Checks the queue through which worker threads put questions to a user interface and block until
 * they are answered. An Asker blocks in CallFromUIThreadContext on its own thread, while the test
 * thread plays the interface: it peeks at the oldest request, then answers it by id or withdraws
 * it. The queue and the requests must outlive the blocked call, so tests declare them before the
 * Asker. WaitForOldest comes before a step that needs the request to be queued, because the worker
 * starts at its own pace.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "foundation/HexMD5Digest.h"
#include "foundation/UIThreadOperationManager.h"

namespace {

using namespace std::chrono_literals;

// A request with a fixed JSON text that records its answer; its JSON can be
// made to fail.
class Request : public UIThreadOperationManager::UIOperation {
 public:
  explicit Request(std::string json) : json_(std::move(json)) {}
  bool Perform(UIProviderInterface*) override { return false; }
  // On failure `out` stays untouched, which lets a test see whether the queue passes on anything
  // of its own.
  bool ContentsAsJSON(std::string& out) override {
    if (failJSON) return false;
    out = json_;
    return true;
  }
  bool SetUserResponseOption(unsigned long value) override {
    answer = value;
    return true;
  }
  // Computes the id the queue is expected to report, an MD5 digest of the JSON text. Requests with
  // equal text would share an id, so tests with two requests give them different texts.
  std::string Id() const { return QRN::HexMD5Digest(json_.begin(), json_.end()); }

  std::atomic<bool> failJSON{false};
  unsigned long answer = 0;

 private:
  std::string json_;
};

// A worker thread blocked in CallFromUIThreadContext for one request.
class Asker {
 public:
  Asker(UIThreadOperationManager& queue, Request& request)
      : queue_(queue),
        request_(request),
        thread_([&] { result_ = queue.CallFromUIThreadContext(&request) ? 1 : 0; }) {}
  // A test that stops early must not leave its asker blocked.
  ~Asker() {
    // After Join there is nothing left to do. Otherwise the withdrawal is repeated, because one
    // that arrives before the worker has queued its request has no effect.
    if (!thread_.joinable()) return;
    while (result_ == -1) {
      queue_.AbortCallFromUIThreadContext(&request_);
      std::this_thread::sleep_for(1ms);
    }
    thread_.join();
  }
  // -1 while the call blocks, then 1 answered or 0 withdrawn.
  int Result() const { return result_; }
  // Blocks until the request is answered or withdrawn, so a test must have done one of these
  // first.
  int Join() {
    thread_.join();
    return result_;
  }

 private:
  UIThreadOperationManager& queue_;
  Request& request_;
  // Must stand before `thread_`: members are initialized in the order of declaration, and the
  // thread writes here as soon as it runs.
  std::atomic<int> result_{-1};
  std::thread thread_;
};

// Waits until the oldest queued request has `id`.
bool WaitForOldest(UIThreadOperationManager& queue, const std::string& id) {
  // Gives up after 2000 tries with a pause of 1 ms, so a request that never turns up fails the
  // test after some seconds instead of hanging it.
  for (int i = 0; i < 2000; ++i) {
    bool pending = false;
    std::string seen, json;
    if (queue.PeekThreadMessage(pending, seen, json) && pending && seen == id) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), ::toupper);
  return text;
}

TEST(UIThreadOperationManagerTest, PeekOnAnEmptyQueueSucceedsAndTouchesNothing) {
  UIThreadOperationManager queue(nullptr);
  // Starts as true so that the false expected below proves the call wrote it.
  bool pending = true;
  std::string id = "old id", json = "old json";
  EXPECT_TRUE(queue.PeekThreadMessage(pending, id, json));
  EXPECT_FALSE(pending);
  EXPECT_EQ(id, "old id");
  EXPECT_EQ(json, "old json");
  EXPECT_FALSE(queue.PopThreadMessage(id, 1));
}

TEST(UIThreadOperationManagerTest, AnAnswerWithTheExactIdWakesTheAskerOnce) {
  UIThreadOperationManager queue(nullptr);
  Request request("{\"q\":\"cancel?\"}");
  Asker asker(queue, request);
  ASSERT_TRUE(WaitForOldest(queue, request.Id()));

  // Looking twice gives the same id and text.
  bool pending = false;
  std::string id1, json1, id2, json2;
  ASSERT_TRUE(queue.PeekThreadMessage(pending, id1, json1));
  ASSERT_TRUE(queue.PeekThreadMessage(pending, id2, json2));
  EXPECT_EQ(id1, id2);
  EXPECT_EQ(json1, "{\"q\":\"cancel?\"}");
  EXPECT_EQ(json1, json2);

  // Ids are matched as exact text. The upper-case entry differs from the real id only if that id
  // contains a letter, which depends on the request's JSON.
  struct Case {
    const char* name;
    std::string id;
  } refused[] = {
      {"upper-case hexadecimal", Upper(id1)},
      {"the full 32-digit form", id1 + "0"},
      {"empty", ""},
  };
  for (const auto& c : refused) EXPECT_FALSE(queue.PopThreadMessage(c.id, 1)) << c.name;
  EXPECT_EQ(asker.Result(), -1) << "a refused answer changes nothing";
  EXPECT_EQ(request.answer, 0u);

  ASSERT_TRUE(queue.PopThreadMessage(id1, 2));
  EXPECT_EQ(asker.Join(), 1);
  EXPECT_EQ(request.answer, 2u);
  // The different value, 1 instead of 2, would show in `answer` if the request could be answered
  // again.
  EXPECT_FALSE(queue.PopThreadMessage(id1, 1)) << "an answered request is gone";
  EXPECT_EQ(request.answer, 2u);
}

TEST(UIThreadOperationManagerTest, OnlyTheOldestRequestCanBeAnswered) {
  UIThreadOperationManager queue(nullptr);
  Request first("{\"n\":\"1\"}"), second("{\"n\":\"2\"}");
  Asker firstAsker(queue, first);
  ASSERT_TRUE(WaitForOldest(queue, first.Id()));
  Asker secondAsker(queue, second);
  // Peeking shows the oldest request alone, so the arrival of the second cannot be waited for. If
  // it came late, its answer would still be refused, merely because it was not queued yet.
  std::this_thread::sleep_for(20ms);  // lets the second one queue

  EXPECT_FALSE(queue.PopThreadMessage(second.Id(), 8));
  EXPECT_EQ(second.answer, 0u);
  ASSERT_TRUE(queue.PopThreadMessage(first.Id(), 1));
  EXPECT_EQ(firstAsker.Join(), 1);
  ASSERT_TRUE(WaitForOldest(queue, second.Id()));
  ASSERT_TRUE(queue.PopThreadMessage(second.Id(), 8));
  EXPECT_EQ(secondAsker.Join(), 1);
  EXPECT_EQ(first.answer, 1u);
  EXPECT_EQ(second.answer, 8u);
}

TEST(UIThreadOperationManagerTest, AWithdrawnRequestIsNotAnswered) {
  UIThreadOperationManager queue(nullptr);
  Request kept("{\"n\":\"kept\"}"), withdrawn("{\"n\":\"withdrawn\"}");
  Asker withdrawnAsker(queue, withdrawn);
  ASSERT_TRUE(WaitForOldest(queue, withdrawn.Id()));
  // Queued behind the one to be withdrawn, so the withdrawal takes away the head of the queue and
  // this request has to move up.
  Asker keptAsker(queue, kept);
  std::this_thread::sleep_for(20ms);

  queue.AbortCallFromUIThreadContext(&withdrawn);
  EXPECT_EQ(withdrawnAsker.Join(), 0);
  EXPECT_EQ(withdrawn.answer, 0u);
  EXPECT_FALSE(queue.PopThreadMessage(withdrawn.Id(), 1));

  // The other request moves up and is answered as usual.
  ASSERT_TRUE(WaitForOldest(queue, kept.Id()));
  queue.AbortCallFromUIThreadContext(&withdrawn);  // no longer queued: nothing happens
  ASSERT_TRUE(queue.PopThreadMessage(kept.Id(), 16));
  EXPECT_EQ(keptAsker.Join(), 1);
  EXPECT_EQ(kept.answer, 16u);
}

TEST(UIThreadOperationManagerTest, ARequestWithoutJSONStaysQueuedUntilWithdrawn) {
  UIThreadOperationManager queue(nullptr);
  Request request("{}");
  request.failJSON = true;
  Asker asker(queue, request);
  bool pending = false;
  std::string id = "unchanged", json;
  // Waits for `pending`, not for the return value: with a request whose JSON fails, the call
  // returns false but still reports that something is queued.
  for (int i = 0; i < 2000 && !pending; ++i) {
    queue.PeekThreadMessage(pending, id, json);
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(pending);
  EXPECT_FALSE(queue.PeekThreadMessage(pending, id, json));
  EXPECT_TRUE(pending);
  EXPECT_EQ(id, "unchanged");
  // The id is the right one for this text, yet without JSON the request cannot be answered, so
  // withdrawing it is what frees the asker.
  EXPECT_FALSE(queue.PopThreadMessage(request.Id(), 1));
  EXPECT_EQ(asker.Result(), -1);
  queue.AbortCallFromUIThreadContext(&request);
  EXPECT_EQ(asker.Join(), 0);
}

TEST(UIThreadOperationManagerTest, DestroyingTheQueueWakesItsAsker) {
  auto queue = std::make_unique<UIThreadOperationManager>(nullptr);
  Request request("{\"n\":\"a\"}");
  Asker asker(*queue, request);
  ASSERT_TRUE(WaitForOldest(*queue, request.Id()));
  queue.reset();
  // Join also leaves the thread no longer joinable, so the Asker's destructor returns before it
  // touches its reference to the destroyed queue.
  EXPECT_EQ(asker.Join(), 0);
  EXPECT_EQ(request.answer, 0u);
}

}  // namespace
