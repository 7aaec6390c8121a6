// The sample medium's driver installed in a recorded session: what it leaves
// in the databases for later operations, and a failed install that leaves
// them as they were.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <string>

#include "PayloadRunTestSupport.h"
#include "SampleSessionSupport.h"
#include "ScriptGlobalsTestSupport.h"
#include "actions/QIMEngine.h"
#include "database/VuskInterface.h"
#include "database/VuskSession.h"

using namespace actionstest;

namespace {

char const kCode[] = "{6F3C2A10-5B7D-4E21-9A44-0C1D2E3F4A51}";
char const kSession[] = "SESSION-7";

// RecordSession has to run before Install, because the install names the session by its ID and
// adds its record to it. Both work in the system root that is current when they are called, so one
// medium can serve several roots.
struct SampleMedium {
  SampleMedium() {
    image =
        BuildSampleImage(media.Path(), "payloads/SampleStudio/SampleStudio.image", "SampleStudio");
    bootstrapper =
        BuildSampleImage(media.Path(), "resources/bootstrapper/Bootstrapper.image", "Bootstrapper");
  }
  // The session is recorded first, by the bootstrapper's own operation.
  void RecordSession() { RecordSampleSession(bootstrapper, kSession, kCode, media.Path()); }
  bool Install() {
    // The log is emptied so that LastCommandNumber sees the commands of this install alone.
    log.lines.clear();
    return QIMEngine::InstallPayload(controller, log, FileSystemPath(image),
                                     {{"sessionID", kSession},
                                      {"installLanguage", "fr_FR"},
                                      {"setupVersion", "1.1.4.0"},
                                      {"platform", "OSX"}});
  }
  // The number of the newest command of the last operation: the highest one
  // that the commit names.
  unsigned long LastCommandNumber() const {
    // Numbers count only after the commit line, since earlier lines may start with digits too.
    // std::stoul reads the leading digits and stops at the first other character, so a line
    // starting "14 " gives 14. Taking the maximum makes the order of the lines irrelevant, and a
    // log without a commit gives 0.
    unsigned long newest = 0;
    bool committing = false;
    for (auto const& line : log.lines) {
      if (line.text == "Committing prior actions...") committing = true;
      if (committing && !line.text.empty() &&
          std::isdigit(static_cast<unsigned char>(line.text[0])))
        newest = std::max(newest, std::stoul(line.text));
    }
    return newest;
  }

  TestBundle bundle;
  testsupport::TempDir media;
  std::string image, bootstrapper;
  RecordingLog log;
  TestController controller;
};

// Building a std::string from a null pointer is undefined, so a null field becomes visible text
// that a comparison can report.
std::string Text(char const* value) { return value ? value : "<null>"; }

// The list is flat, key then value, and ends with a null, hence the steps of two. The strings are
// copied into the map, so they outlast the session. A failed query gives an empty map, which then
// fails the comparison.
std::map<std::string, std::string> PayloadData(vuskiSession* session, vuskDomain domain) {
  std::map<std::string, std::string> data;
  char const** list = nullptr;
  if (vuskGetPayloadDataKeysAndValues(session, kCode, domain, &list) != kVuskStatusSuccess)
    return data;
  for (; list[0] && list[1]; list += 2) data[list[0]] = list[1];
  return data;
}

std::string Setting(vuskiSession* session, char const* key) {
  char const* value = nullptr;
  if (kdwGetDomainData(session, kVuskDomainJova, kCode, key, &value) != kVuskStatusSuccess)
    return "<none>";
  return Text(value);
}

TEST(SampleMediumRecord, AFreshSessionReadsTheRecordOfAnInstall) {
  SampleMedium medium;
  medium.RecordSession();
  ASSERT_TRUE(medium.Install()) << testing::PrintToString(medium.log.Texts());
  std::string const home = platform::SystemRoot::Resolve("/Applications/Sample Studio 2");
  std::string const configuration = home + "/Settings/Sample Studio Configuration.xml";

  vuskiSession* session = nullptr;
  ASSERT_EQ(vuskOpenSession(&session), kVuskStatusSuccess);
  vuskPayload payload{};
  ASSERT_EQ(vuskGetPayload(session, kCode, &payload), kVuskStatusSuccess);
  EXPECT_EQ(Text(payload.productFamily) + "|" + Text(payload.productName) + "|" +
                Text(payload.version) + "|" + Text(payload.signature),
            "Studio|Sample Studio|2.0.1|20260301.m.42");
  vuskCollection collection{};
  ASSERT_EQ(vuskGetCollection(session, kSession, &collection), kVuskStatusSuccess);
  EXPECT_EQ(Text(collection.collectionPayloadID), kCode);
  vuskInstallState state = 0;
  EXPECT_EQ(vuskGetInstallState(session, kSession, kCode, &state), kVuskStatusSuccess);
  EXPECT_EQ(state, kVuskInstallStateInstalled);
  std::map<std::string, std::string> const data = PayloadData(session, kVuskDomainInstaller);
  EXPECT_EQ(data, (std::map<std::string, std::string>{{"Created", "20260301.m.42"},
                                                      {"INSTALLDIR", home},
                                                      {"QRNConfigPath", configuration},
                                                      {"installLanguage", "fr_FR"},
                                                      {"payloadPath", medium.image}}));
  // The install was also given a platform property. The whole map is compared, so this also checks
  // that platform is not recorded among the install properties.
  EXPECT_EQ(
      PayloadData(session, kVuskDomainInstallProperties),
      (std::map<std::string, std::string>{
          {"installLanguage", "fr_FR"}, {"sessionID", kSession}, {"setupVersion", "1.1.4.0"}}));
  char const** conflicts = nullptr;
  ASSERT_EQ(vuskGetPayloadConstraint(session, kCode, kVuskConstraintConflicts, &conflicts), 0);
  EXPECT_EQ(Text(conflicts[0]) + " " + Text(conflicts[1]),
            "{1A2B3C4D-5E6F-4A7B-8C9D-0E1F2A3B4C5D} {F0E1D2C3-B4A5-4968-8776-655443322110}");
  vuskCloseSession(session);

  // The EULA accepted in the install language, and the configuration's
  // settings by protection: master and cache.
  for (bool cache : {false, true}) {
    // The first pass reads the master database and the second the cache. The EULA settings are in
    // both, registrationMode in the master only and updateChannel in the cache only.
    vuskiSession* settings = nullptr;
    ASSERT_EQ(cache ? kdwOpenCacheSession(&settings) : kdwOpenSession(&settings), 0);
    EXPECT_EQ(Setting(settings, "JOVA_EULA_ACCEPTED"), "1") << cache;
    EXPECT_EQ(Setting(settings, "JOVA_EULA_SELECTED"), "fr_FR") << cache;
    EXPECT_EQ(Setting(settings, "registrationMode"), cache ? "<none>" : "offline");
    EXPECT_EQ(Setting(settings, "updateChannel"), cache ? "stable" : "<none>");
    vuskCloseSession(settings);
  }

  // The relocation data of the install folder, read as a removal reads it.
  ScriptGlobals reader;
  std::string const relocation = reader.Eval(std::string("QIMGetRelocationData('") + kCode + "')");
  // Searching backwards from position 0 can match only at the start, so this checks the prefix and
  // leaves the rest of the text open.
  EXPECT_EQ(relocation.rfind("[[],[[\"VeltoProgramFiles\",", 0), 0u) << relocation;

  // A removal of the payload takes its record away.
  RecordingLog removalLog;
  TestController removalController;
  ASSERT_TRUE(QIMEngine::UninstallPayload(removalController, removalLog, kCode, {}))
      << testing::PrintToString(removalLog.Texts());
  // The earlier session was closed before the removal; a new one reads the databases as the
  // removal left them.
  ASSERT_EQ(vuskOpenSession(&session), kVuskStatusSuccess);
  EXPECT_EQ(vuskGetPayload(session, kCode, &payload), kVuskStatusNotFound);
  vuskCloseSession(session);
  EXPECT_FALSE(Exists(home));
}

TEST(SampleMediumRecord, AnInstallFailedAtItsLastActionLeavesEveryDatabaseAsItWas) {
  SampleMedium medium;
  unsigned long last = 0;
  {
    // The trial install runs in a root of its own, which leaves the outer root without the
    // payload. Only the command number is carried out of the block.
    testsupport::TestSystemRoot counting;
    medium.RecordSession();
    ASSERT_TRUE(medium.Install());
    last = medium.LastCommandNumber();
  }
  // A number of 0 would mean that no command was found in the log, and 0 is also the value that
  // switches the forced failure off below.
  ASSERT_GT(last, 12u);

  medium.RecordSession();
  vuskiSession* session = nullptr;
  // Opening the configuration once before the first picture keeps databases made by a first
  // opening from showing up as a change made by the install.
  ASSERT_EQ(kdwOpenSession(&session), 0);
  vuskCloseSession(session);
  std::string const uninstallFolder = DatabasePath("Uninstall");
  std::filesystem::create_directories(uninstallFolder);
  // The databases are compared by content but the uninstall folder by file names, so an uninstall
  // database left by the failed install shows as an extra line.
  auto picture = [&] {
    std::string text = Dump(VuskDb()) + Dump(KdwDb()) + Dump(CacheDb());
    for (auto const& entry : std::filesystem::directory_iterator(uninstallFolder))
      text += entry.path().filename().string() + "\n";
    return text;
  };
  std::string const before = picture();

  QIMEngine::FailCommandForTesting(last);
  bool installed = medium.Install();
  // Switched off before the first expectation, so that the forced failure cannot reach a later
  // operation.
  QIMEngine::FailCommandForTesting(0);
  EXPECT_FALSE(installed);
  // The failing command is the last one, so the commands before it had already run and the
  // unchanged picture shows that they were undone.
  EXPECT_TRUE(Contains(medium.log.Texts(), "Command QIMVUSKWritePayloadDataCommand failed."));
  EXPECT_EQ(picture(), before);
  EXPECT_FALSE(Exists(platform::SystemRoot::Resolve("/Applications/Sample Studio 2")));
}

}  // namespace
