/*
 * Checks how a payload controller turns install progress and control messages into a percentage, a
 * question and a go-on answer, and how a payload installer reports an image it cannot attach. The
 * install thread of the fixture is never run: the test thread calls the controller directly, while
 * a helper thread takes questions off the shared queue and answers them. Log lines collect in the
 * quiet operation, where the tests read them back by level. Messages are posted before the
 * controller is asked to handle them, and the helper is joined before its recorded questions are
 * read.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ActionsTestSupport.h"
#include "actions/BrelinQIMPayloadController.h"
#include "engine/ThreadOperation.h"
#include "engine/ThreadPayloadOperation.h"
#include "foundation/UIThreadOperationManager.h"
#include "foundation/UserInterfaceMessagePrompt.h"

namespace {

// An operation that only carries percent, status and log lines.
class QuietOperation : public ThreadOperation {
 public:
  int operator()(UIThreadOperationManager&, std::vector<UserInterfaceMessagePrompt>&) override {
    return 0;
  }
  std::string GetOperationType() const override { return "Quiet"; }
  bool GetMessageIfNotCalled(std::shared_ptr<UserInterfaceMessagePrompt>&) override {
    return false;
  }
  bool DoVUSKPackageManagementOperations(
      VUSKSessionPtr&, VUSKQueryUtilities::PackageManagementOperationResult&) override {
    return true;
  }
  void AppendToLog(LogLevel level, std::string const& text) override {
    lines.push_back({level, text});
  }
  using ThreadOperation::AppendToLog;
  std::vector<actionstest::RecordingLog::Line> lines;
};

class ExposedController : public BrelinQIMPayloadController {
 public:
  using BrelinQIMPayloadController::BrelinQIMPayloadController;
  bool CancelRequested() const { return fCancelRequested; }
};

// An operation owned by an install thread (not started) with a question queue
// that a helper thread answers.
struct ControllerFixture {
  // The default member initializers have already made `held`, `queue` and `prompts` when this body
  // runs. The downcast holds because `held` is created as a QuietOperation, and the raw pointer
  // stays valid as long as `held` does.
  ControllerFixture() {
    thread = std::make_shared<ThreadPayloadOperation>(held, queue, prompts, "");
    operation = static_cast<QuietOperation*>(held.get());
  }
  // Stopping first lets the helper leave its loop even if some answers were never used; otherwise
  // the join would wait forever. The joinable test covers fixtures that never started a helper or
  // have already joined it.
  ~ControllerFixture() {
    stop = true;
    if (answerer.joinable()) answerer.join();
  }
  // Answers every question in turn with the next of `answers`.
  void AnswerWith(std::vector<unsigned long> answers) {
    // The helper uses the fixture through `this` but has its own copy of the answers. With an
    // empty list it ends at once. `questions` has no lock, so read it only after the join.
    answerer = std::thread([this, answers] {
      std::size_t next = 0;
      while (!stop && next < answers.size()) {
        bool pending = false;
        std::string id, json;
        if (queue->PeekThreadMessage(pending, id, json) && pending) {
          questions.push_back(json);
          queue->PopThreadMessage(id, answers[next++]);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  std::vector<std::string> Texts(LogAppender::LogLevel level) const {
    std::vector<std::string> texts;
    for (auto const& line : operation->lines)
      if (line.level == level) texts.push_back(line.text);
    return texts;
  }

  std::shared_ptr<ThreadOperation> held = std::make_shared<QuietOperation>();
  QuietOperation* operation;
  std::shared_ptr<UIThreadOperationManager> queue =
      std::make_shared<UIThreadOperationManager>(nullptr);
  std::shared_ptr<std::vector<UserInterfaceMessagePrompt>> prompts =
      std::make_shared<std::vector<UserInterfaceMessagePrompt>>();
  std::shared_ptr<ThreadPayloadOperation> thread;
  // Atomic because the test thread sets it while the helper polls it.
  std::atomic<bool> stop{false};
  std::thread answerer;
  std::vector<std::string> questions;
};

TEST(BrelinQIMPayloadController, ProgressNeverShowsCompletionBeforeTheEnd) {
  ControllerFixture f;
  ExposedController controller(*f.operation, *f.queue, *f.prompts);
  // Fractions are cut, not rounded, and held within 0 to 99: 0.999 gives 99, and so does 1.0,
  // since 100 is left to InstallComplete.
  struct Case {
    double fraction;
    unsigned long percent;
  } const cases[] = {{0.5, 50}, {0.999, 99}, {1.0, 99}, {2147483647.5, 99}, {-1.0, 0}, {0.0, 0}};
  controller.InstallStarted();
  EXPECT_EQ(f.operation->GetPercentComplete(), 0u);
  for (auto const& c : cases) {
    controller.InstallFractionComplete(c.fraction);
    EXPECT_EQ(f.operation->GetPercentComplete(), c.percent) << c.fraction;
  }
  // Even a failed install ends at 100.
  controller.InstallComplete(false);
  EXPECT_EQ(f.operation->GetPercentComplete(), 100u);
}

TEST(BrelinQIMPayloadController, ACancelRequestBecomesAQuestionWhoseAnswerDecides) {
  // Message 0 asks to cancel. Message 5 also stops the install, but asks no question and leaves
  // the cancel flag unset. In the last case both questions are asked, yet the later No does not
  // take back the earlier Yes.
  struct Case {
    char const* name;
    std::vector<int> messages;
    std::vector<unsigned long> answers;
    bool goOn;
    bool cancelRequested;
    std::vector<std::string> errors;
  } const cases[] = {
      {"answered No", {0}, {NOLTUIRequest::kResponseNo}, true, false, {}},
      {"answered Yes", {0}, {NOLTUIRequest::kResponseYes}, false, true, {}},
      {"answered nothing",
       {0},
       {NOLTUIRequest::kResponseUnknown},
       false,
       true,
       {"GetUserResponseOption() result was kResponseUnknown, cancelling."}},
      {"answered oddly",
       {0},
       {7},
       false,
       true,
       {"GetUserResponseOption() returned an unexpected result, cancelling."}},
      {"not a cancel request", {5}, {}, false, false, {}},
      {"two requests, Yes then No",
       {0, 0},
       {NOLTUIRequest::kResponseYes, NOLTUIRequest::kResponseNo},
       false,
       true,
       {}},
  };
  for (auto const& c : cases) {
    ControllerFixture f;
    // Lets the cancel request reach the queue as a question; the next test leaves this out.
    f.thread->SetUICallManager(f.queue.get());
    ExposedController controller(*f.operation, *f.queue, *f.prompts);
    for (int message : c.messages) f.thread->PostMessage(NOLTMessage(message));
    f.AnswerWith(c.answers);
    EXPECT_EQ(controller.HandleControlMessages(), c.goOn) << c.name;
    EXPECT_EQ(controller.CancelRequested(), c.cancelRequested) << c.name;
    EXPECT_EQ(f.Texts(LogAppender::kLogError), c.errors) << c.name;
    EXPECT_FALSE(f.thread->AreMessagesPending()) << c.name;
    f.stop = true;
    f.answerer.join();
    EXPECT_EQ(f.questions.size(), c.answers.size()) << c.name;
    for (auto const& question : f.questions)
      EXPECT_NE(question.find("\"statusCode\""), std::string::npos) << question;
  }
}

TEST(BrelinQIMPayloadController, WithoutAQuestionQueueACancelStopsWithoutCancelling) {
  ControllerFixture f;
  ExposedController controller(*f.operation, *f.queue, *f.prompts);
  // The request is used up by the first call, which is why the second one goes on.
  f.thread->PostMessage(NOLTMessage(0));
  EXPECT_FALSE(controller.HandleControlMessages());
  EXPECT_FALSE(controller.CancelRequested());
  EXPECT_EQ(
      f.Texts(LogAppender::kLogWarning),
      (std::vector<std::string>{"User response request not handled, assuming cancel is desired."}));
  // Nothing pending: go on.
  EXPECT_TRUE(controller.HandleControlMessages());
}

TEST(QIMPayloadInstaller, AnImageThatCannotBeAttachedFailsWithStatusTwo) {
  ControllerFixture f;
  FileSystemPath image("/nowhere/Missing.dmg");
  std::map<std::string, std::string> properties;
  QIMPayloadInstaller installer(image, properties, *f.operation, *f.queue, *f.prompts);
  // Starts at a value other than the expected 2, so the check proves that the call wrote it.
  unsigned long status = 7;
  EXPECT_EQ(installer.InstallPayload(status), 1);
  EXPECT_EQ(status, 2u);
  EXPECT_EQ(f.operation->GetStatusMessage().Code(), 2);
  EXPECT_EQ(f.operation->GetPercentComplete(), 100u);
  EXPECT_EQ(f.Texts(LogAppender::kLogDebug).back(), "InstallPayload failed.");
}

}  // namespace
