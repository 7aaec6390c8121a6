/*
 * Drives a payload session from a folder of proxy files to its end: Initialize reads the proxies
 * below a medium, Instance hands out the current session, and Release drops it and writes the
 * closing line of its log. The tests build small media in the test's system root or copy the
 * sample medium there, then judge the result by the session's accessors and the text of the log
 * files. The session is state of the whole process, so the fixture releases it after each test,
 * and loops that load repeatedly release it between rounds. The last test adds a second process
 * that rewrites the installed-products database while sessions load.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "PayloadTestMedium.h"
#include "database/VUSKSessionPtr.h"
#include "database/VuskFiles.h"
#include "database/VuskInterface.h"
#include "foundation/Logger.h"
#include "payload/NOLTConstants.h"
#include "payload/PayloadSessionManager.h"
#include "support/TestSystemRoot.h"

namespace {

using payloadtest::Medium;
using payloadtest::Proxy;
using testsupport::CurrentRoot;
using testsupport::ReadFile;

// These texts are searched for in the logs, in some tests as lines that must be present and in
// others as lines that must not be. A change of wording in the log therefore has to be made here
// too, or the checks for absence would pass without testing anything.
const std::string kDuplicateLine = "Duplicate VeltoCodes exist in session.  See below";
const std::string kFatalLine = "Fatal error initializing from proxy files.";
const std::string kMalformedLine = "Possibly malformed proxy file";
const std::string kNotLoadedLine = "The following proxy files could not be loaded";

// "<Library>/Logs/Velto/Installers": the local domain's Library as root, the
// user's own otherwise, both inside the system root.
std::string LogFolder() {
  std::string library = CurrentRoot().Resolve("/Library");
  if (::geteuid() != 0) {
    // The home folder comes from the account database and not from the HOME variable, so a changed
    // environment does not move the expected folder. A user without an entry yields null, and
    // "/var/root" stands in.
    struct passwd* entry = ::getpwuid(::geteuid());
    library = CurrentRoot().Resolve(std::string(entry ? entry->pw_dir : "/var/root") + "/Library");
  }
  return library + "/Logs/Velto/Installers";
}

// Lists the file names in the log folder, sorted because a directory iterator promises no order.
// With the error code overload a missing folder gives an empty list instead of an exception, so a
// test can ask for "no logs" whether or not the folder was made. Tests that compare the whole list
// need a folder without logs of an earlier test.
std::vector<std::string> LogFiles() {
  std::vector<std::string> names;
  std::error_code error;
  for (auto const& entry : std::filesystem::directory_iterator(LogFolder(), error)) {
    names.push_back(entry.path().filename());
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool Has(std::string const& text, std::string const& part) {
  return text.find(part) != std::string::npos;
}

class PayloadSession : public testing::Test {
 protected:
  // Runs also after a test that stopped at a failed ASSERT, so a session left open cannot make the
  // next Initialize fail. Tests that released their session already, or never got one, are fine
  // too, since Release without a session does nothing.
  void TearDown() override { PayloadSessionManager::Release(); }

  // A medium inside the system root.
  Medium NewMedium(std::string const& name = "Installer") {
    return Medium(CurrentRoot().Resolve("/Applications/" + name));
  }

  // Without a type, full and mini proxies are both taken; media that mix ".proxy.xml" and
  // ".boot.xml" depend on this default.
  bool Initialize(Medium const& medium, PayloadProxyFileConstants::ProxyFileType type =
                                            PayloadProxyFileConstants::kEitherProxyFile) {
    FileSystemPath parent(medium.Root());
    return PayloadSessionManager::Initialize(parent, type);
  }
};

TEST_F(PayloadSession, LoadsTheMediumWithDriverKeyAndLog) {
  Medium medium = NewMedium();
  // The driver gets a mini proxy and the other payload a full one, so a single load covers both
  // kinds.
  const std::string mainProxy =
      medium.Add("Main", {"CODE-MAIN", "Velto Suite", "3.0"}, true, ".boot.xml");
  const std::string extraProxy = medium.Add("Extra", {"CODE-EXTRA", "Velto Extra", "1.2"});
  medium.Setup("<Setup><Driver folder=\"Main\"/></Setup>");

  ASSERT_TRUE(Initialize(medium));
  auto session = PayloadSessionManager::Instance();
  ASSERT_TRUE(session);
  // Codes come back sorted and not in the order they were added: "CODE-EXTRA" stands before
  // "CODE-MAIN". The key is the hash of the codes joined in this order, so its expected value
  // depends on it.
  EXPECT_EQ((std::vector<std::string>{"CODE-EXTRA", "CODE-MAIN"}), session->GetSessionVeltoCodes());
  EXPECT_EQ("CODE-MAIN", session->GetDriverPayloadVeltoCode());
  // MD5 of "CODE-EXTRACODE-MAIN" without its last digit.
  EXPECT_EQ("3b0e64b4a9511c1bbb1aa8e3049b0a6", session->GetSessionKey());

  auto main = session->GetPayloadAccessorForVeltoCode("CODE-MAIN");
  ASSERT_TRUE(main);
  EXPECT_EQ(mainProxy, main->proxyPath.AsUTF8String());
  EXPECT_TRUE(main->isDriver);
  // Codes are looked up with their case, and an unknown one yields an empty accessor.
  EXPECT_FALSE(session->GetPayloadAccessorForVeltoCode("code-main"));
  std::vector<std::string> walked;
  for (auto it = session->PayloadsBegin(); it != session->PayloadsEnd(); ++it) {
    walked.push_back(it->first);
  }
  EXPECT_EQ(session->GetSessionVeltoCodes(), walked);

  std::string name;
  ASSERT_TRUE(session->GetLogfileName(name));
  EXPECT_EQ("Velto Suite 3.0.log", name);
  const std::string logPath = LogFolder() + "/Velto Suite 3.0.log";
  struct stat info {};
  ASSERT_EQ(0, ::stat(LogFolder().c_str(), &info));
  // The mask drops the file type bits and keeps the permission, set-id and sticky bits, so an
  // extra bit of these fails as well.
  EXPECT_EQ(0755u, info.st_mode & 07777);

  // The offsets below prove the order of the lines. A line that is missing gives npos, the largest
  // value: it passes on the right of a less-than but fails on the left of the next one. Only the
  // last offset has no next comparison, so it needs its own check against npos.
  const std::string log = ReadFile(logPath);
  const auto start = log.find("START - Installer Session");
  const auto version = log.find("NOLT version: 1.1.4.0");
  const auto summary = log.find("BEGIN - Proxy File Summary");
  const auto extra = log.find("VeltoCode: CODE-EXTRA\n");
  const auto extraPath = log.find("\tPath: " + extraProxy + "\n");
  const auto mainEntry = log.find("VeltoCode: CODE-MAIN\n");
  const auto mainPath = log.find("\tPath: " + mainProxy + "\n");
  ASSERT_NE(std::string::npos, start) << log;
  EXPECT_LT(start, version);
  EXPECT_LT(version, summary);
  EXPECT_LT(summary, extra);
  EXPECT_LT(extra, extraPath);
  EXPECT_LT(extraPath, mainEntry);
  EXPECT_LT(mainEntry, mainPath);
  EXPECT_NE(std::string::npos, mainPath) << log;
  EXPECT_TRUE(Has(log, "END  - Proxy File Summary")) << log;
  // The closing line has to be missing while the session runs, or finding it after Release would
  // prove nothing.
  EXPECT_FALSE(Has(log, "END - Installer Session"));

  // The local pointer still holds the object here, so the closing line must come from Release
  // itself and cannot wait for the destructor.
  PayloadSessionManager::Release();
  EXPECT_FALSE(PayloadSessionManager::Instance());
  // The object lives on for those who hold it.
  EXPECT_EQ("CODE-MAIN", session->GetDriverPayloadVeltoCode());
  EXPECT_TRUE(Has(ReadFile(logPath), "END - Installer Session"));
}

// In the first round folder "first" holds B and "second" holds A; in the second round it is the
// other way round. Both give the same key, because the codes are sorted before they are joined.
TEST_F(PayloadSession, TheKeyDependsOnlyOnTheSetOfCodes) {
  // Folder names order the listing differently; the key stays.
  for (auto const& folders : {std::pair{"first", "second"}, std::pair{"second", "first"}}) {
    // Each round has its own medium folder, so proxies of the first cannot add their codes to the
    // second.
    Medium medium = NewMedium(std::string("Medium-") + folders.first);
    medium.Add(folders.first, {"B"});
    medium.Add(folders.second, {"A"});
    ASSERT_TRUE(Initialize(medium));
    auto session = PayloadSessionManager::Instance();
    EXPECT_EQ("b86fc6b051f63d73de262d4c34e3a0a", session->GetSessionKey());
    EXPECT_EQ(31u, session->GetSessionKey().size());
    // Two payloads and no "Setup.xml": no driver, the log is named by the key.
    EXPECT_EQ("", session->GetDriverPayloadVeltoCode());
    std::string name;
    ASSERT_TRUE(session->GetLogfileName(name));
    EXPECT_EQ("b86fc6b051f63d73de262d4c34e3a0a.log", name);
    PayloadSessionManager::Release();
  }
  // Both rounds use the same key and so the same file name, which leaves one log and not two.
  EXPECT_EQ(std::vector<std::string>{"b86fc6b051f63d73de262d4c34e3a0a.log"}, LogFiles());
}

// The driver is the payload whose folder "Setup.xml" names. If that gives no match, a payload that
// is alone on the medium is the driver; with two payloads there is none, and the code is empty. A
// "Setup.xml" that cannot be parsed counts like one that is absent and does not fail the load.
TEST_F(PayloadSession, ChoosesTheDriver) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> payloads;  // folder, code
    std::string setup;
    std::string driver;
  } cases[] = {
      {"named by Setup.xml",
       {{"One", "ONE"}, {"Two", "TWO"}},
       "<Setup><Driver folder=\"Two\"/></Setup>",
       "TWO"},
      {"one payload, Setup.xml names another folder",
       {{"One", "ONE"}},
       "<Setup><Driver folder=\"Other\"/></Setup>",
       "ONE"},
      {"one payload, no Setup.xml", {{"One", "ONE"}}, "", "ONE"},
      {"two payloads, no Setup.xml", {{"One", "ONE"}, {"Two", "TWO"}}, "", ""},
      {"unreadable Setup.xml is no error", {{"One", "ONE"}, {"Two", "TWO"}}, "<Setup><", ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    Medium medium = NewMedium("Driver-" + std::to_string(++n));
    for (auto const& [folder, code] : c.payloads) medium.Add(folder, {code});
    // An empty text means that no "Setup.xml" is written, which is a different case from a file
    // with broken content.
    if (!c.setup.empty()) medium.Setup(c.setup);
    ASSERT_TRUE(Initialize(medium)) << c.name;
    EXPECT_EQ(c.driver, PayloadSessionManager::Instance()->GetDriverPayloadVeltoCode()) << c.name;
    // Needed before the next round, since Initialize fails while a session exists.
    PayloadSessionManager::Release();
  }
}

// The log is named after the driver product only when its proxy yields all
// identifying properties and they make one file name; else after the key.
TEST_F(PayloadSession, NamesTheLogAfterTheKeyWhenTheProductCannotNameIt) {
  const std::string key = "fb351ce7a7818deeaa3cff9405053019";  // MD5 of "ONETWO"
  struct Case {
    const char* name;
    // The values are code, product name, product version and build identifier. Where the last one
    // is left out, Proxy's default is used, and the first case shows that it is enough for a
    // product name.
    Proxy driver;
    // "Product" and "2.5" give "Product 2.5.log". Two dots, a space, two dots and ".log" give "..
    // ...log", which is an ordinary single file name. A product of 300 characters exceeds the 255
    // that a file name may have, so the first 31 digits of the key are used instead.
    std::string expected;
  } cases[] = {
      {"product and version", {"ONE", "Product", "2.5"}, "Product 2.5.log"},
      {"no build identifier", {"ONE", "Product", "2.5", ""}, key.substr(0, 31) + ".log"},
      {"no product version", {"ONE", "Product", ""}, key.substr(0, 31) + ".log"},
      {"a slash would leave the folder",
       {"ONE", "../../../../tmp/evil", "1"},
       key.substr(0, 31) + ".log"},
      {"dots alone stay in the folder", {"ONE", "..", ".."}, ".. ...log"},
      {"too long for a file name", {"ONE", std::string(300, 'x'), "1"}, key.substr(0, 31) + ".log"},
  };
  int n = 0;
  for (const Case& c : cases) {
    Medium medium = NewMedium("Name-" + std::to_string(++n));
    medium.Add("One", c.driver);
    medium.Add("Two", {"TWO"});
    medium.Setup("<Setup><Driver folder=\"One\"/></Setup>");
    ASSERT_TRUE(Initialize(medium)) << c.name;
    std::string name;
    EXPECT_TRUE(PayloadSessionManager::Instance()->GetLogfileName(name)) << c.name;
    EXPECT_EQ(c.expected, name) << c.name;
    // The name reported by the session must also be the one on disk, so the file itself is looked
    // up.
    EXPECT_TRUE(std::filesystem::exists(LogFolder() + "/" + name)) << c.name;
    PayloadSessionManager::Release();
  }
  // The log folder "Library/Logs/Velto/Installers" is four levels deep, so for root four steps up
  // would end at the top of the system root and the log at "/tmp/evil 1.log" in it. The same path
  // on the machine itself is checked as well.
  EXPECT_FALSE(std::filesystem::exists(CurrentRoot().Resolve("/tmp/evil 1.log")));
  EXPECT_FALSE(std::filesystem::exists("/tmp/evil 1.log"));
}

// Two folders with one code make the whole load fail and leave no instance. The codes are known by
// then, so the report goes to a log named by their key and not to the setup errors log.
TEST_F(PayloadSession, DuplicateCodesFailWithEveryCodeAndItsPaths) {
  Medium medium = NewMedium();
  const std::string first = medium.Add("First", {"DUP"});
  const std::string second = medium.Add("Second", {"DUP"});
  const std::string other = medium.Add("Other", {"OTHER"});

  EXPECT_FALSE(Initialize(medium));
  EXPECT_FALSE(PayloadSessionManager::Instance());

  // The session log, named after the key of the codes that were registered.
  ASSERT_EQ(std::vector<std::string>{"c7025e54b8912a6964b702a9b75c5f5.log"}, LogFiles());
  const std::string log = ReadFile(LogFolder() + "/c7025e54b8912a6964b702a9b75c5f5.log");
  // The expected report runs from the duplicate notice through the codes to the failures block. It
  // lists "OTHER" too, although that code is not duplicated.
  const auto duplicate = log.find(kDuplicateLine);
  const auto dup = log.find("VeltoCode: DUP\n");
  const auto otherCode = log.find("VeltoCode: OTHER\n");
  const auto block = log.find("BEGIN - Initialization Failures");
  const auto fatal = log.find(kFatalLine);
  ASSERT_NE(std::string::npos, duplicate) << log;
  EXPECT_LT(duplicate, dup);
  EXPECT_LT(dup, otherCode);
  EXPECT_LT(otherCode, block);
  EXPECT_LT(block, fatal);
  EXPECT_NE(std::string::npos, fatal) << log;
  for (const std::string& path : {first, second, other}) {
    EXPECT_TRUE(Has(log, "\tPath: " + path + "\n")) << path;
  }
  // Both paths of the duplicated code stand under it, before the next code.
  EXPECT_LT(log.find("\tPath: " + first), otherCode);
  EXPECT_LT(log.find("\tPath: " + second), otherCode);
  // The summary belongs to a load that succeeds, and a duplicate is not a malformed proxy; neither
  // text may turn up here.
  EXPECT_FALSE(Has(log, "Proxy File Summary"));
  EXPECT_FALSE(Has(log, kMalformedLine));

  // A later attempt may try again.
  std::filesystem::remove(second);
  EXPECT_TRUE(Initialize(medium));
}

// One proxy that cannot be parsed fails the load even with a good one beside it. No session log is
// started in this case, so the log with the fixed name is the only file.
TEST_F(PayloadSession, AnUnloadableProxyIsReportedInTheSetupErrorsLog) {
  Medium medium = NewMedium();
  medium.Add("Good", {"GOOD"});
  const std::string broken = medium.AddFile("Broken", "Broken.proxy.xml", "<PayloadInfo>");

  EXPECT_FALSE(Initialize(medium));
  EXPECT_FALSE(PayloadSessionManager::Instance());
  ASSERT_EQ(std::vector<std::string>{"Velto Setup Errors.log"}, LogFiles());
  const std::string log = ReadFile(LogFolder() + "/Velto Setup Errors.log");
  const auto block = log.find("BEGIN - Initialization Failures");
  const auto fatal = log.find(kFatalLine);
  const auto notLoaded = log.find(kNotLoadedLine);
  const auto path = log.find(broken + "\n");
  ASSERT_NE(std::string::npos, block) << log;
  EXPECT_LT(block, fatal);
  EXPECT_LT(fatal, notLoaded);
  EXPECT_LT(notLoaded, path);
  EXPECT_NE(std::string::npos, path) << log;
  EXPECT_TRUE(Has(log, "END  - Initialization Failures"));
  EXPECT_FALSE(Has(log, kMalformedLine));
  // The list names the proxies that failed; a good one in it would mislead whoever looks for the
  // cause.
  EXPECT_FALSE(Has(log, "GOOD"));
  EXPECT_FALSE(Has(log, "START - Installer Session"));
}

// This proxy can be read but its code is empty. That is reported as malformed, apart from a file
// that could not be loaded at all.
TEST_F(PayloadSession, AProxyWithoutCodeIsMalformed) {
  Medium medium = NewMedium();
  medium.Add("Nameless", {""});
  medium.Add("Named", {"NAMED"});

  EXPECT_FALSE(Initialize(medium));
  EXPECT_FALSE(PayloadSessionManager::Instance());
  // The test leaves open which log file receives the report, so it joins all of them before
  // searching.
  std::string log;
  for (const std::string& name : LogFiles()) log += ReadFile(LogFolder() + "/" + name);
  EXPECT_TRUE(Has(log, kFatalLine)) << log;
  EXPECT_TRUE(Has(log, kMalformedLine)) << log;
  EXPECT_FALSE(Has(log, kNotLoadedLine)) << log;
}

// Having nothing to install is no failure: Initialize succeeds and a session exists. With neither
// a driver product nor a key there is nothing to name a log after, so none is written.
TEST_F(PayloadSession, AMediumWithoutPayloadsGivesAnEmptySessionWithoutLog) {
  Medium medium = NewMedium();
  ASSERT_TRUE(Initialize(medium));
  auto session = PayloadSessionManager::Instance();
  ASSERT_TRUE(session);
  EXPECT_EQ("", session->GetSessionKey());
  EXPECT_TRUE(session->GetSessionVeltoCodes().empty());
  EXPECT_EQ("", session->GetDriverPayloadVeltoCode());
  // Starts with a text of its own to show that a failing GetLogfileName clears the caller's
  // string.
  std::string name = "old";
  EXPECT_FALSE(session->GetLogfileName(name));
  EXPECT_EQ("", name);
  EXPECT_TRUE(LogFiles().empty());
}

TEST_F(PayloadSession, OneSessionAtATime) {
  PayloadSessionManager::Release();  // without a session: nothing happens
  EXPECT_FALSE(PayloadSessionManager::Instance());

  Medium first = NewMedium("First");
  first.Add("One", {"ONE"});
  Medium second = NewMedium("Second");
  second.Add("Two", {"TWO"});
  ASSERT_TRUE(Initialize(first));
  auto session = PayloadSessionManager::Instance();
  // A second load is refused and leaves the running session as it was: the pointer stays the same
  // and the driver is still the single payload of the first medium.
  EXPECT_FALSE(Initialize(second));
  EXPECT_EQ(session, PayloadSessionManager::Instance());
  EXPECT_EQ("ONE", session->GetDriverPayloadVeltoCode());
}

TEST_F(PayloadSession, AcceptsOnlyTheAskedKindOfProxy) {
  Medium medium = NewMedium();
  medium.Add("Full", {"FULL"});
  medium.Add("Mini", {"MINI"}, true, ".boot.xml");
  // The mini proxy is passed over without an error, so its code is simply missing from the
  // session.
  ASSERT_TRUE(Initialize(medium, PayloadProxyFileConstants::kFullProxyFile));
  EXPECT_EQ(std::vector<std::string>{"FULL"},
            PayloadSessionManager::Instance()->GetSessionVeltoCodes());
}

TEST_F(PayloadSession, UpdatesEveryPayloadsSource) {
  Medium medium = NewMedium();
  medium.Add("One", payloadtest::Native("ONE"));
  // This payload has no image, yet it is expected to be local like the other one. No "Setup.xml"
  // names a volume here, so its path is the place in the medium where the image would lie.
  medium.Add("Two", payloadtest::Native("TWO"), /*withImage=*/false);
  ASSERT_TRUE(Initialize(medium));
  auto session = PayloadSessionManager::Instance();

  testsupport::TempDir dir;
  // The logger works with this mutex and writes into the folder above it. Both are declared first
  // and therefore destroyed after it.
  std::mutex mutex;
  Logger logger(mutex, dir.Path() + "/update.log");
  logger.SetLevel(LogAppender::kLogDebug);
  ASSERT_TRUE(session->UpdatePayloadMediaData(nullptr, FileSystemPath(medium.Root()), &logger));
  for (std::string code : {"ONE", "TWO"}) {
    auto accessor = session->GetPayloadAccessorForVeltoCode(code);
    EXPECT_EQ(PayloadMediaSource::kMediaTypeLocal, accessor->mediaSource.GetMediaType());
    const std::string folder = code == "ONE" ? "One" : "Two";
    EXPECT_EQ(medium.Payloads() + "/" + folder + "/" + folder + ".dmg",
              accessor->mediaSource.GetPath().AsUTF8String());
  }
  // The payloads are updated in the order of their codes, between the two frame lines and after
  // the line with the new source path.
  const std::string log = ReadFile(dir.Path() + "/update.log");
  const auto begin = log.find("BEGIN - Updating Media Sources");
  const auto source = log.find("Updated source path: " + medium.Root());
  const auto one = log.find("Updating media info for: ONE");
  const auto two = log.find("Updating media info for: TWO");
  const auto end = log.find("END  - Updating Media Sources");
  ASSERT_NE(std::string::npos, begin) << log;
  EXPECT_LT(begin, source);
  EXPECT_LT(source, one);
  EXPECT_LT(one, two);
  EXPECT_LT(two, end);
  EXPECT_NE(std::string::npos, end) << log;
}

// Only a plain file name is joined to the log folder; a name with a slash, a dot name or an empty
// one is refused. No session is needed for the call.
TEST_F(PayloadSession, LogPathsStayInTheLogFolder) {
  struct Case {
    const char* name;
    std::string fileName;
    bool result;
  } cases[] = {
      {"plain name", "Product 1.0.log", true},
      {"slash", "../escape.log", false},
      {"inner slash", "a/b.log", false},
      {"dot dot", "..", false},
      {"dot", ".", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    std::string path = "untouched";
    EXPECT_EQ(c.result, PayloadSessionManager::PayloadSessionManagerPlatformMethods::GetLogfilePath(
                            c.fileName, path))
        << c.name;
    // After a refusal the caller's path keeps its old value, unlike the string passed to
    // GetLogfileName, which is emptied.
    EXPECT_EQ(c.result ? LogFolder() + "/" + c.fileName : "untouched", path) << c.name;
  }
}

// The sample medium and its faulty variants, copied into the system root.
std::string CopyFixture(std::string const& fixture, std::string const& macPath) {
  const std::string target = CurrentRoot().Resolve(macPath);
  // Makes missing parent folders too, which copy would not do. The copy has no overwrite option
  // and throws on files that exist already, so a fixture can go to the same path just once within
  // a root.
  std::filesystem::create_directories(target);
  std::filesystem::copy(std::string(VELTO_FIXTURES_DIR) + "/" + fixture, target,
                        std::filesystem::copy_options::recursive);
  return target;
}

// Codes of the sample medium's payloads. As text, digits sort before letters, so the order by
// first characters is 5E, 6F, A1, D4: helper, studio, fonts, converter. The expected lists below
// follow it.
const std::string kStudio = "{6F3C2A10-5B7D-4E21-9A44-0C1D2E3F4A51}";
const std::string kFonts = "{A1E0B7C4-2D3F-4B59-8C61-7E9F0A1B2C3D}";
const std::string kConverter = "{D4C3B2A1-0F9E-4D8C-B7A6-958473625140}";
const std::string kHelper = "{5E2B9C71-3A4D-4F68-B1C2-D3E4F5A6B7C8}";

TEST_F(PayloadSession, LoadsTheSampleMedium) {
  const std::string root = CopyFixture("medium", "/Applications/Sample Studio");
  FileSystemPath parent(root);
  ASSERT_TRUE(
      PayloadSessionManager::Initialize(parent, PayloadProxyFileConstants::kEitherProxyFile));
  auto session = PayloadSessionManager::Instance();
  EXPECT_EQ((std::vector<std::string>{kHelper, kStudio, kFonts, kConverter}),
            session->GetSessionVeltoCodes());
  EXPECT_EQ(kStudio, session->GetDriverPayloadVeltoCode());
  // MD5 of the four codes in that order, without its last digit.
  EXPECT_EQ("69eb3a568fdd3de3cd69ee9a2ac6bf9", session->GetSessionKey());

  // The file name is itself a check: it is made from the driver's product name and version, so
  // another driver would leave this path empty.
  const std::string log = ReadFile(LogFolder() + "/Sample Studio 2.0.1.log");
  EXPECT_TRUE(Has(log, "START - Installer Session")) << log;
  EXPECT_TRUE(Has(log, "NOLT version: 1.1.4.0")) << log;
  for (const std::string& code : {kHelper, kStudio, kFonts, kConverter}) {
    EXPECT_TRUE(Has(log, "VeltoCode: " + code + "\n")) << code;
  }
  // The fonts payload is found through a mini proxy. It is the one that drops out when only full
  // proxies are asked for.
  EXPECT_TRUE(Has(log, "\tPath: " + root + "/payloads/SampleFonts/SampleFonts.boot.xml\n"));

  // Every payload is named on the volume "Sample Studio 2"; without their
  // images on this folder they are looked for on that volume.
  ASSERT_TRUE(session->UpdatePayloadMediaData(nullptr, parent, nullptr));
  auto studio = session->GetPayloadAccessorForVeltoCode(kStudio);
  EXPECT_EQ(PayloadMediaSource::kMediaTypeRemovable, studio->mediaSource.GetMediaType());
  EXPECT_EQ(1, studio->mediaSource.GetVolumeOrder());
  EXPECT_EQ("Sample Studio 2", studio->mediaSource.GetMediaName());
  EXPECT_EQ(
      CurrentRoot().Resolve("/Volumes") + "/Sample Studio 2/payloads/SampleStudio/SampleStudio.dmg",
      studio->mediaSource.GetPath().AsUTF8String());
}

TEST_F(PayloadSession, TheSampleMediumsThirdPartyPayloadIsReadFromItsPackage) {
  const std::string root = CopyFixture("medium", "/Applications/Sample Studio");
  FileSystemPath parent(root);
  ASSERT_TRUE(
      PayloadSessionManager::Initialize(parent, PayloadProxyFileConstants::kEitherProxyFile));
  auto session = PayloadSessionManager::Instance();
  ASSERT_TRUE(session->UpdatePayloadMediaData(nullptr, parent, nullptr));

  // The package lies on this folder, so the converter is read from here
  // although "Setup.xml" names it on the volume, as the native payloads
  // without their images are.
  auto converter = session->GetPayloadAccessorForVeltoCode(kConverter);
  // The relative path starts with a slash, so the full path is the chosen root followed directly
  // by it.
  EXPECT_EQ("/payloads/LegacyConverter/legacy-converter-setup.sh",
            converter->mediaSource.GetRelativePath());
  EXPECT_EQ(PayloadMediaSource::kMediaTypeLocal, converter->mediaSource.GetMediaType());
  EXPECT_EQ(root + "/payloads/LegacyConverter/legacy-converter-setup.sh",
            converter->mediaSource.GetPath().AsUTF8String());

  struct NativeCase {
    std::string code;
    std::string relative;
  } natives[] = {
      {kStudio, "/payloads/SampleStudio/SampleStudio.dmg"},
      {kFonts, "/payloads/SampleFonts/SampleFonts.dmg"},
  };
  // The relative path does not depend on where a payload is found. What differs from the converter
  // is the part before it: the volume here, the copied folder there.
  for (const NativeCase& native : natives) {
    auto accessor = session->GetPayloadAccessorForVeltoCode(native.code);
    EXPECT_EQ(native.relative, accessor->mediaSource.GetRelativePath()) << native.code;
    EXPECT_EQ(PayloadMediaSource::kMediaTypeRemovable, accessor->mediaSource.GetMediaType())
        << native.code;
    EXPECT_EQ(CurrentRoot().Resolve("/Volumes") + "/Sample Studio 2" + native.relative,
              accessor->mediaSource.GetPath().AsUTF8String())
        << native.code;
  }
}

// The name "../../setup.sh" contains folders and is refused as a package, which ends the update
// with a failure. Sorted, the codes are ONE, THREE, TWO, so the refused payload stands in the
// middle and both sides of the stop can be checked.
TEST_F(PayloadSession, AThirdPartyPayloadWithARefusedPackageNameStopsTheUpdate) {
  Medium medium = NewMedium();
  medium.Add("One", payloadtest::Native("ONE"));
  payloadtest::Proxy converter;
  converter.code = "THREE";
  converter.family = "NonVeltoPayload";
  converter.extra =
      "<ThirdPartyComponent><Metadata><Type>cfmApplication</Type><Name>../../setup.sh</Name>"
      "</Metadata></ThirdPartyComponent>";
  medium.Add("Three", converter);
  medium.Add("Two", payloadtest::Native("TWO"));
  ASSERT_TRUE(Initialize(medium));
  auto session = PayloadSessionManager::Instance();
  EXPECT_FALSE(session->UpdatePayloadMediaData(nullptr, FileSystemPath(medium.Root()), nullptr));
  // Payloads go in code order: the one before is updated, the one after not.
  EXPECT_EQ(medium.Payloads() + "/One/One.dmg",
            session->GetPayloadAccessorForVeltoCode("ONE")->mediaSource.GetPath().AsUTF8String());
  EXPECT_NE(medium.Payloads() + "/Two/Two.dmg",
            session->GetPayloadAccessorForVeltoCode("TWO")->mediaSource.GetPath().AsUTF8String());
  // The refused name has not entered the path: the payload still has the relative path of an image
  // in its own folder.
  EXPECT_EQ("/payloads/Three/Three.dmg",
            session->GetPayloadAccessorForVeltoCode("THREE")->mediaSource.GetRelativePath());
}

TEST_F(PayloadSession, TheSampleMediumInSilentModeTakesFullProxiesOnly) {
  FileSystemPath parent(CopyFixture("medium", "/Applications/Sample Studio"));
  ASSERT_TRUE(PayloadSessionManager::Initialize(parent, PayloadProxyFileConstants::kFullProxyFile));
  auto session = PayloadSessionManager::Instance();
  // Three of the four codes remain, and the key differs from that of the full set because it
  // covers just the codes that were loaded.
  EXPECT_EQ((std::vector<std::string>{kHelper, kStudio, kConverter}),
            session->GetSessionVeltoCodes());
  EXPECT_EQ("d1061d8f92cbd920f8b2a182c706966", session->GetSessionKey());
}

TEST_F(PayloadSession, TheSampleMediumOnItsRemovableVolume) {
  const std::string volume =
      payloadtest::DeclareVolume("/Volumes/Sample Studio 2", "removable=1 writable=0");
  CopyFixture("medium", "/Volumes/Sample Studio 2");
  // With its image present the payload is found on the medium it was loaded from. The type is
  // still removable and not local, because it follows the volume, which was declared removable.
  payloadtest::Write(volume + "/payloads/SampleStudio/SampleStudio.dmg", "image");
  FileSystemPath parent(volume);
  ASSERT_TRUE(
      PayloadSessionManager::Initialize(parent, PayloadProxyFileConstants::kEitherProxyFile));
  auto session = PayloadSessionManager::Instance();
  ASSERT_TRUE(session->UpdatePayloadMediaData(nullptr, parent, nullptr));
  auto studio = session->GetPayloadAccessorForVeltoCode(kStudio);
  EXPECT_EQ(PayloadMediaSource::kMediaTypeRemovable, studio->mediaSource.GetMediaType());
  EXPECT_EQ(volume + "/payloads/SampleStudio/SampleStudio.dmg",
            studio->mediaSource.GetPath().AsUTF8String());
}

TEST_F(PayloadSession, TheFaultyVariantsOfTheSampleMediumFail) {
  struct Case {
    const char* variant;
    std::string logName;  // empty: the one session log
    // The texts are searched for one by one, so their order in the log is not tested here; the
    // tests above do that for duplicates and unloadable proxies.
    std::vector<std::string> lines;
    std::vector<std::string> absent;
  } cases[] = {
      {"malformed-proxy",
       "Velto Setup Errors.log",
       {kFatalLine, kNotLoadedLine, "/payloads/Broken/Broken.proxy.xml\n"},
       {kMalformedLine, "Intact"}},
      {"duplicate-codes",
       "",
       {kDuplicateLine, "VeltoCode: {4E6A8C02-3D5F-4B79-9C3E-5A7B9C1D3F40}\n",
        "/payloads/First/First.proxy.xml\n", "/payloads/Second/Second.proxy.xml\n", kFatalLine},
       {kMalformedLine, "Proxy File Summary"}},
      // Without any code there is no session log to name: the report goes to
      // the setup errors log rather than nowhere.
      {"missing-code", "Velto Setup Errors.log", {kFatalLine, kMalformedLine}, {kNotLoadedLine}},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(LogFolder());  // each variant's logs alone
    FileSystemPath parent(CopyFixture(std::string("medium-variants/") + c.variant,
                                      std::string("/Medium-") + c.variant));
    // No Release is needed between the rounds, since a failed load leaves no session to end.
    EXPECT_FALSE(
        PayloadSessionManager::Initialize(parent, PayloadProxyFileConstants::kEitherProxyFile))
        << c.variant;
    EXPECT_FALSE(PayloadSessionManager::Instance()) << c.variant;
    const std::vector<std::string> files = LogFiles();
    // The report has to be in one file. A second log would mean that it was split between the
    // session log and the setup errors log.
    ASSERT_EQ(1u, files.size()) << c.variant;
    if (!c.logName.empty()) {
      EXPECT_EQ(c.logName, files[0]) << c.variant;
    } else {
      // A log named by the key has no fixed name to compare with, so it is enough that it is not
      // the setup errors log.
      EXPECT_NE("Velto Setup Errors.log", files[0]) << c.variant;
    }
    const std::string log = ReadFile(LogFolder() + "/" + files[0]);
    for (const std::string& line : c.lines)
      EXPECT_TRUE(Has(log, line)) << c.variant << ": " << line;
    for (const std::string& line : c.absent)
      EXPECT_FALSE(Has(log, line)) << c.variant << ": " << line;
  }
}

}  // namespace

namespace {

// Commits, over and over until `stop` reads end of file, one change to the
// stored media record of every upgrading payload at once: the media name of
// all of them becomes "gen-<n>". A process of its own, as another installer
// would be. Exits with 0 after at least one commit.
[[noreturn]] void RewriteMediaNames(const std::string& database, int stop) {
  sqlite3* db = nullptr;
  // Leaves by _exit because this is a forked copy of the test process: exit would run the exit
  // handlers and flush the output buffers inherited from it. The code 2 tells a failed open from
  // 3, which means that nothing was committed.
  if (sqlite3_open(database.c_str(), &db) != SQLITE_OK) ::_exit(2);
  // Waits up to 5000 milliseconds for a lock that a loading session holds, instead of failing at
  // once.
  sqlite3_busy_timeout(db, 5000);
  // Without syncs a commit holds its lock for moments only, so that a loaded
  // machine cannot make the session's reads wait out their busy timeout.
  sqlite3_exec(db, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
  // The bound number is appended to the prefix, so generation 3 stores "gen-3". The condition
  // names the key and no payload, so one statement changes the media name of all of them together.
  const std::string update = "UPDATE payload_data SET value = 'gen-' || ?1 WHERE key = '" +
                             NOLTConstants::kPropMediaName + "'";
  int commits = 0;
  for (int generation = 1;; ++generation) {
    // The timeout of 0 makes poll look without waiting. Nothing is written to the pipe; once its
    // last write end is closed, poll reports the hang-up and the loop ends. This also happens if
    // the test process dies early.
    pollfd finished{stop, POLLIN, 0};
    if (::poll(&finished, 1, 0) > 0) break;
    sqlite3_stmt* statement = nullptr;
    // Takes the write lock at the start, so a busy database shows here and not halfway through the
    // transaction.
    bool ok = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db, update.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
              sqlite3_bind_int(statement, 1, generation) == SQLITE_OK &&
              sqlite3_step(statement) == SQLITE_DONE;
    // The statement is finished before the commit. If an earlier step failed the pointer is still
    // null, which sqlite3_finalize accepts.
    sqlite3_finalize(statement);
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    // Ends a transaction that a failed step left open, since the next BEGIN would fail inside it.
    // If none was open the rollback merely returns an error, which is ignored, and this generation
    // is skipped.
    if (!ok) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    if (ok) ++commits;
  }
  sqlite3_close(db);
  ::_exit(commits > 0 ? 0 : 3);
}

}  // namespace

// The load reads the installed-products database under one read lock: a
// change that another process commits meanwhile reaches every payload of the
// session or none of them. Here every payload is upgraded, so each one takes
// its media record from the database, and another process keeps renaming the
// media of all of them in single commits while sessions load.
TEST_F(PayloadSession, ALoadSeesOneStateOfTheInstalledProductsDatabase) {
  // More payloads mean more reads in each load, and so more chances for a commit to fall between
  // two of them if they were not under one lock.
  constexpr int kPayloads = 40;
  Medium medium = NewMedium();
  {
    // The block destroys this handle before the fork, because an SQLite connection must not be
    // carried into a child process.
    VUSKSessionPtr database;
    ASSERT_TRUE(database.Open());
    vuskiSession* s = database.session;
    ASSERT_EQ(kVuskStatusSuccess, vuskAddCollection(s, "C", "UP-0"));
    for (int i = 0; i < kPayloads; ++i) {
      const std::string code = "CODE-" + std::to_string(i), up = "UP-" + std::to_string(i);
      medium.Add("P" + std::to_string(i), payloadtest::Native(code));
      // "UP-3" is stored as an upgrade of "CODE-3", and a null pointer ends the list. The medium
      // holds only "CODE-3", while the media record is stored under "UP-3".
      char const* upgrades[] = {code.c_str(), nullptr};
      ASSERT_EQ(kVuskStatusSuccess,
                vuskAddPayload(s, "C", up.c_str(), "f", "n", "1", "s", nullptr, upgrades));
      ASSERT_EQ(kVuskStatusSuccess,
                vuskAddPayload(s, "C", code.c_str(), "f", "n", "1", "s", nullptr, nullptr));
      ASSERT_EQ(kVuskStatusSuccess, vuskSetInstallState(s, "C", code.c_str(), 2));
      ASSERT_EQ(kVuskStatusSuccess, vuskSetInstallState(s, "C", up.c_str(), 2));
      // Every upgrading payload starts with the name "gen-0", so the names agree even in a round
      // that runs before the writer's first commit.
      for (auto const& [key, value] :
           {std::pair{NOLTConstants::kPropMediaType, "1"},
            std::pair{NOLTConstants::kPropMediaVolumeIndex, "1"},
            std::pair{NOLTConstants::kPropMediaPath, "/Volumes/Disc/payload"},
            std::pair{NOLTConstants::kPropMediaName, "gen-0"}}) {
        ASSERT_EQ(
            kVuskStatusSuccess,
            vuskSetPayloadData(s, up.c_str(), kVuskDomainInstallProperties, key.c_str(), value));
      }
    }
    // Makes the records visible to the writer's own connection and to the sessions below.
    ASSERT_TRUE(database.Commit());
  }
  std::string file;
  ASSERT_TRUE(vuskiDatabaseFile(VuskiDatabase::kInstalledProducts, file));

  int stop[2];
  // The pipe has to exist before the fork, so that both processes inherit its ends.
  ASSERT_EQ(0, ::pipe(stop));
  pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  // The child first closes its copy of the write end. If it kept that copy the pipe would never
  // reach end of file, and the wait at the end of the test would not return.
  if (writer == 0) {
    ::close(stop[1]);
    RewriteMediaNames(file, stop[0]);
  }
  ::close(stop[0]);

  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(Initialize(medium));
    auto session = PayloadSessionManager::Instance();
    FileSystemPath parent(medium.Root());
    ASSERT_TRUE(session->UpdatePayloadMediaData(nullptr, parent, nullptr));
    // Equal names are held once. A load from one state gives a single name, say "gen-7"; a load
    // that straddles a commit would give "gen-7" and "gen-8" and a size of 2. Which generation it
    // is does not matter.
    std::set<std::string> names;
    for (std::string const& code : session->GetSessionVeltoCodes()) {
      auto accessor = session->GetPayloadAccessorForVeltoCode(code);
      // Differing codes show that the payload really is upgraded. Without that its media name
      // would not come from the database, and equal names would prove nothing.
      EXPECT_NE(accessor->mediaSource.GetOriginalCode(), accessor->mediaSource.GetEffectiveCode());
      names.insert(accessor->mediaSource.GetMediaName());
    }
    EXPECT_EQ(kPayloads, static_cast<int>(session->GetSessionVeltoCodes().size()));
    EXPECT_EQ(1u, names.size()) << "payloads saw " << names.size() << " states";
    // The next round has to load anew; a kept session would refuse it and never read the database
    // again.
    PayloadSessionManager::Release();
  }
  ::close(stop[1]);
  // Closing the write end just above is the writer's signal to stop. It exits with 0 only after at
  // least one commit, so the test fails if nothing was changed while the sessions loaded.
  int status = 0;
  ASSERT_EQ(writer, ::waitpid(writer, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
