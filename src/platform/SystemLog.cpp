/*
 * Sends each message either to the installed capture hook or to syslog, with one mutex guarding
 * the hook both while it is swapped and while it runs.
 */
#include "platform/SystemLog.h"

#include <syslog.h>

#include <mutex>

namespace platform {
namespace {

std::mutex gHookMutex;
SystemLog::Hook gHook;

int ToSyslog(SystemLog::Priority priority) {
  switch (priority) {
    case SystemLog::Priority::kError:
      return LOG_ERR;
    case SystemLog::Priority::kWarning:
      return LOG_WARNING;
    case SystemLog::Priority::kNotice:
      return LOG_NOTICE;
    case SystemLog::Priority::kInfo:
      return LOG_INFO;
    case SystemLog::Priority::kDebug:
      return LOG_DEBUG;
  }
  return LOG_NOTICE;
}

}  // namespace

void SystemLog::Write(Priority priority, const std::string& message) {
  {
    std::lock_guard<std::mutex> lock(gHookMutex);
    // The hook is called with the lock held, so replacing it waits for a running call to return;
    // syslog runs after the lock is released.
    if (gHook) {
      gHook(priority, message);
      return;
    }
  }
  ::syslog(LOG_USER | ToSyslog(priority), "%s", message.c_str());
}

void SystemLog::SetCaptureForTesting(Hook hook) {
  std::lock_guard<std::mutex> lock(gHookMutex);
  gHook = std::move(hook);
}

}  // namespace platform
