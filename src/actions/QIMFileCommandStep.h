#pragma once
// One step of a file or folder command, with the log lines every such step
// writes: what starts at DEBUG, then the failure at ERROR or `done` at DEBUG.

#include <string>

#include "foundation/LogAppender.h"

namespace QIMFileCommandStep {

// Runs `step` (answering whether it succeeded) between its log lines; what
// `step` answered.
template <typename Step>
bool Run(LogAppender& log, std::string const& starting, Step&& step, std::string const& failure,
         char const* done) {
  log.AppendToLog(LogAppender::kLogDebug, starting);
  if (!step()) {
    log.AppendToLog(LogAppender::kLogError, failure);
    return false;
  }
  log.AppendToLog(LogAppender::kLogDebug, done);
  return true;
}

}  // namespace QIMFileCommandStep
