/*
 * Checks the publisher's answers about the machine: system details, volumes, paths, ports, running
 * processes and application bundles. Much of that is staged below the test's system root by
 * writing configuration files, property lists and bundles, while ports and processes are real ones
 * of the host. Values that differ between hosts, such as memory size or file system type, are read
 * through the platform classes and put into the expected text. Several tests change the root while
 * a publisher exists and expect its next answer to follow.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "bridge/DataAccessTestSupport.h"
#include "foundation/FileSystemPath.h"
#include "foundation/FileSystemVolume.h"
#include "platform/ApplicationRegistry.h"
#include "platform/Gestalt.h"
#include "platform/PhysicalMemory.h"
#include "platform/PropertyList.h"
#include "platform/SystemRoot.h"
#include "platform/UniqueFd.h"

// POSIX leaves it to the program to declare this; the spawned child gets the same environment.
extern char** environ;

namespace {

using datatest::Publisher;
using platform::PlistArray;
using platform::PlistDict;
using platform::PlistValue;

// Asked on each call and not stored, so it follows the root the process points at.
std::string Root() { return platform::SystemRoot::Path(); }

// Replaces the display the system reports. The file may be rewritten while a publisher exists; the
// next GetSystemInfo reads the new size.
void DeclareDisplay(std::string const& text) {
  testsupport::WriteFile(Root() + "/etc/simulated-display.conf", text);
}

// An application bundle at `path` with the Info.plist entries given.
void MakeBundle(std::string const& path, PlistDict info) {
  // The MacOS folder is made as well, because one test puts an executable there.
  std::filesystem::create_directories(path + "/Contents/MacOS");
  std::string error;
  ASSERT_TRUE(platform::PropertyList::WriteXmlFile(path + "/Contents/Info.plist",
                                                   PlistValue(std::move(info)), error))
      << error;
}

// Builds one document type that holds all the extensions: {"TXT", "md"} becomes an array with a
// single dictionary, whose list has two names.
PlistValue DocumentTypes(std::vector<std::string> const& extensions) {
  PlistArray names;
  for (auto const& e : extensions) names.emplace_back(e);
  return PlistValue(PlistArray{PlistValue(PlistDict{{"CFBundleTypeExtensions", names}})});
}

std::string ExpectedMemory() {
  uint64_t bytes = 0;
  EXPECT_TRUE(platform::InstalledMemoryBytes(bytes));
  // Shifting by 20 bits gives whole mebibytes and drops the rest: 8589934592 bytes become "8192".
  return std::to_string(bytes >> 20);
}

// The processor flags an Intel Mac reports; other processors report none and
// the query fails.
bool IsIntel() {
  int32_t family = 0;
  // The family is compared only when the query succeeded.
  return platform::Gestalt(platform::kGestaltSysArchitecture, &family) == platform::kNoErr &&
         family == platform::kGestaltIntel;
}

TEST(BrelinDataAccessSystemTest, SystemInfoOfTheTestRoot) {
  if (!IsIntel()) GTEST_SKIP() << "the processor query answers for Intel processors only";
  DeclareDisplay("width=1440 height=900\n");
  Publisher p(datatest::SampleMedium());
  // Ends just before the value of IsServer, so the two answers below may differ in that digit
  // only. The version 10.4.11 is expected both whole and split into 10, 4 and 11.
  const std::string expected =
      "{\"Display\":{\"width\":\"1440\",\"height\":\"900\"},\"Memory\":{\"system\":\"" +
      ExpectedMemory() +
      "\"},\"CPU\":{\"MMX\":\"1\",\"NX\":\"1\",\"PAE\":\"1\",\"SSE\":\"1\",\"SSE2\":\"1\","
      "\"3DNow\":\"0\",\"AltiVec\":\"0\",\"Architecture\":{\"Intel32\":\"0\",\"PPC\":\"0\","
      "\"AMD64\":\"0\",\"Itanium64\":\"0\"}},\"Macintosh\":{\"VersionMajor\":\"10\","
      "\"VersionMinor\":\"4\",\"VersionDot\":\"11\",\"Version\":\"10.4.11\",\"Is64Bit\":\"0\","
      "\"IsServer\":\"";
  EXPECT_EQ(p.Call("GetSystemInfo"), expected + "0\"}}");
  // An empty file is enough: its presence makes the system a server, and the existing publisher
  // notices it on its next call.
  testsupport::WriteFile(Root() + "/System/Library/CoreServices/ServerVersion.plist", "");
  EXPECT_EQ(p.Call("GetSystemInfo"), expected + "1\"}}");
}

// The first part that cannot be read names the error.
TEST(BrelinDataAccessSystemTest, SystemInfoFailures) {
  Publisher p(datatest::SampleMedium());
  // A width of 0 counts as a display that cannot be read. Error 5 is expected on every processor,
  // so the display is examined before the processor query can fail with 7.
  DeclareDisplay("width=0 height=900\n");
  EXPECT_EQ(p.Call("GetSystemInfo"), "{\"_error\":\"5\"}");
  if (!IsIntel()) {
    DeclareDisplay("width=800 height=600\n");
    EXPECT_EQ(p.Call("GetSystemInfo"), "{\"_error\":\"7\"}");
    return;
  }
  DeclareDisplay("width=800 height=600\n");
  // The display is valid again, so the missing version file is what fails now.
  std::filesystem::remove(Root() + "/System/Library/CoreServices/SystemVersion.plist");
  EXPECT_EQ(p.Call("GetSystemInfo"), "{\"_error\":\"8\"}");
}

// The icon files of one listing live until the next listing or the publisher's end.
TEST(BrelinDataAccessSystemTest, FixedDrivesWithTheirIcons) {
  // Declared as not local, so the listing must leave it out. The second volume's name has an
  // apostrophe, which the answer must escape.
  payloadtest::DeclareVolume("/Volumes/Network", "local=0 name=\"Network Share\"");
  payloadtest::DeclareVolume("/Volumes/Data", "local=1 removable=0 name=\"Data It's\"");
  // Held by pointer so that the test can end the publisher early and look at the icon files
  // afterwards.
  auto p = std::make_unique<Publisher>(datatest::SampleMedium());
  const std::string first = p->Call("GetFixedDriveInfo");
  // A listing is an array, whereas an error answer would start with a brace.
  ASSERT_EQ(first.front(), '[') << first;

  EXPECT_NE(first.find("{\"driveID\":\"" + Root() +
                       "\",\"friendlyName\":\"Macintosh HD\","
                       "\"imagePath\":\""),
            std::string::npos)
      << first;
  EXPECT_NE(first.find("{\"driveID\":\"" + Root() +
                       "/Volumes/Data\",\"friendlyName\":\"Data "
                       "It\\'s\",\"imagePath\":\""),
            std::string::npos)
      << first;
  EXPECT_EQ(first.find("Network Share"), std::string::npos) << first;
  // Only the system root is the system volume.
  std::regex system("\"isSystemVolume\":\"1\"");
  // The distance between the iterators is the number of matches, so a second system volume would
  // fail too.
  EXPECT_EQ(std::distance(std::sregex_iterator(first.begin(), first.end(), system),
                          std::sregex_iterator()),
            1);
  EXPECT_NE(first.find(Root() + "\",\"friendlyName\":\"Macintosh HD\",\"imagePath\":\"/tmp/"),
            std::string::npos);

  std::vector<std::string> icons;
  // The group captures the path up to the closing quote. The expression is a named object because
  // the iterators refer to it while they run.
  static const std::regex image("\"imagePath\":\"([^\"]+)\"");
  for (std::sregex_iterator it(first.begin(), first.end(), image), end; it != end; ++it) {
    icons.push_back((*it)[1]);
  }
  // Without an icon the loops below would pass without checking anything.
  ASSERT_FALSE(icons.empty());
  for (std::string const& icon : icons) {
    struct stat info {};
    // lstat does not follow links, so a symbolic link in place of the icon would fail the next
    // check.
    ASSERT_EQ(::lstat(icon.c_str(), &info), 0) << icon;
    EXPECT_TRUE(S_ISREG(info.st_mode)) << icon;
    // The mask covers the bits for group and others: mode 0600 leaves 0, while 0644 would leave
    // 044.
    EXPECT_EQ(info.st_mode & 0077, 0u) << icon;
    // These four bytes open a little-endian TIFF file. The length is given because the last one is
    // a NUL.
    EXPECT_EQ(testsupport::ReadFile(icon).substr(0, 4), std::string("II*\0", 4)) << icon;
  }

  // The second listing must remove the first one's files and write its own under other paths.
  const std::string second = p->Call("GetFixedDriveInfo");
  for (std::string const& icon : icons) EXPECT_FALSE(std::filesystem::exists(icon)) << icon;
  std::vector<std::string> secondIcons;
  for (std::sregex_iterator it(second.begin(), second.end(), image), end; it != end; ++it) {
    secondIcons.push_back((*it)[1]);
    EXPECT_TRUE(std::filesystem::exists(secondIcons.back()));
  }
  p.reset();
  for (std::string const& icon : secondIcons) EXPECT_FALSE(std::filesystem::exists(icon));
}

TEST(BrelinDataAccessSystemTest, VolumeStatistics) {
  Publisher p(datatest::SampleMedium());
  // Made from a folder inside the volume, like the query below, which must still report the
  // volume's own root path.
  FileSystemVolume volume{FileSystemPath(Root() + "/Library")};
  unsigned long long capacity = 0;
  ASSERT_TRUE(volume.CapacityInBytes(capacity));
  const std::string answer = p.Call("GetVolumeStatisticsFromPath", {Root() + "/Library"});
  // The capacity must match exactly, but the free space can change between two readings, so any
  // digits are accepted for it.
  EXPECT_TRUE(std::regex_match(answer, std::regex("\\{\"totalSize\":\"" + std::to_string(capacity) +
                                                  "\",\"freeSize\":\"[0-9]+\",\"friendlyName\":"
                                                  "\"Macintosh HD\",\"rootPath\":\"" +
                                                  Root() + "\"\\}")))
      << answer;
  // The error raised for a relative path is passed on, with its text under "what".
  EXPECT_EQ(
      p.Call("GetVolumeStatisticsFromPath", {"not/absolute"}),
      "{\"_error\":\"9999\",\"what\":\"Invalid path passed to FileSystemPath constructor.\"}");
}

TEST(BrelinDataAccessSystemTest, PathInformation) {
  Publisher p(datatest::SampleMedium());
  struct Case {
    std::string path;
    std::string answer;
  };
  // A single name of 300 bytes, longer than the 255 that common file systems allow.
  const std::string longName(300, 'n');
  // The three validity flags are judged separately: a relative path fails only the first, the long
  // name also the length. An invalid path gets no further members. A missing path is still valid
  // and gets its volume, with pathExists 0. isRootPartition is 1 for the root folder itself but 0
  // for a path below it.
  const Case cases[] = {
      {"not/absolute",
       "{\"isValidPath\":\"0\",\"isValidCharacters\":\"1\",\"isValidLength\":\"1\"}"},
      {"/" + longName,
       "{\"isValidPath\":\"0\",\"isValidCharacters\":\"1\",\"isValidLength\":\"0\"}"},
      {Root(),
       "{\"isValidPath\":\"1\",\"isValidCharacters\":\"1\",\"isValidLength\":\"1\","
       "\"volumeInfo\":{\"rootPath\":\"" +
           Root() +
           "\",\"isLocal\":\"1\",\"isWritable\":\"1\",\"isCaseSensitive\":\"0\","
           "\"fileSystemTypeName\":\"TYPE\"},\"isRootPartition\":\"1\",\"pathExists\":\"1\"}"},
      {Root() + "/Library/Missing",
       "{\"isValidPath\":\"1\",\"isValidCharacters\":\"1\",\"isValidLength\":\"1\","
       "\"volumeInfo\":{\"rootPath\":\"" +
           Root() +
           "\",\"isLocal\":\"1\",\"isWritable\":\"1\",\"isCaseSensitive\":\"0\","
           "\"fileSystemTypeName\":\"TYPE\"},\"isRootPartition\":\"0\",\"pathExists\":\"0\"}"},
  };
  FileSystemVolume volume{FileSystemPath(Root())};
  std::string type;
  ASSERT_TRUE(volume.FileSystemTypeName(type));
  for (Case const& c : cases) {
    std::string expected = c.answer;
    // Puts the host's file system type in place of the four letters TYPE; answers without them
    // stay as they are.
    if (size_t at = expected.find("TYPE"); at != std::string::npos) expected.replace(at, 4, type);
    EXPECT_EQ(p.Call("GetPathInformation", {c.path}), expected) << c.path;
  }
  // The real root is compared in parts, since its other volume details depend on the host.
  const std::string slash = p.Call("GetPathInformation", {"/"});
  EXPECT_NE(slash.find("\"volumeInfo\":{\"rootPath\":\"/\""), std::string::npos) << slash;
  EXPECT_NE(slash.find("},\"isRootPartition\":\"1\",\"pathExists\":\"1\"}"), std::string::npos)
      << slash;
}

TEST(BrelinDataAccessSystemTest, FolderTokensAndFixedAnswers) {
  Publisher p(datatest::SampleMedium());
  const std::string tokens = p.Call("GetDirectoryTokenMap");
  EXPECT_NE(tokens.find("\"[VeltoProgramFiles]\":\"" + Root() + "/Applications\""),
            std::string::npos)
      << tokens;
  EXPECT_NE(tokens.find("\"[VeltoCommon]\":\"" + Root() + "/Library/Application Support/Velto\""),
            std::string::npos)
      << tokens;
  // Every member is a bracketed token with a folder inside the root.
  EXPECT_TRUE(std::regex_match(
      tokens, std::regex("\\{(\"\\[[A-Za-z]+\\]\":\"" + Root() + "/[^\"]*\",?)+\\}")))
      << tokens;

  EXPECT_EQ(p.Call("GetUserInfo"), "{\"hasCredentials\":\"1\"}");
  EXPECT_EQ(p.Call("IsRestartNeeded"), "{\"restartNeeded\":\"0\"}");
  // No bundle with this identifier was made here; the answer is an empty object and not an error.
  EXPECT_EQ(p.Call("GetApplicationInfoFromIdentifier", {"com.example.anything"}), "{}");
}

TEST(BrelinDataAccessSystemTest, TcpPortTest) {
  platform::UniqueFd listener(::socket(AF_INET, SOCK_STREAM, 0));
  ASSERT_TRUE(listener);
  // The port stays 0, so the system picks a free one on bind. getsockname then reads it back in
  // network byte order, hence the ntohs.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(::bind(listener.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener.Get(), 1), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
  const unsigned int port = ntohs(address.sin_port);

  Publisher p(datatest::SampleMedium());
  const std::string success = "{ \"success\": 1 }";
  // Taken: the empty text, not an error; the port is read modulo 65536.
  EXPECT_EQ(p.Call("IsPortForProtocolAvailable", {std::to_string(port), "tcp"}), "");
  // For example, 8080 + 65536 = 73616 must be read as port 8080 again and found taken.
  EXPECT_EQ(p.Call("IsPortForProtocolAvailable", {std::to_string(port + 65536), "tcp"}), "");
  // The protocol name must be "tcp" in lower case. Other names, and ports that are not numbers,
  // are error 2, unlike the empty text for a taken port.
  EXPECT_EQ(p.Call("IsPortForProtocolAvailable", {std::to_string(port), "TCP"}),
            "{\"_error\":\"2\"}");
  EXPECT_EQ(p.Call("IsPortForProtocolAvailable", {std::to_string(port), "udp"}),
            "{\"_error\":\"2\"}");
  EXPECT_EQ(p.Call("IsPortForProtocolAvailable", {"eighty", "tcp"}), "{\"_error\":\"2\"}");
  EXPECT_EQ(p.Call("IsPortForProtocolAvailable", {"", "tcp"}), "{\"_error\":\"2\"}");
  // From here on nothing listens, so the same port must be reported as available.
  listener.Close();
  EXPECT_EQ(p.Call("IsPortForProtocolAvailable", {std::to_string(port), "tcp"}), success);
  // The test holds nothing afterwards.
  EXPECT_EQ(p.Call("IsPortForProtocolAvailable", {std::to_string(port), "tcp"}), success);
}

// A child started from an application bundle shows its bundle name; other
// processes show their executable's name.
TEST(BrelinDataAccessSystemTest, RunningApplications) {
  const std::string bundle = Root() + "/Applications/Sample Tool.app";
  MakeBundle(bundle, {{"CFBundleName", "Sample Tool"}, {"CFBundleExecutable", "sampletool"}});
  const std::string tool = bundle + "/Contents/MacOS/sampletool";
  // A copy of sleep gives a process whose executable lies inside the bundle under the name that
  // Info.plist declares.
  std::filesystem::copy_file("/bin/sleep", tool);
  std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  char const* argv[] = {tool.c_str(), "30", nullptr};
  pid_t child = 0;
  ASSERT_EQ(
      ::posix_spawn(&child, tool.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  // Kills and reaps the child on every way out of the test, including an assertion that returns
  // early.
  struct Reap {
    pid_t pid;
    ~Reap() {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } reap{child};
  // Until the child has executed, /proc shows it as a copy of this program.
  for (int i = 0; i < 200; ++i) {
    // The error code overload keeps a failed read of the link from throwing. The loop waits at
    // most about two seconds, 200 times 10 ms, and then goes on regardless.
    std::error_code ignored;
    if (std::filesystem::read_symlink("/proc/" + std::to_string(child) + "/exe", ignored) == tool)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  Publisher p(datatest::SampleMedium());
  const std::string answer = p.Call("GetRunningApplications");
  EXPECT_EQ(answer.rfind("{\"Applications\":[", 0), 0u) << answer;
  // osName is the executable's file name, friendlyName the CFBundleName.
  EXPECT_NE(answer.find("{\"osName\":\"sampletool\",\"friendlyName\":\"Sample Tool\"}"),
            std::string::npos)
      << answer;
  // The test program itself runs outside any bundle, so both names must be its file name.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").filename().string();
  EXPECT_NE(answer.find("{\"osName\":\"" + self + "\",\"friendlyName\":\"" + self + "\"}"),
            std::string::npos)
      << answer;
}

TEST(BrelinDataAccessSystemTest, ApplicationsForFileExtension) {
  const std::string apps = Root() + "/Applications";
  // Declared in upper case but asked for as "txt", while "Pdf" below meets a lower-case "pdf":
  // case must not matter on either side.
  MakeBundle(apps + "/Text Editor.app", {{"CFBundleDocumentTypes", DocumentTypes({"TXT", "md"})}});
  MakeBundle(apps + "/Viewer.app", {{"CFBundleDocumentTypes", DocumentTypes({"pdf"})}});
  MakeBundle(apps + "/Plain.app", {{"CFBundleName", "Plain"}});
  const std::string elsewhere = Root() + "/Users/Shared/Opens Anything.app";
  MakeBundle(elsewhere, {{"CFBundleDocumentTypes", DocumentTypes({"*"})}});
  // This bundle lies outside the Applications folder and is registered explicitly; the ones inside
  // it are expected without that.
  ASSERT_EQ(platform::ApplicationRegistry::Register(elsewhere), platform::kNoErr);

  Publisher p(datatest::SampleMedium());
  struct Case {
    std::string extension;
    std::string answer;
  };
  // The bundle that declares "*" appears for any real extension, even "zip", which no bundle
  // names, but not for the empty one. A text with path separators is refused with an error.
  const Case cases[] = {
      {"txt", "{\"applications\":[\"" + elsewhere + "\",\"" + apps + "/Text Editor.app\"]}"},
      {"Pdf", "{\"applications\":[\"" + elsewhere + "\",\"" + apps + "/Viewer.app\"]}"},
      {"zip", "{\"applications\":[\"" + elsewhere + "\"]}"},
      {"", "{\"applications\":[]}"},
      {"../../x", "{\"_error\":\"9999\"}"},
  };
  for (Case const& c : cases) {
    EXPECT_EQ(p.Call("GetApplicationsForFileExtension", {c.extension}), c.answer) << c.extension;
  }
}

TEST(BrelinDataAccessSystemTest, ApplicationInfo) {
  const std::string app = Root() + "/Applications/Info.app";
  // Only the identifier and the name are expected back; the flag and the document types are left
  // out.
  MakeBundle(app, {{"CFBundleName", "Info's App"},
                   {"CFBundleIdentifier", "com.example.info"},
                   {"LSRequiresNativeExecution", true},
                   {"CFBundleDocumentTypes", DocumentTypes({"txt"})}});
  // A bundle folder without Info.plist answers with an empty object, while a folder that does not
  // exist is an error.
  std::filesystem::create_directories(Root() + "/Applications/Bare.app");
  Publisher p(datatest::SampleMedium());
  EXPECT_EQ(p.Call("GetApplicationInfo", {app}),
            "{\"CFBundleIdentifier\":\"com.example.info\",\"CFBundleName\":\"Info\\'s App\"}");
  EXPECT_EQ(p.Call("GetApplicationInfo", {Root() + "/Applications/Bare.app"}), "{}");
  EXPECT_EQ(p.Call("GetApplicationInfo", {Root() + "/Applications/Missing.app"}),
            "{\"_error\":\"9999\"}");
  // A relative path gets no answer at all, unlike the missing absolute path above.
  EXPECT_FALSE(p.Answers("GetApplicationInfo", {"Applications/Info.app"}));
}

}  // namespace
