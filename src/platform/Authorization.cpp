/*
 * Decides whether a tool can run with administrator rights and starts it, directly or through an
 * elevating helper. CopyAdminRight has to succeed first: it records in the object that the right
 * is held and which way applies. ExecuteWithPrivileges starts nothing before that and builds its
 * command line from the recorded choice. Both take their settings from CurrentSettings, where a
 * test's override replaces the defaults.
 */
#include "platform/Authorization.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>

namespace platform {
namespace {

std::mutex gSettingsMutex;
std::optional<Authorization::Settings> gTestSettings;

Authorization::Settings DefaultSettings() {
  Authorization::Settings settings;
  const char* helper = std::getenv("VELTO_PRIVILEGE_HELPER");
  // A variable that is set but empty counts as unset.
  settings.helper = helper && *helper ? helper : "/usr/bin/pkexec";
  // What a relaunched installer needs to reach the display, speak the user's
  // language and find its system root.
  settings.allowedEnvironment = {"DISPLAY", "XAUTHORITY",  "WAYLAND_DISPLAY",  "LANG",
                                 "LC_ALL",  "LC_MESSAGES", "VELTO_SYSTEM_ROOT"};
  return settings;
}

}  // namespace

Authorization::Settings Authorization::CurrentSettings() {
  std::lock_guard<std::mutex> lock(gSettingsMutex);
  // The caller gets a copy, so it can go on using it after the lock is released.
  return gTestSettings ? *gTestSettings : DefaultSettings();
}

void Authorization::SetSettingsForTesting(std::optional<Settings> settings) {
  std::lock_guard<std::mutex> lock(gSettingsMutex);
  gTestSettings = std::move(settings);
}

int Authorization::Create(std::optional<Authorization>& out) {
  // The default constructor is private, so std::optional cannot call it; a temporary is made here
  // and moved in.
  out.emplace(Authorization());
  return kSuccess;
}

int Authorization::CopyAdminRight() {
  Settings settings = CurrentSettings();
  if (::geteuid() == 0 && !settings.useHelperWhenRoot) {
    authorized_ = true;
    throughHelper_ = false;
    return kSuccess;
  }
  // On failure both flags keep their earlier values.
  if (settings.helper.empty() || settings.helper[0] != '/' ||
      ::access(settings.helper.c_str(), X_OK) != 0)
    return kInternal;
  authorized_ = true;
  throughHelper_ = true;
  return kSuccess;
}

int Authorization::ExecuteWithPrivileges(const std::string& tool,
                                         const std::vector<std::string>& arguments,
                                         UniqueFd& output, pid_t& pid) {
  // env(1) would take a tool path holding "=" for one more variable.
  if (!authorized_ || tool.empty() || tool[0] != '/' ||
      (throughHelper_ && tool.find('=') != std::string::npos))
    return kToolExecuteFailure;

  std::vector<std::string> line;
  if (throughHelper_) {
    Settings settings = CurrentSettings();
    line = {settings.helper, "/usr/bin/env"};
    for (const auto& name : settings.allowedEnvironment) {
      // An unset variable is left out, not passed on as an empty one.
      if (const char* value = std::getenv(name.c_str())) line.push_back(name + "=" + value);
    }
  }
  line.push_back(tool);
  line.insert(line.end(), arguments.begin(), arguments.end());
  // These pointers lead into the strings of `line`, which must not change from here until Spawn
  // returns.
  std::vector<char*> argv;
  for (auto& word : line) argv.push_back(word.data());
  argv.push_back(nullptr);

  UniqueFd readEnd, writeEnd;
  if (!MakePipe(readEnd, writeEnd)) return kToolExecuteFailure;
  SpawnPlan plan;
  plan.path = argv[0];
  plan.argv = argv.data();
  plan.stdoutFd = writeEnd.Get();
  pid_t child = Spawn(plan);
  if (child < 0) return kToolExecuteFailure;
  // The outputs are set only once the fork has succeeded. A failed exec still returns kSuccess and
  // shows up as exit code kChildSetupFailed when the child is reaped.
  output = std::move(readEnd);
  pid = child;
  return kSuccess;
}

}  // namespace platform
