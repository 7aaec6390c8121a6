/*
 * Turns construction and destruction into ordinary log records, which the logger's level can still
 * filter out.
 */
#include "foundation/LogBlocks.h"

const std::string BaseLogBlock::kMarker(20, '-');

namespace {
std::string SectionMarker() {
  std::string marker;
  // 42 pairs plus the closing star give 85 characters, starting and ending with a star.
  for (int i = 0; i < 42; ++i) marker += "*=";
  marker += '*';
  return marker;
}
}  // namespace

const std::string BaseLogHeader::kSectionMarker = SectionMarker();

BaseLogBlock::BaseLogBlock(LogAppender::LogLevel level, Logger* logger, const std::string& name)
    : level_(level), logger_(logger), name_(name) {
  if (logger_ != nullptr) {
    logger_->AppendToLog(level_, kMarker + " BEGIN - " + name_ + " - BEGIN " + kMarker);
  }
}

BaseLogBlock::~BaseLogBlock() {
  if (logger_ != nullptr) {
    try {
      // END is padded to the width of BEGIN, so both lines have equal length.
      logger_->AppendToLog(level_, kMarker + "  END  - " + name_ + " -  END  " + kMarker);
    } catch (...) {
      // Building the line ran out of memory; a destructor must not throw.
    }
  }
}

BaseLogHeader::BaseLogHeader(LogAppender::LogLevel level, Logger* logger, const std::string& text) {
  if (logger == nullptr || text.empty()) return;
  // Each call locks separately, so another thread's record can land between these three.
  logger->AppendToLog(level, kSectionMarker);
  logger->AppendToLog(level, text);
  logger->AppendToLog(level, kSectionMarker);
}
