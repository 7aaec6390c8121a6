#pragma once
// Scoped objects that frame sections of a log: a block writes a BEGIN line when
// built and the matching END line when destroyed (hold it on the stack, or in a
// std::shared_ptr so END is written when the last holder lets go); a header
// writes a text between two section markers. A null logger writes nothing.
// The logger must outlive the object. Any thread may use them.

#include <string>

#include "foundation/Logger.h"

class BaseLogBlock {
 public:
  static const std::string kMarker;

  BaseLogBlock(LogAppender::LogLevel level, Logger* logger, const std::string& name);
  ~BaseLogBlock();
  BaseLogBlock(const BaseLogBlock&) = delete;
  BaseLogBlock& operator=(const BaseLogBlock&) = delete;

 private:
  LogAppender::LogLevel level_;
  Logger* logger_;
  std::string name_;
};

class InfoLogBlock : public BaseLogBlock {
 public:
  InfoLogBlock(Logger* logger, const std::string& name)
      : BaseLogBlock(LogAppender::kLogInfo, logger, name) {}
};

class ErrorLogBlock : public BaseLogBlock {
 public:
  ErrorLogBlock(Logger* logger, const std::string& name)
      : BaseLogBlock(LogAppender::kLogError, logger, name) {}
};

class BaseLogHeader {
 public:
  static const std::string kSectionMarker;

  // Writes marker, text, marker as three records; nothing for an empty text.
  BaseLogHeader(LogAppender::LogLevel level, Logger* logger, const std::string& text);
};

class InfoLogHeader : public BaseLogHeader {
 public:
  InfoLogHeader(Logger* logger, const std::string& text)
      : BaseLogHeader(LogAppender::kLogInfo, logger, text) {}
};
