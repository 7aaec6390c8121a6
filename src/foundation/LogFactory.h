#pragma once
// The process-wide registry that hands out one Logger per name, so every part
// of the installer that asks for the session log's name writes to one file.

#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/Logger.h"

class LogFactory {
 public:
  // The application's logger (the session log), also for layers below the
  // one that names it.
  static constexpr char kApplicationLogName[] = "Brelin";

  struct LoggerInstance {
    explicit LoggerInstance(const std::string& loggerName) : name(loggerName) {}
    std::string name;
    std::mutex mutex;  // declared before `logger`, which refers to it, so it outlives it
    std::shared_ptr<Logger> logger;
  };

  // The factory, built on first use and destroyed at process exit; destroying it
  // finishes (and compresses) the loggers in creation order. Any thread may call.
  static LogFactory* Instance();

  // The logger registered under `name` (exact, case-sensitive), made on first
  // request with `name` as its path until the caller sets the real one. Owned by
  // the factory and valid until exit. Null for an empty name or when making it
  // fails. Any thread may call.
  Logger* GetLogger(const std::string& name);

  LogFactory() = default;
  ~LogFactory();
  LogFactory(const LogFactory&) = delete;
  LogFactory& operator=(const LogFactory&) = delete;

 private:
  std::list<std::shared_ptr<LoggerInstance>> loggers_;
  std::mutex mutex_;
};
