/*
 * Plans a browser launch first and carries it out second. The planning functions take the user id,
 * environment and user lookup as parameters, so they can be tried without being root or starting
 * anything. Open plans through the web-address check, OpenLocalFile goes straight to PlanOpener,
 * and both pass the plan to Spawn, which logs a refusal or starts the opener with TakeUser
 * changing the user in the child. A test opener, when set, replaces planning and launch alike.
 */
#include "frontends/WizardBrowserLauncher.h"

#include <glib.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "foundation/Logger.h"
#include "frontends/WizardPageBridge.h"

extern char** environ;

namespace WizardBrowserLauncher {
namespace {

std::function<bool(std::string const&)>& TestOpener() {
  static std::function<bool(std::string const&)> opener;
  return opener;
}

bool IsWebAddress(std::string const& uri) {
  if (WizardPageBridge::Route(uri, "") != WizardPageBridge::Destination::kBrowser) return false;
  std::string::size_type colon = uri.find(':');
  if (uri.compare(colon, 3, "://") != 0 || uri.size() == colon + 3) return false;
  // The unsigned type matters: as signed values, bytes from 0x80 up would be negative and fail the
  // test below like control characters.
  for (unsigned char c : uri)
    if (c <= 0x20 || c == 0x7F) return false;
  return true;
}

// A user id from a privilege helper's variable: digits only, and not root.
bool ParseUid(char const* text, uid_t& uid) {
  if (!text || !*text) return false;
  unsigned long value = 0;
  for (char const* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + static_cast<unsigned long>(*p - '0');
    // Checked after each digit, so the value stays far from overflow however long the text is.
    if (value > 0x7FFFFFFFul) return false;
  }
  // Also catches "000", which passes the digit test.
  if (value == 0) return false;
  uid = static_cast<uid_t>(value);
  return true;
}

// getpwuid returns storage that a later lookup may overwrite, so the fields are copied out at
// once.
bool SystemUser(uid_t uid, std::string& name, gid_t& gid, std::string& home) {
  passwd* entry = ::getpwuid(uid);
  if (!entry) return false;
  name = entry->pw_name ? entry->pw_name : "";
  gid = entry->pw_gid;
  home = entry->pw_dir ? entry->pw_dir : "/";
  return true;
}

// Runs in the child between fork and exec: system calls only.
void TakeUser(gpointer data) {
  auto const* plan = static_cast<Plan const*>(data);
  if (!plan->switchUser) return;
  // Groups and group id go first, because changing them needs the root rights that setuid gives
  // up. The last test tries to become root again; if that works, the drop was not permanent and
  // the child ends before the opener runs.
  if (::setgroups(plan->groups.size(), plan->groups.data()) != 0 || ::setgid(plan->gid) != 0 ||
      ::setuid(plan->uid) != 0 || ::setuid(0) == 0)
    ::_exit(71);
}

void Warn(Logger* logger, std::string const& text) {
  if (logger) logger->AppendToLog(LogAppender::kLogWarning, text);
}

}  // namespace

Plan PlanLaunch(std::string const& uri, uid_t euid, EnvironmentLookup const& environment,
                UserLookup const& users) {
  if (!IsWebAddress(uri)) {
    Plan plan;
    plan.refusal = "only web addresses are opened in the browser";
    return plan;
  }
  return PlanOpener(uri, euid, environment, users);
}

Plan PlanOpener(std::string const& uri, uid_t euid, EnvironmentLookup const& environment,
                UserLookup const& users) {
  Plan plan;
  plan.argv = {"xdg-open", uri};
  // A process that is not root already runs as the user, so no switch and no changed environment
  // are needed.
  if (euid != 0) {
    plan.launch = true;
    return plan;
  }
  uid_t uid = 0;
  // SUDO_UID is tried first; PKEXEC_UID counts when the former is missing or not a usable id.
  if (!ParseUid(environment("SUDO_UID"), uid) && !ParseUid(environment("PKEXEC_UID"), uid)) {
    plan.refusal = "no user to open it for (the installer runs as root)";
    return plan;
  }
  std::string name, home;
  gid_t gid = 0;
  if (!users(uid, name, gid, home)) {
    plan.refusal = "the user who started the installer is unknown";
    return plan;
  }
  plan.switchUser = true;
  plan.uid = uid;
  plan.gid = gid;
  int count = 64;
  plan.groups.resize(count);
  // The count goes in as the capacity and comes back as the number found. A user with 70 groups
  // overflows the 64 slots, the count becomes 70, and the second call has room.
  if (!name.empty() && ::getgrouplist(name.c_str(), gid, plan.groups.data(), &count) < 0) {
    plan.groups.resize(count);
    if (::getgrouplist(name.c_str(), gid, plan.groups.data(), &count) < 0) count = 0;
  }
  plan.groups.resize(name.empty() ? 0 : count);
  // Keeps the list from being empty when the lookup failed or the user has no name.
  if (plan.groups.empty()) plan.groups.push_back(gid);
  plan.environment = {"HOME=" + home, "USER=" + name, "LOGNAME=" + name};
  plan.launch = true;
  return plan;
}

namespace {

bool Spawn(Plan const& plan, std::string const& uri, Logger* logger) {
  if (!plan.launch) {
    Warn(logger, "Not opening \"" + uri + "\" in the browser: " + plan.refusal + ".");
    return false;
  }
  gchar* opener = g_find_program_in_path(plan.argv[0].c_str());
  if (!opener) {
    Warn(logger, "Not opening \"" + uri + "\" in the browser: there is no " + plan.argv[0] + ".");
    return false;
  }
  std::vector<std::string> environment;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string text = *entry;
    std::string name = text.substr(0, text.find('='));
    bool replaced = false;
    // The "=" is part of the comparison, so a variable "HOM" is not taken for "HOME". Entries that
    // the plan sets are left out here and appended once below.
    for (auto const& own : plan.environment)
      replaced = replaced || own.compare(0, name.size() + 1, name + "=") == 0;
    if (!replaced) environment.push_back(text);
  }
  environment.insert(environment.end(), plan.environment.begin(), plan.environment.end());
  std::vector<char*> envp, argv{opener, const_cast<char*>(plan.argv[1].c_str()), nullptr};
  // Pointers are taken only once the list is complete, since growing it could move the strings
  // they point into.
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  GError* error = nullptr;
  // The opener was resolved to a path above, so no search is requested here. The child gets its
  // own copy of the plan's memory at the fork, which TakeUser reads.
  bool started = g_spawn_async("/", argv.data(), envp.data(),
                               GSpawnFlags(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL |
                                           G_SPAWN_STDIN_FROM_DEV_NULL),
                               TakeUser, const_cast<Plan*>(&plan), nullptr, &error);
  g_free(opener);
  if (!started) {
    Warn(logger, "Not opening \"" + uri + "\" in the browser: " +
                     (error && error->message ? error->message : "the opener did not start") + ".");
    if (error) g_error_free(error);
  }
  return started;
}

char const* Variable(char const* name) { return std::getenv(name); }

}  // namespace

bool Open(std::string const& uri, Logger* logger) {
  if (TestOpener()) return TestOpener()(uri);
  return Spawn(PlanLaunch(uri, ::geteuid(), Variable, SystemUser), uri, logger);
}

bool OpenLocalFile(std::string const& path, Logger* logger) {
  if (path.empty() || path[0] != '/' || !g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR)) {
    Warn(logger, "Not opening \"" + path + "\" in the browser: it is not a file.");
    return false;
  }
  gchar* address = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (!address) return false;
  std::string uri = address;
  g_free(address);
  if (TestOpener()) return TestOpener()(uri);
  // PlanLaunch would refuse the "file" scheme, so the plan is made directly; the switch away from
  // root still applies.
  return Spawn(PlanOpener(uri, ::geteuid(), Variable, SystemUser), uri, logger);
}

void SetOpenerForTesting(std::function<bool(std::string const&)> opener) {
  TestOpener() = std::move(opener);
}

}  // namespace WizardBrowserLauncher
