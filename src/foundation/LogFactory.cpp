/*
 * Finds or creates loggers by name in one list, and releases them front to back at exit.
 */
#include "foundation/LogFactory.h"

LogFactory* LogFactory::Instance() {
  static LogFactory factory;
  return &factory;
}

LogFactory::~LogFactory() {
  // Release in creation order so the files are compressed in that order.
  while (!loggers_.empty()) loggers_.pop_front();
}

Logger* LogFactory::GetLogger(const std::string& name) {
  if (name.empty()) return nullptr;
  try {
    // Held across both search and insertion, so two threads asking for the same new name get one
    // logger.
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& entry : loggers_) {
      if (entry->name == name) return entry->logger.get();
    }
    auto entry = std::make_shared<LoggerInstance>(name);
    entry->logger = std::make_shared<Logger>(entry->mutex, name);
    Logger* logger = entry->logger.get();
    loggers_.push_back(entry);
    return logger;
  } catch (...) {
    return nullptr;
  }
}
