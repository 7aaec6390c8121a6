#pragma once
// The file writer behind every installer log: plain text, appended to, one
// flush per record, gzip-compressed into "<path>.gz" when the last writer of a
// file goes (for factory loggers, at process exit), the plain file then removed.
//
// Writing never throws and never fails the caller: a record that cannot be
// written (no path, a relative or invalid path, a folder that cannot be made, a
// file that cannot be opened) is dropped silently. The file and its ".gz" are
// opened through SafeFile, so a link, FIFO or foreign file planted in their
// place is moved aside (and said so in the log), never written through.

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/LogAppender.h"
#include "platform/UniqueFd.h"

class Logger : public LogAppender {
 public:
  // The state shared by copies of one Logger: the file, its stream and the
  // table of threads that have written to it. Not synchronised by itself: the
  // Logger calls it under the file's mutex.
  class LoggerImpl {
   public:
    LoggerImpl() = default;
    // Closes the stream and compresses the file (see Compress); the plain file
    // is removed only when compression succeeded. Never throws.
    ~LoggerImpl();
    LoggerImpl(const LoggerImpl&) = delete;
    LoggerImpl& operator=(const LoggerImpl&) = delete;

    // False, with nothing changed, when `path` is the current path. Otherwise
    // stores it, closes the open stream (that file is neither compressed nor
    // removed) and allows one new open attempt at the next write.
    bool SetLogfilePath(const std::string& path);
    const std::string& GetLogfilePath() const { return path_; }

    // Writes `record` unchanged and flushes; false when the log cannot be
    // opened (the record is dropped).
    bool AppendToLog(const std::string& record);

    // Opens the file on the first call after construction or a change of path
    // (creating its immediate parent folder, mode 0755, when missing); later
    // calls only report whether the file is open. What the open moved aside
    // is written into the file as WARN records.
    bool IsLogOpen();

    // Index of the calling thread in the order of first writes, from 0.
    unsigned GetThreadID();

    // Appends the plain file as one gzip member to "<path>.gz". True when the
    // whole file was copied; false leaves the plain file for the caller to keep.
    bool Compress();
    static bool CompressionLoop(FILE* file, void* gz);

   private:
    // Opens the checked folder of path_ once per path, making it (the
    // immediate parent only) when `make` and missing.
    bool OpenFolder(bool make);

    std::string path_;
    std::string name_;           // last component of path_
    platform::UniqueFd folder_;  // the checked folder of path_
    platform::UniqueFd file_;
    bool openAttempted_ = false;
    std::vector<pthread_t> threads_;
    unsigned lastThreadIndex_ = 0;
  };

  // Level 4 (INFO), a new implementation on `path`. `mutex` guards every
  // record to the file and must outlive this logger and its copies.
  Logger(std::mutex& mutex, const std::string& path);
  // Shares the implementation, level and mutex; starts without a last header,
  // so its first record always carries a header line.
  Logger(const Logger& other);
  // Takes only the implementation and the level; this logger keeps its own
  // mutex and last header.
  Logger& operator=(const Logger& other);
  ~Logger() override = default;

  // Both return the previous level. Any thread may call; callers normally set
  // the level before other threads write.
  LogLevel SetLevel(LogLevel level);
  LogLevel GetLevel() const { return level_.load(std::memory_order_relaxed); }

  // See LoggerImpl::SetLogfilePath. Any thread may call.
  bool SetLogfilePath(const std::string& path);

  // One record: a header line ("[" thread index right-aligned in 8 "] " local
  // time " " level name) whenever thread, second or level changed since this
  // logger's previous record, then the text and a newline. Dropped when the
  // logger's level is 0 or below `level`. Any thread may call; never throws.
  //
  // Texts come from scripts, pages and files too, so none may forge a record
  // or make the log binary: a line break (LF or CR LF) continues the record on
  // a line indented by four spaces, a text that starts like a header line is
  // indented the same way, and every other control character but tab is
  // written as \xNN.
  using LogAppender::AppendToLog;
  void AppendToLog(LogLevel level, const std::string& text) override;

 private:
  // `text` as it appears in a record, appended to `record`.
  static void AppendRecordText(const std::string& text, std::string& record);

  std::shared_ptr<LoggerImpl> impl_;
  std::atomic<LogLevel> level_;
  std::mutex& mutex_;
  std::string lastHeader_;
};
