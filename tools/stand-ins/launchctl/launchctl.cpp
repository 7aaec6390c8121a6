// Stand-in for the Mac's launchd control tool inside a system root:
//
//   launchctl load JOBFILE     keeps the job (by its Label) among the loaded
//                              jobs, in <root>/var/db/launchd/LABEL.plist, and
//                              starts it when RunAtLoad is true
//   launchctl unload JOBFILE   stops the job of that file's Label, if it runs,
//                              and forgets it
//   launchctl start LABEL      runs the loaded job's ProgramArguments in the
//                              background, in a session of its own with its
//                              standard descriptors on /dev/null, and writes
//                              its process id to <root>/var/run/LABEL.pid
//   launchctl stop LABEL       sends SIGTERM to the process of that pid file
//
// The pid file is the daemon's business once it runs: a stop leaves it, as a
// daemon that ends may. Every call appends one line to
// <root>/var/log/launchctl.log: the ids it runs with, the verb and the
// argument, separated by tabs, and the outcome. The root is one level above
// this program (<root>/bin), since child environments are stripped. Status 0
// on success, 1 for a job that cannot be read or is not loaded, 2 for a wrong
// command line.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/PropertyList.h"

namespace fs = std::filesystem;
using platform::PlistArray;
using platform::PlistValue;

namespace {

std::string Root() {
  std::error_code error;
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  return self.parent_path().parent_path().string();
}

void AppendLog(std::string const& line) {
  std::string folder = Root() + "/var/log";
  std::error_code error;
  fs::create_directories(folder, error);
  int fd =
      ::open((folder + "/launchctl.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  std::string text = line + "\n";
  ssize_t ignored = ::write(fd, text.data(), text.size());
  (void)ignored;
  ::close(fd);
}

std::string LoadedPath(std::string const& label) {
  return Root() + "/var/db/launchd/" + label + ".plist";
}
std::string PidPath(std::string const& label) { return Root() + "/var/run/" + label + ".pid"; }

bool ReadLabel(std::string const& jobFile, PlistValue& job, std::string& label) {
  std::string error;
  if (!platform::PropertyList::ReadFile(jobFile, job, error)) return false;
  PlistValue const* value = job.Find("Label");
  if (!value || !value->Is<std::string>() || value->Get<std::string>()->empty()) return false;
  label = *value->Get<std::string>();
  return label.find('/') == std::string::npos;
}

long RunningPid(std::string const& label) {
  std::ifstream in(PidPath(label));
  long pid = 0;
  if (!(in >> pid) || pid <= 0) return 0;
  return pid;
}

int Start(std::string const& label) {
  PlistValue job;
  std::string error;
  if (!platform::PropertyList::ReadFile(LoadedPath(label), job, error)) return 1;
  PlistValue const* value = job.Find("ProgramArguments");
  PlistArray const* list = value ? value->Get<PlistArray>() : nullptr;
  if (!list || list->empty()) return 1;
  std::vector<std::string> arguments;
  for (auto const& item : *list) {
    if (!item.Is<std::string>()) return 1;
    arguments.push_back(*item.Get<std::string>());
  }
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    ::setsid();
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      if (null > 2) ::close(null);
    }
    ::execv(argv[0], argv.data());
    ::_exit(71);
  }
  std::error_code ignored;
  fs::create_directories(Root() + "/var/run", ignored);
  std::ofstream(PidPath(label), std::ios::trunc) << pid << "\n";
  return 0;
}

int Stop(std::string const& label) {
  long pid = RunningPid(label);
  if (pid > 0) ::kill(pid_t(pid), SIGTERM);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: launchctl load|unload JOBFILE | start|stop LABEL\n");
    return 2;
  }
  std::string verb = argv[1], argument = argv[2];
  int status = 2;
  if (verb == "load" || verb == "unload") {
    PlistValue job;
    std::string label;
    status = 1;
    if (ReadLabel(argument, job, label)) {
      std::error_code ignored;
      if (verb == "load") {
        fs::create_directories(Root() + "/var/db/launchd", ignored);
        std::string error;
        if (platform::PropertyList::WriteXmlFile(LoadedPath(label), job, error)) {
          status = 0;
          PlistValue const* atLoad = job.Find("RunAtLoad");
          if (atLoad && atLoad->Is<bool>() && *atLoad->Get<bool>()) status = Start(label);
        }
      } else if (fs::exists(LoadedPath(label))) {
        status = Stop(label);
        fs::remove(LoadedPath(label), ignored);
      }
    }
  } else if (verb == "start" || verb == "stop") {
    status = 1;
    if (argument.find('/') == std::string::npos && fs::exists(LoadedPath(argument)))
      status = verb == "start" ? Start(argument) : Stop(argument);
  }
  std::ostringstream line;
  line << "uid=" << ::getuid() << " gid=" << ::getgid() << "\t" << verb << "\t" << argument
       << "\tstatus=" << status;
  AppendLog(line.str());
  return status;
}
