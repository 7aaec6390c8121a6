#pragma once
// Test doubles for the install-action engine: a log that records its lines, a
// controller that can be told to stop, and a command with scripted outcomes.

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "actions/QIMCommand.h"
#include "actions/QIMController.h"
#include "actions/QIMEngine.h"

namespace actionstest {

struct RecordingLog : LogAppender {
  struct Line {
    LogLevel level;
    std::string text;
  };
  void AppendToLog(LogLevel level, std::string const& text) override {
    lines.push_back({level, text});
  }
  using LogAppender::AppendToLog;
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (auto const& line : lines) texts.push_back(line.text);
    return texts;
  }
  bool Has(LogLevel level, std::string const& text) const {
    for (auto const& line : lines)
      if (line.level == level && line.text == text) return true;
    return false;
  }
  std::vector<Line> lines;
};

struct TestController : QIMController {
  bool HandleControlMessages() override {
    ++asked;
    return goOn;
  }
  void InstallStarted() override { events.push_back("started"); }
  void InstallFractionComplete(double fraction) override {
    events.push_back("fraction");
    fractions.push_back(fraction);
  }
  void InstallComplete(bool succeeded) override {
    events.push_back(succeeded ? "complete:1" : "complete:0");
  }
  bool goOn = true;
  int asked = 0;
  std::vector<std::string> events;
  std::vector<double> fractions;
};

// Logs one line in each step and answers as told; `journal` records the steps.
class ScriptedCommand : public QIMCommand {
 public:
  ScriptedCommand(LogAppender& log, std::string name, std::vector<std::string>& journal,
                  bool performOk = true, bool undoOk = true, bool throwInPerform = false)
      : QIMCommand(log),
        name_(std::move(name)),
        journal_(journal),
        performOk_(performOk),
        undoOk_(undoOk),
        throw_(throwInPerform) {}
  std::string GetName() const override { return name_; }
  std::string CommitDatabase() const override { return database; }
  bool CanRevertCommit() const override { return revertible; }
  bool RevertCommit() override {
    log_.AppendToLog(LogAppender::kLogDebug, "reverting " + name_);
    journal_.push_back("revert " + name_);
    return revertible;
  }

  // Set to make the command one whose commit can fail like a database's.
  std::string database;
  bool revertible = false;
  // When set, what the commit answers in place of `undoOk`.
  int commitAnswer = -1;

 protected:
  bool DoPerform() override {
    log_.AppendToLog(LogAppender::kLogDebug, "performing " + name_);
    journal_.push_back("perform " + name_);
    if (throw_) throw std::runtime_error("perform threw");
    return performOk_;
  }
  bool DoRollback() override {
    log_.AppendToLog(LogAppender::kLogDebug, "rolling back " + name_);
    journal_.push_back("rollback " + name_);
    return undoOk_;
  }
  bool DoCommit() override {
    log_.AppendToLog(LogAppender::kLogDebug, "committing " + name_);
    journal_.push_back("commit " + name_);
    return commitAnswer < 0 ? undoOk_ : commitAnswer != 0;
  }

 private:
  std::string name_;
  std::vector<std::string>& journal_;
  bool performOk_, undoOk_, throw_;
};

// Gives tests the determined properties that the Mac engine fills.
class TestEngine : public QIMEngine {
 public:
  using QIMEngine::QIMEngine;
  void SetDetermined(std::string const& key, std::string const& value) {
    determinedProperties_[key] = value;
  }
};

}  // namespace actionstest
