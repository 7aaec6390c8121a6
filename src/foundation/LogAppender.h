#pragma once
// The abstract sink that every log line in the installer goes through: the file
// writer (Logger), the install thread's operations and the install-action
// engine's log filter all implement or forward to it.

#include <string>

class LogAppender {
 public:
  // Passed around as a signed integer: values outside 1..5 are allowed and are
  // written with the level name that marks a logic error.
  enum LogLevel : int {
    kLogOff = 0,  // as a logger's level: write nothing
    kLogFatal = 1,
    kLogError = 2,
    kLogWarning = 3,
    kLogInfo = 4,
    kLogDebug = 5,
  };

  virtual ~LogAppender() = default;

  // Writes one record. Implementations must not throw: a record that cannot be
  // written is dropped. May be called from any thread unless the implementation
  // says otherwise.
  virtual void AppendToLog(LogLevel level, const std::string& text) = 0;

  // Convenience for C strings; a null pointer logs nothing.
  void AppendToLog(LogLevel level, const char* text) {
    if (text != nullptr) AppendToLog(level, std::string(text));
  }

  // Five-character name written in record headers, or the logic-error marker for
  // a level outside 1..5.
  static const char* LevelName(LogLevel level);
};
