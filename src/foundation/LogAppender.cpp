/*
 * Maps a level to fixed header text; WARN and INFO carry a leading space so all five names align.
 */
#include "foundation/LogAppender.h"

const char* LogAppender::LevelName(LogLevel level) {
  switch (level) {
    case kLogFatal:
      return "FATAL";
    case kLogError:
      return "ERROR";
    case kLogWarning:
      return " WARN";
    case kLogInfo:
      return " INFO";
    case kLogDebug:
      return "DEBUG";
    default:
      return "*** ERROR in Logger logic *** : ";
  }
}
