/*
 * Checks a prompt's JSON text, the storing of its answer, and the handshake by which a worker
 * thread waits for a user's choice. A worker queues its prompt with CallFromUIThreadContext and
 * blocks there. The test thread plays the page: it polls PeekThreadMessage for the oldest
 * question, then answers by that question's id, which lets the worker go on. Both threads work on
 * the same prompt object, so it has to live until the blocking call returns. Aborting the worker
 * withdraws its question instead of answering it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/ContainerMessage.h"
#include "foundation/HexMD5Digest.h"
#include "foundation/NOLTMessage.h"
#include "foundation/NOLTThreadWithMessaging.h"
#include "foundation/UIProviderInterface.h"
#include "foundation/UIThreadOperationManager.h"
#include "foundation/UserInterfaceMessagePrompt.h"
#include "platform/MainThreadQueue.h"
#include "support/TestSystemRoot.h"

namespace {

using namespace std::chrono_literals;
using Indicator = NOLTUIRequest::UserResponseIndicator;

// The string starts non-empty so that text added to the old content, rather than replacing it,
// would fail the comparisons.
std::string JSONOf(UserInterfaceMessagePrompt& prompt) {
  std::string json = "left over";
  EXPECT_TRUE(prompt.ContentsAsJSON(json));
  return json;
}

TEST(UserInterfaceMessagePromptTest, JSONTextOfPrompts) {
  std::vector<std::string> three = {"x", "y", "z"};
  struct Case {
    const char* name;
    UserInterfaceMessagePrompt prompt;
    // The text writes every number as a string, and Buttons holds one entry per known bit of the
    // mask, in rising order. For example 32 | 64 | 8 is 104, but 32 and 64 name no button, so just
    // ok with value 8 appears; 31 is 1+2+4+8+16 and gives all five.
    const char* json;
  } cases[] = {
      {"the cancel question", UserInterfaceMessagePrompt(0, 3, Indicator(0)),
       R"({"statusCode":"0","Buttons":[{"name":"yes","value":"1"},{"name":"no","value":"2"}],)"
       R"("userIndicator":"0","arguments":[]})"},
      {"no buttons, one argument", UserInterfaceMessagePrompt(12, 0, Indicator(2), "abc"),
       R"({"statusCode":"12","Buttons":[],"userIndicator":"2","arguments":["abc"]})"},
      {"every button, in bit order", UserInterfaceMessagePrompt(1, 31, Indicator(0), "a", "b"),
       R"({"statusCode":"1","Buttons":[{"name":"yes","value":"1"},{"name":"no","value":"2"},)"
       R"({"name":"quit","value":"4"},{"name":"ok","value":"8"},)"
       R"({"name":"tryagain","value":"16"}],"userIndicator":"0","arguments":["a","b"]})"},
      {"unknown bits add nothing", UserInterfaceMessagePrompt(7, 32 | 64 | 8, Indicator(5)),
       R"({"statusCode":"7","Buttons":[{"name":"ok","value":"8"}],"userIndicator":"5",)"
       R"("arguments":[]})"},
      {"arguments escaped onto one line",
       UserInterfaceMessagePrompt(0, 0, Indicator(0), "say \"hi\"", "C:\\dir\nnext\rend", "it's"),
       R"({"statusCode":"0","Buttons":[],"userIndicator":"0",)"
       R"("arguments":["say \"hi\"","C:\\dir\nnext\rend","it\'s"]})"},
      {"a vector of arguments", UserInterfaceMessagePrompt(4, 16, Indicator(1), three),
       R"({"statusCode":"4","Buttons":[{"name":"tryagain","value":"16"}],"userIndicator":"1",)"
       R"("arguments":["x","y","z"]})"},
  };
  for (auto& c : cases) {
    const std::string first = JSONOf(c.prompt);
    EXPECT_EQ(first, c.json) << c.name;
    EXPECT_EQ(JSONOf(c.prompt), first) << c.name << ": the same text every time";
    EXPECT_EQ(first.find('\n'), std::string::npos) << c.name;
  }
}

TEST(UserInterfaceMessagePromptTest, AnIndependentParserReadsTheKeys) {
  // Texts a page may show: quotes, backslashes, line breaks and non-ASCII.
  UserInterfaceMessagePrompt prompt(0, 3 | 8, Indicator(2), "Quit \"Velto\"?", "C:\\path\\file",
                                    "line one\nline two\r\xC3\xA9t\xC3\xA9");
  testsupport::TempDir dir;
  testsupport::WriteFile(dir.Path() + "/prompt.json", JSONOf(prompt));
  // The raw string hands the backslash escapes to Python untouched, which decodes them itself; its
  // e9 escape matches the UTF-8 bytes C3 A9 in the prompt. Comparing list(p) checks the order of
  // the keys as well as their names, and the mask 3 | 8 stands for yes, no and ok.
  const std::string check = R"PY(
import json, sys
p = json.load(open(sys.argv[1], encoding="utf-8"))
assert list(p) == ["statusCode", "Buttons", "userIndicator", "arguments"], list(p)
assert p["statusCode"] == "0"
assert p["Buttons"] == [{"name": "yes", "value": "1"}, {"name": "no", "value": "2"},
                        {"name": "ok", "value": "8"}], p["Buttons"]
assert p["userIndicator"] == "2"
assert p["arguments"] == ['Quit "Velto"?', "C:\\path\\file",
                          "line one\nline two\r\u00e9t\u00e9"], p["arguments"]
)PY";
  testsupport::WriteFile(dir.Path() + "/check.py", check);
  // A parse error or a failed assert ends Python with a non-zero exit status, so 0 means that
  // every check held.
  EXPECT_EQ(
      testsupport::RunShell("python3 " + dir.Path() + "/check.py " + dir.Path() + "/prompt.json"),
      0);
}

// A provider that answers with a fixed option, as a front end would.
class Answerer : public UIProviderInterface {
 public:
  explicit Answerer(unsigned long option) : option_(option) {}
  bool operator()(UserInterfaceMessagePrompt* prompt) override {
    ++calls;
    return prompt->SetUserResponseOption(option_);
  }
  int calls = 0;

 private:
  unsigned long option_;
};

TEST(UserInterfaceMessagePromptTest, TheAnswerIsUnknownUntilSetAndPerformAsksTheProvider) {
  UserInterfaceMessagePrompt prompt(0, 3, Indicator(0));
  EXPECT_EQ(prompt.GetUserResponseOption(), NOLTUIRequest::kResponseUnknown);
  EXPECT_FALSE(prompt.Perform(nullptr));
  EXPECT_EQ(prompt.GetUserResponseOption(), NOLTUIRequest::kResponseUnknown);

  Answerer provider(NOLTUIRequest::kResponseNo);
  EXPECT_TRUE(prompt.Perform(&provider));
  EXPECT_EQ(provider.calls, 1);
  EXPECT_EQ(prompt.GetUserResponseOption(), NOLTUIRequest::kResponseNo);

  // Stored unchanged, whatever it means.
  EXPECT_TRUE(prompt.SetUserResponseOption(12345));
  // The setter accepts 12345 although the mask 3 offers just 1 and 2; an answer is checked against
  // the buttons in PopThreadMessageWithUserAnswer, not here.
  EXPECT_EQ(static_cast<unsigned long>(prompt.GetUserResponseOption()), 12345u);
}

// The install thread as the engine builds it: a messaging worker that, on a
// cancel message, asks whether to cancel and waits for the answer.
struct RunState {
  unsigned long percent = 0;
  ContainerMessage message;
};

class InstallWorker : public NOLTThreadWithMessaging<RunState, NOLTMessage> {
 public:
  // The manager is borrowed, so it has to outlive the worker; the tests declare it first, which
  // destroys it last.
  explicit InstallWorker(UIThreadOperationManager& prompts) : prompts_(prompts) {
    SetUICallManager(&prompts);
  }
  std::atomic<bool> stop{false};

 protected:
  void ThreadProc() override {
    while (!stop) {
      // Code 1 is a placeholder that PopMessage overwrites. Just code 0 asks to cancel; a message
      // with another code is taken off the queue and dropped.
      NOLTMessage message(1);
      if (!AreMessagesPending() || !PopMessage(message) || message.Code() != 0) {
        std::this_thread::sleep_for(1ms);
        continue;
      }
      // The question lives on this thread's stack while other objects work with its address. That
      // holds up because the call below blocks until the question is answered or withdrawn, and
      // the pending pointer is cleared before the object goes away.
      UserInterfaceMessagePrompt question(
          0, NOLTUIRequest::kResponseYes | NOLTUIRequest::kResponseNo, Indicator(0));
      SetPendingUICall(&question);
      const bool answered = prompts_.CallFromUIThreadContext(&question);
      SetPendingUICall(nullptr);
      // Anything but a clear No cancels: Yes does, and so does a withdrawn question, where
      // answered is false and no response is read.
      const bool cancel =
          !answered || question.GetUserResponseOption() != NOLTUIRequest::kResponseNo;
      // The status goes out before the thread ends, so a test can still read the result once
      // IsRunning is false.
      SetStatus(
          RunState{100, ContainerMessage(cancel ? 1 : 0, {{"answered", answered ? "1" : "0"}})});
      if (cancel) return;
    }
  }

 private:
  UIThreadOperationManager& prompts_;
};

// Tries up to 1000 times, serving the main thread's queue for 5 ms between tries, so it gives up
// after about five seconds. A predicate that succeeds is called once more for the return value, so
// it must hold when asked twice in a row.
template <typename Predicate>
bool WaitUntil(Predicate done) {
  for (int i = 0; i < 1000 && !done(); ++i) platform::MainThreadQueue::ServeFor(5ms);
  return done();
}

// The oldest queued question as the page polls it.
bool PollQuestion(UIThreadOperationManager& prompts, std::string& id, std::string& json) {
  return WaitUntil([&] {
    bool pending = false;
    // PeekThreadMessage also returns true when nothing is queued, as the abort test shows, so
    // pending has to be checked too.
    return prompts.PeekThreadMessage(pending, id, json) && pending;
  });
}

TEST(UserInterfaceMessagePromptTest, TheInstallThreadBlocksUntilThePageAnswersByMessageId) {
  Answerer driver(0);
  UIThreadOperationManager prompts(&driver);
  InstallWorker worker(prompts);
  ASSERT_TRUE(worker.Run());

  // The page asks to cancel; the worker then waits on its question.
  worker.PostMessage(NOLTMessage(0));
  std::string id, json;
  ASSERT_TRUE(PollQuestion(prompts, id, json));
  EXPECT_EQ(json, R"({"statusCode":"0","Buttons":[{"name":"yes","value":"1"},)"
                  R"({"name":"no","value":"2"}],"userIndicator":"0","arguments":[]})");
  EXPECT_EQ(id.size(), 31u);
  // The id depends on the JSON text alone, so a test can work it out before a prompt is queued,
  // and prompts with equal text get equal ids.
  EXPECT_EQ(id, QRN::HexMD5Digest(json.begin(), json.end()));
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
  EXPECT_NE(worker.GetPendingUICall(), nullptr);
  EXPECT_TRUE(worker.IsRunning());
  EXPECT_EQ(driver.calls, 0) << "the queue never asks the provider itself";

  // An answer from the page that is not one of the buttons leaves the
  // question waiting; a wrong id is no answer at all.
  using Answer = UIThreadOperationManager::UserAnswer;
  // The prompt offers 1 and 2, and an answer must be exactly one of them: 3 sets both bits and is
  // refused, as are 4 and 8, which are known buttons that this prompt does not show.
  for (unsigned long refused : {99ul, 0ul, 3ul, 8ul, 4ul, 1ul << 40})
    EXPECT_EQ(prompts.PopThreadMessageWithUserAnswer(id, refused), Answer::kNotOffered) << refused;
  EXPECT_EQ(prompts.PopThreadMessageWithUserAnswer("other", NOLTUIRequest::kResponseNo),
            Answer::kNotWaiting);
  std::string stillId, stillJSON;
  ASSERT_TRUE(PollQuestion(prompts, stillId, stillJSON));
  EXPECT_EQ(stillId, id);
  EXPECT_NE(worker.GetPendingUICall(), nullptr);

  // "No": the operation goes on, and can be asked again; the same question
  // gets the same id.
  ASSERT_EQ(prompts.PopThreadMessageWithUserAnswer(id, NOLTUIRequest::kResponseNo),
            Answer::kStored);
  RunState state;
  ASSERT_TRUE(WaitUntil([&] { return worker.GetStatus(state) && state.percent == 100; }));
  EXPECT_EQ(state.message.Code(), 0);
  EXPECT_TRUE(worker.IsRunning());
  EXPECT_FALSE(prompts.PopThreadMessage(id, NOLTUIRequest::kResponseYes)) << "already answered";

  worker.PostMessage(NOLTMessage(0));
  std::string secondId, secondJSON;
  ASSERT_TRUE(PollQuestion(prompts, secondId, secondJSON));
  EXPECT_EQ(secondId, id);
  EXPECT_EQ(secondJSON, json);
  ASSERT_TRUE(prompts.PopThreadMessage(secondId, NOLTUIRequest::kResponseYes));
  // The earlier No already left a status with percent 100, so waiting for that value would prove
  // nothing here; the end of the thread is the sign that Yes was handled.
  ASSERT_TRUE(WaitUntil([&] { return !worker.IsRunning(); }));
  ASSERT_TRUE(worker.GetStatus(state));
  EXPECT_EQ(state.message.Code(), 1);
  EXPECT_EQ(state.message.Arguments().at("answered"), "1");
  EXPECT_EQ(worker.GetPendingUICall(), nullptr);
}

TEST(UserInterfaceMessagePromptTest, AbortingTheInstallThreadWithdrawsItsQuestion) {
  UIThreadOperationManager prompts(nullptr);
  InstallWorker worker(prompts);
  ASSERT_TRUE(worker.Run());
  worker.PostMessage(NOLTMessage(0));
  std::string id, json;
  ASSERT_TRUE(PollQuestion(prompts, id, json));

  EXPECT_TRUE(worker.Abort());
  RunState state;
  // The status is read with no wait, so this relies on Abort returning after ThreadProc has
  // finished.
  ASSERT_TRUE(worker.GetStatus(state));
  EXPECT_EQ(state.message.Code(), 1) << "a withdrawn question cancels";
  EXPECT_EQ(state.message.Arguments().at("answered"), "0");
  // Starts as true so that the false below must come from PeekThreadMessage.
  bool pending = true;
  ASSERT_TRUE(prompts.PeekThreadMessage(pending, id, json));
  EXPECT_FALSE(pending);
  EXPECT_FALSE(prompts.PopThreadMessage(id, NOLTUIRequest::kResponseNo));
}

TEST(UserInterfaceMessagePromptTest, QuestionsOfSeveralThreadsAreAnsweredOldestFirst) {
  UIThreadOperationManager prompts(nullptr);
  std::vector<std::unique_ptr<UserInterfaceMessagePrompt>> questions;
  // Each prompt has its own status and argument, so the three JSON texts and their ids differ. The
  // mask 8 offers just ok.
  for (unsigned long status = 0; status < 3; ++status)
    questions.push_back(std::make_unique<UserInterfaceMessagePrompt>(
        status, 8, Indicator(0), "question " + std::to_string(status)));

  std::vector<std::thread> askers;
  std::atomic<int> returned{0};
  std::string ids[3];
  for (int i = 0; i < 3; ++i) {
    std::string json;
    questions[i]->ContentsAsJSON(json);
    ids[i] = QRN::HexMD5Digest(json.begin(), json.end());
    askers.emplace_back([&, i] {
      prompts.CallFromUIThreadContext(questions[i].get());
      ++returned;
    });
    // The first asker is seen queued; the others only get time to queue in
    // turn (the queue shows nothing but its oldest request).
    if (i == 0) {
      std::string seen, text;
      ASSERT_TRUE(PollQuestion(prompts, seen, text));
      ASSERT_EQ(seen, ids[0]);
    } else {
      std::this_thread::sleep_for(100ms);
    }
  }

  for (int i = 0; i < 3; ++i) {
    std::string id, json;
    ASSERT_TRUE(PollQuestion(prompts, id, json));
    EXPECT_EQ(id, ids[i]) << "question " << i;
    // An answer reaches the oldest question alone: while 0 waits, the ids of 1 and 2 are refused,
    // and while 1 waits, that of 2 is.
    for (int later = i + 1; later < 3; ++later)
      EXPECT_FALSE(prompts.PopThreadMessage(ids[later], 8)) << "question " << later;
    ASSERT_TRUE(prompts.PopThreadMessage(id, 8));
  }
  for (auto& asker : askers) asker.join();
  EXPECT_EQ(returned, 3);
  for (auto& question : questions) EXPECT_EQ(question->GetUserResponseOption(), 8u);
}

}  // namespace
