#include "foundation/Logger.h"

#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <ctime>

#include "foundation/FileSystemPath.h"
#include "foundation/FileSystemUtils.h"
#include "foundation/FileSystemUtilsMac.h"
#include "foundation/SafeFile.h"

namespace {

// asctime form of the current local time without its newline; empty when the
// clock cannot be broken down.
std::string CurrentTimeText() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return std::string();
  char buffer[64];
  if (asctime_r(&local, buffer) == nullptr) return std::string();
  std::string text(buffer);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string HeaderText(unsigned threadIndex, LogAppender::LogLevel level) {
  char index[32];
  std::snprintf(index, sizeof index, "[%8u] ", threadIndex);
  std::string header(index);
  header += CurrentTimeText();
  header += ' ';
  header += LogAppender::LevelName(level);
  return header;
}

// Whether `text` starts the way a record header does ("[" thread index in 8
// "] ").
bool LooksLikeHeader(const std::string& text) {
  if (text.size() < 11 || text[0] != '[' || text[9] != ']' || text[10] != ' ') return false;
  for (size_t i = 1; i < 9; ++i)
    if (text[i] != ' ' && (text[i] < '0' || text[i] > '9')) return false;
  return true;
}

// Only a path this writer could have opened is compressed and removed: a
// relative or invalid path (a logger that never got its real path keeps its
// name) would otherwise pack up and delete an unrelated file in the working
// folder.
bool IsUsablePath(const std::string& path) {
  return !path.empty() && FileSystemUtils::ValidateUTF8FullPathString(path) == 0;
}

}  // namespace

// ---------------------------------------------------------------- LoggerImpl

Logger::LoggerImpl::~LoggerImpl() {
  try {
    file_.Reset();
    if (IsUsablePath(path_) && Compress()) {
      if (folder_) ::unlinkat(folder_.Get(), name_.c_str(), 0);
    }
  } catch (...) {
    // Leaving the plain file in place is the only safe outcome here.
  }
}

bool Logger::LoggerImpl::SetLogfilePath(const std::string& path) {
  if (path == path_) return false;
  path_ = path;
  openAttempted_ = false;
  file_.Reset();
  folder_.Reset();
  name_.clear();
  return true;
}

bool Logger::LoggerImpl::AppendToLog(const std::string& record) {
  if (!IsLogOpen()) return false;
  // A failed write (a full disk) must not stop later records from trying.
  return FileSystemUtils::WriteAll(file_.Get(), record.data(), record.size());
}

bool Logger::LoggerImpl::OpenFolder(bool make) {
  if (folder_) return true;
  std::string folder, above, last;
  if (!IsUsablePath(path_) || !SafeFile::Split(path_, folder, name_)) return false;
  SafeFile::Report report;
  if (!SafeFile::Split(folder, above, last)) {
    folder_ = SafeFile::OpenExistingFolder(folder, report);
    return static_cast<bool>(folder_);
  }
  // Only the immediate parent is made; it is judged, never moved: the caller
  // that chose the path owns its levels (the session manager makes the session
  // log folder).
  if (!make) {
    folder_ = SafeFile::OpenExistingFolder(folder, report);
    return static_cast<bool>(folder_);
  }
  platform::UniqueFd parent = SafeFile::OpenExistingFolder(above, report);
  if (parent) folder_ = SafeFile::OpenChildFolder(parent.Get(), last, folder, false, 0755, report);
  return static_cast<bool>(folder_);
}

bool Logger::LoggerImpl::IsLogOpen() {
  if (!openAttempted_) {
    openAttempted_ = true;
    try {
      SafeFile::Report report;
      if (OpenFolder(true))
        file_ = SafeFile::OpenForAppend(folder_.Get(), name_, 0644, report, path_);
      if (file_) {
        for (std::string const& warning : report.warnings) {
          std::string line =
              HeaderText(GetThreadID(), LogAppender::kLogWarning) + "\n" + warning + "\n";
          FileSystemUtils::WriteAll(file_.Get(), line.data(), line.size());
        }
      }
    } catch (...) {
      // A path the path type refuses (relative, too long): records are
      // dropped until the path changes, and the caller never sees a failure.
    }
  }
  return static_cast<bool>(file_);
}

unsigned Logger::LoggerImpl::GetThreadID() {
  pthread_t self = pthread_self();
  if (lastThreadIndex_ < threads_.size() && pthread_equal(threads_[lastThreadIndex_], self)) {
    return lastThreadIndex_;
  }
  for (unsigned i = 0; i < threads_.size(); ++i) {
    if (pthread_equal(threads_[i], self)) {
      lastThreadIndex_ = i;
      return i;
    }
  }
  threads_.push_back(self);
  lastThreadIndex_ = static_cast<unsigned>(threads_.size() - 1);
  return lastThreadIndex_;
}

bool Logger::LoggerImpl::Compress() {
  // Compressing makes no folder: a log never written leaves none behind.
  if (!OpenFolder(false)) return false;
  SafeFile::Report report;
  platform::UniqueFd plain = SafeFile::OpenForReading(folder_.Get(), name_, report);
  // A log never written still gets its (empty) member, as readers expect one per run.
  if (!plain && !report.error.empty()) return false;
  platform::UniqueFd packed = SafeFile::OpenForAppend(folder_.Get(), name_ + ".gz", 0644, report);
  if (!packed) return false;
  gzFile gz = gzdopen(packed.Release(), "ab");
  if (gz == nullptr) return false;
  bool result = false;
  if (!plain) {
    // Nothing to copy: the member stays empty, and the caller has no file to remove.
  } else if (FILE* file = ::fdopen(plain.Get(), "rb")) {
    plain.Release();
    result = CompressionLoop(file, gz);
    std::fclose(file);
  }
  if (gzclose(gz) != Z_OK) result = false;
  return result;
}

bool Logger::LoggerImpl::CompressionLoop(FILE* file, void* gz) {
  char buffer[1024];
  size_t count;
  do {
    count = std::fread(buffer, 1, sizeof buffer, file);
    if (count > 0 && gzwrite(static_cast<gzFile>(gz), buffer, static_cast<unsigned>(count)) == 0) {
      return false;
    }
  } while (count == sizeof buffer);
  return std::feof(file) != 0;
}

// -------------------------------------------------------------------- Logger

Logger::Logger(std::mutex& mutex, const std::string& path)
    : impl_(std::make_shared<LoggerImpl>()), level_(kLogInfo), mutex_(mutex) {
  impl_->SetLogfilePath(path);
}

Logger::Logger(const Logger& other)
    : LogAppender(other), impl_(other.impl_), level_(other.GetLevel()), mutex_(other.mutex_) {}

Logger& Logger::operator=(const Logger& other) {
  if (this != &other) {
    impl_ = other.impl_;
    level_.store(other.GetLevel(), std::memory_order_relaxed);
  }
  return *this;
}

LogAppender::LogLevel Logger::SetLevel(LogLevel level) {
  return level_.exchange(level, std::memory_order_relaxed);
}

bool Logger::SetLogfilePath(const std::string& path) {
  // Taken so that a path change cannot tear a record another thread is
  // writing; the mutex is still taken alone.
  std::lock_guard<std::mutex> lock(mutex_);
  if (!impl_->SetLogfilePath(path)) return false;
  // A new file starts with a header line, whatever the previous file ended with.
  lastHeader_.clear();
  return true;
}

void Logger::AppendRecordText(const std::string& text, std::string& record) {
  static const char kIndent[] = "    ";
  static const char kHex[] = "0123456789ABCDEF";
  record.reserve(record.size() + text.size() + 8);
  if (LooksLikeHeader(text)) record += kIndent;
  for (size_t at = 0; at < text.size(); ++at) {
    auto c = static_cast<unsigned char>(text[at]);
    if (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n') continue;
    if (c == '\n') {
      record += '\n';
      record += kIndent;
    } else if ((c < 0x20 && c != '\t') || c == 0x7F) {
      record += "\\x";
      record += kHex[c >> 4];
      record += kHex[c & 0xF];
    } else {
      record += static_cast<char>(c);
    }
  }
}

void Logger::AppendToLog(LogLevel level, const std::string& text) {
  LogLevel current = GetLevel();
  if (current == kLogOff || static_cast<int>(level) > static_cast<int>(current)) return;
  try {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string header = HeaderText(impl_->GetThreadID(), level);
    std::string record;
    if (header != lastHeader_) {
      record.reserve(header.size() + text.size() + 2);
      record += header;
      record += '\n';
      lastHeader_ = header;
    }
    AppendRecordText(text, record);
    record += '\n';
    impl_->AppendToLog(record);
  } catch (...) {
    // Out of memory or a failing lock: the record is dropped, the caller goes on.
  }
}
