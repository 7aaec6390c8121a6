/*
 * Checks where a payload is read from: the choice between a local and a removable source when a
 * PayloadMediaSource is built, and how Update revises that choice. Loaded goes through the same
 * steps for each test: setup data, proxy, volume list, then the source made from them. Update is
 * then called with that same proxy store, and CapturedLog keeps what it writes so the reason for a
 * decision can be checked along with its result. The tests that store media records or upgrades go
 * through the installed-products database and are skipped without root.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "PayloadTestMedium.h"
#include "database/VuskInterface.h"
#include "database/VuskSession.h"
#include "foundation/Logger.h"
#include "payload/ConfigurationDataStore.h"
#include "payload/PayloadEnumeration.h"
#include "payload/PayloadMediaSource.h"
#include "payload/ProxyFileDataStore.h"
#include "support/TestSystemRoot.h"

namespace {

using payloadtest::Medium;
using payloadtest::Proxy;
using testsupport::CurrentRoot;

// A "Setup.xml" that puts the payload "F" on the volume "Disc 2" at "Extra".
const char kExtraOnDisc2[] =
    "<Setup><Media><Volume><Name>Disc 1</Name></Volume>"
    "<Volume><Name>Disc 2</Name><Payloads><Payload folder=\"F\">Extra</Payload></Payloads>"
    "</Volume></Media></Setup>";

// The installed-products database needs root to make its folders.
#define REQUIRE_DATABASE() \
  if (::geteuid() != 0) GTEST_SKIP() << "the installed-products database needs root"

// Without setup data the list is empty. The order of the volumes matters, because a volume's place
// in the list becomes the volume order of the source.
std::vector<ConfigurationData::VolumeInfo> Volumes(
    std::shared_ptr<ConfigurationData::ConfigurationDataStore> const& setup) {
  std::vector<ConfigurationData::VolumeInfo> volumes;
  auto into = std::back_inserter(volumes);
  if (setup) setup->VolumeInfoList().Get(into);
  return volumes;
}

// One payload "F" on a medium, its media source built as the enumeration
// builds it.
struct Loaded {
  // Throws when the proxy cannot be loaded, and lets exceptions from the source's own constructor
  // through; the tests on bad setup data rely on the latter.
  Loaded(Medium const& medium, std::string const& folder) {
    setup = std::make_shared<ConfigurationData::ConfigurationDataStore>();
    // A missing or unreadable "Setup.xml" becomes a null setup and thus an empty volume list, so a
    // test may leave the file out.
    if (!setup->Load(medium.Payloads() + "/Setup.xml")) setup.reset();
    store = std::make_shared<PayloadProxy::ProxyFileDataStore>();
    // The folder name is also the base name of its files: "F" leads to "/payloads/F/F.proxy.xml"
    // and "/payloads/F/F.dmg" below the medium's root.
    const std::string base = medium.Payloads() + "/" + folder + "/" + folder;
    if (!store->Load(base + ".proxy.xml")) throw std::runtime_error("proxy not loaded");
    volumes = Volumes(setup);
    source = std::make_unique<PayloadMediaSource>(FileSystemPath(medium.Root()),
                                                  FileSystemPath(base + ".dmg"), store, volumes);
  }
  std::shared_ptr<ConfigurationData::ConfigurationDataStore> setup;
  std::shared_ptr<PayloadProxy::ProxyFileDataStore> store;
  std::vector<ConfigurationData::VolumeInfo> volumes;
  // Declared last, so it is destroyed first, before the store and the volumes it was built from.
  std::unique_ptr<PayloadMediaSource> source;
};

// A log file of the test's own, to read what Update writes.
struct CapturedLog {
  CapturedLog() : path(dir.Path() + "/capture.log"), logger(mutex, path) {
    logger.SetLevel(LogAppender::kLogDebug);
  }
  std::string Text() const { return testsupport::ReadFile(path); }
  // Members are initialised in the order of declaration, whatever the constructor's list says. The
  // folder has to exist before the path is made from it, and the path and mutex before the logger
  // receives them, so these four lines must keep their order.
  testsupport::TempDir dir;
  std::string path;
  std::mutex mutex;
  Logger logger;
};

// Records the payload `code` in the collection `collection` (made first).
void AddPayload(vuskiSession* session, char const* collection, char const* code,
                char const* const* upgrades = nullptr) {
  // ASSERT macros return from the function they stand in. A failure here ends this helper and is
  // recorded, but the calling test goes on.
  ASSERT_EQ(kVuskStatusSuccess, vuskAddCollection(session, collection, code));
  // The list of upgraded codes ends with a null pointer; leaving the argument out means that the
  // payload upgrades nothing.
  ASSERT_EQ(kVuskStatusSuccess,
            vuskAddPayload(session, collection, code, "f", "n", "1", "s", nullptr, upgrades));
}

void Record(vuskiSession* session, char const* code, char const* key, char const* value) {
  ASSERT_EQ(kVuskStatusSuccess, vuskSetPayloadData(session, code, 5, key, value)) << key;
}

// The folder attribute is compared in full and with its case, so neither "f" nor "FF" stands for
// folder "F". Volumes without payloads are passed over but still counted.
TEST(PayloadMediaSource, FindsThePayloadsVolumeInSetupOrder) {
  struct Case {
    const char* name;
    std::string media;  // the Media element's content
    PayloadMediaSource::MediaType type;
    // Counted from one. For a payload on no volume it is one past the last: two volumes give 3,
    // one gives 2 and none gives 1.
    unsigned short order;
    std::string mediaName;
  } cases[] = {
      {"second volume after one without payloads",
       "<Volume><Name>Disc 1</Name></Volume>"
       "<Volume><Name>Disc 2</Name><Payloads><Payload folder=\"F\">Extra</Payload></Payloads>"
       "</Volume>",
       PayloadMediaSource::kMediaTypeRemovable, 2, "Disc 2"},
      {"first volume, second entry",
       "<Volume><Name>Disc 1</Name><Payloads><Payload folder=\"G\"/><Payload folder=\"F\"/>"
       "</Payloads></Volume>",
       PayloadMediaSource::kMediaTypeRemovable, 1, "Disc 1"},
      {"on no volume of two",
       "<Volume><Name>Disc 1</Name><Payloads><Payload folder=\"G\"/></Payloads></Volume>"
       "<Volume><Name>Disc 2</Name><Payloads><Payload folder=\"f\"/></Payloads></Volume>",
       PayloadMediaSource::kMediaTypeLocal, 3, ""},
      {"no prefix match",
       "<Volume><Name>Disc 1</Name><Payloads><Payload folder=\"FF\"/></Payloads></Volume>",
       PayloadMediaSource::kMediaTypeLocal, 2, ""},
      {"no volumes at all", "", PayloadMediaSource::kMediaTypeLocal, 1, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The system root is shared by the rows, so the running number gives each its own medium:
    // "Medium 1", "Medium 2" and so on.
    Medium medium(CurrentRoot().Resolve("/Applications/Medium " + std::to_string(++n)));
    medium.Add("F", {"CODE-F"});
    medium.Setup("<Setup><Media>" + c.media + "</Media></Setup>");
    Loaded loaded(medium, "F");
    EXPECT_EQ(c.type, loaded.source->GetMediaType()) << c.name;
    EXPECT_EQ(c.order, loaded.source->GetVolumeOrder()) << c.name;
    EXPECT_EQ(c.mediaName, loaded.source->GetMediaName()) << c.name;
    EXPECT_EQ("/payloads/F/F.dmg", loaded.source->GetRelativePath()) << c.name;
    EXPECT_EQ("CODE-F", loaded.source->GetOriginalCode()) << c.name;
    // Nothing has been recorded as an upgrade of this code, so the effective code equals the
    // original one.
    EXPECT_EQ("CODE-F", loaded.source->GetEffectiveCode()) << c.name;
    if (c.type == PayloadMediaSource::kMediaTypeRemovable) {
      // The root of the volume that holds the image: here the system root's.
      EXPECT_EQ(CurrentRoot().Path(), loaded.source->GetPath().AsUTF8String()) << c.name;
    }
  }
}

// The source's constructor throws for such data. The messages name the payload being looked up,
// "F", and not the faulty entry, which has no folder to name.
TEST(PayloadMediaSource, RefusesVolumeEntriesWithoutFolderOrName) {
  struct Case {
    const char* name;
    std::string media;
    std::string message;
  } cases[] = {
      {"Payload without folder",
       "<Volume><Name>Disc 1</Name><Payloads><Payload>x</Payload></Payloads></Volume>",
       "Invalid configuration data.  @folder not specified for PayloadLocation: F"},
      {"Payload with an empty folder",
       "<Volume><Name>Disc 1</Name><Payloads><Payload folder=\"\"/></Payloads></Volume>",
       "Invalid configuration data.  @folder not specified for PayloadLocation: F"},
      {"Volume without name", "<Volume><Payloads><Payload folder=\"F\"/></Payloads></Volume>",
       "Invalid configuration data.  Unable to get location for folder: F"},
  };
  for (const Case& c : cases) {
    testsupport::TempDir dir;
    Medium medium(dir.Path());
    medium.Add("F", {"CODE-F"});
    medium.Setup("<Setup><Media>" + c.media + "</Media></Setup>");
    try {
      Loaded loaded(medium, "F");
      // Reached just when the constructor returned normally.
      ADD_FAILURE() << c.name << ": no exception";
    } catch (std::runtime_error const& error) {
      // The text has to be compared because a proxy that fails to load throws the same exception
      // type from Loaded.
      EXPECT_EQ(c.message, error.what()) << c.name;
    }
  }
}

// The decisions of Update, for a medium on a fixed or a removable volume.
TEST(PayloadMediaSource, UpdateChoosesLocalOrRemovableSource) {
  // An existing image on a fixed medium wins, even if the setup names a volume. On a removable
  // medium, or with the image missing, the named volume is used. Without a name, a missing image
  // falls back to the local path, while a removable medium with no engine to ask leaves the path
  // as it was.
  struct Case {
    const char* name;
    bool removableMedium;
    bool imageExists;
    bool named;  // "Setup.xml" puts the payload on the volume "Disc 2" at "Extra"
    PayloadMediaSource::MediaType type;
    std::string path;  // "local", "removable" or "unchanged"
    std::string logLine;
  } cases[] = {
      {"fixed medium, image there", false, true, false, PayloadMediaSource::kMediaTypeLocal,
       "local", "Ignoring original data since install source is local"},
      {"fixed medium, image there, named", false, true, true, PayloadMediaSource::kMediaTypeLocal,
       "local", "Ignoring original data since install source is local"},
      {"removable medium, image there, named", true, true, true,
       PayloadMediaSource::kMediaTypeRemovable, "removable",
       "Updated install source from removable media info"},
      {"removable medium, image there, unnamed, no engine", true, true, false,
       PayloadMediaSource::kMediaTypeLocal, "unchanged", ""},
      {"image missing, named", false, false, true, PayloadMediaSource::kMediaTypeRemovable,
       "removable", "Updated install source from removable media info"},
      {"image missing, unnamed", false, false, false, PayloadMediaSource::kMediaTypeLocal, "local",
       "Payload path does not exist and no media record specified."},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string number = std::to_string(++n);
    // A path as seen inside the test's system root; Resolve turns it into the real location on
    // disk before the medium is built there.
    const std::string mac =
        c.removableMedium ? "/Volumes/Install Disc " + number : "/Applications/Medium " + number;
    if (c.removableMedium) {
      payloadtest::DeclareVolume(mac, "removable=1 writable=0 name=\"Install Disc\"");
    }
    Medium medium(CurrentRoot().Resolve(mac));
    // The proxy has to be of the native kind here: one that carries just a code makes Update
    // return false before it decides anything, as a later test shows.
    medium.Add("F", payloadtest::Native("CODE-F"), c.imageExists);
    medium.Setup(c.named ? kExtraOnDisc2 : "<Setup/>");
    Loaded loaded(medium, "F");
    // Taken as a copy before the call, since Update changes the source in place and the
    // "unchanged" row needs the old path.
    const FileSystemPath before = loaded.source->GetPath();

    // A new log for each row, so a line written for an earlier one cannot satisfy the searches
    // below.
    CapturedLog log;
    // The first argument is the engine, absent here. Update returns true even when the image is
    // missing, because it still settles on a path.
    EXPECT_TRUE(
        loaded.source->Update(nullptr, loaded.store, FileSystemPath(medium.Root()), &log.logger))
        << c.name;
    EXPECT_EQ(c.type, loaded.source->GetMediaType()) << c.name;
    std::string expected = before.AsUTF8String();
    if (c.path == "local") expected = medium.Root() + "/payloads/F/F.dmg";
    if (c.path == "removable") {
      // Put together from the mount folder, the volume's name, the payload's location on it and
      // the relative path: "/Volumes", "/Disc 2", "/Extra", "/payloads/F/F.dmg". The name of the
      // mounted medium, "Install Disc" with a number, plays no part.
      expected = CurrentRoot().Resolve("/Volumes") + "/Disc 2/Extra/payloads/F/F.dmg";
    }
    EXPECT_EQ(expected, loaded.source->GetPath().AsUTF8String()) << c.name;
    // Volume order and media name are kept whichever way is chosen.
    EXPECT_EQ(c.named ? 2 : 1, loaded.source->GetVolumeOrder()) << c.name;
    EXPECT_EQ(c.named ? "Disc 2" : "", loaded.source->GetMediaName()) << c.name;

    const std::string text = log.Text();
    EXPECT_NE(std::string::npos, text.find("Updating media info for: CODE-F, Effective: CODE-F"))
        << c.name;
    // The unchanged row expects no particular reason in the log, just the opening line and the
    // final path.
    if (!c.logLine.empty()) {
      EXPECT_NE(std::string::npos, text.find(c.logLine)) << c.name;
    }
    EXPECT_NE(std::string::npos, text.find(loaded.source->GetPath().AsUTF8String())) << c.name;
  }
}

// With neither an image nor a "Setup.xml", the result has to match the "image missing, unnamed"
// row of the table above, now with a null logger.
TEST(PayloadMediaSource, UpdateWithoutLoggerDecidesTheSame) {
  testsupport::TempDir dir;
  Medium medium(dir.Path());
  medium.Add("F", payloadtest::Native("CODE-F"), /*withImage=*/false);
  Loaded loaded(medium, "F");
  EXPECT_TRUE(loaded.source->Update(nullptr, loaded.store, FileSystemPath(medium.Root()), nullptr));
  EXPECT_EQ(PayloadMediaSource::kMediaTypeLocal, loaded.source->GetMediaType());
  EXPECT_EQ(medium.Root() + "/payloads/F/F.dmg", loaded.source->GetPath().AsUTF8String());
}

// A payload not made for this installer whose package has the given metadata.
Proxy ThirdParty(std::string const& metadata) {
  Proxy proxy;
  proxy.code = "CODE-F";
  // The family is what makes Update look for a package instead of the image.
  proxy.family = "NonVeltoPayload";
  // The metadata is inserted as raw XML, so a caller can supply a name, a name script or nothing.
  proxy.extra = "  <ThirdPartyComponent><Metadata><Type>cfmApplication</Type>" + metadata +
                "</Metadata></ThirdPartyComponent>\n";
  return proxy;
}

// Image and package are present in opposite rows. Were the image consulted, the last row, which
// has an image but no package, would wrongly come out as local.
TEST(PayloadMediaSource, UpdateReadsAThirdPartyPayloadFromItsPackage) {
  struct Case {
    const char* name;
    bool packageThere;
    bool named;  // "Setup.xml" puts the payload on the volume "Disc 2" at "Extra"
    PayloadMediaSource::MediaType type;
    std::string path;  // below the medium, or below "/Volumes" for a removable source
  } cases[] = {
      {"package on the medium", true, false, PayloadMediaSource::kMediaTypeLocal,
       "/payloads/F/setup.sh"},
      {"package on the medium, named", true, true, PayloadMediaSource::kMediaTypeLocal,
       "/payloads/F/setup.sh"},
      {"package elsewhere, named", false, true, PayloadMediaSource::kMediaTypeRemovable,
       "/Disc 2/Extra/payloads/F/setup.sh"},
  };
  for (const Case& c : cases) {
    testsupport::TempDir dir;
    Medium medium(dir.Path());
    // The image beside the proxy is what a native payload would be read from;
    // its presence must not decide anything for a third party payload.
    medium.Add("F", ThirdParty("<Name>setup.sh</Name>"), /*withImage=*/!c.packageThere);
    if (c.packageThere) medium.AddFile("F", "setup.sh", "#!/bin/sh\n");
    medium.Setup(c.named ? kExtraOnDisc2 : "<Setup/>");
    Loaded loaded(medium, "F");
    // The source starts out with the image's relative path; Update is what replaces the file name
    // with the package's.
    ASSERT_EQ("/payloads/F/F.dmg", loaded.source->GetRelativePath()) << c.name;

    CapturedLog log;
    ASSERT_TRUE(
        loaded.source->Update(nullptr, loaded.store, FileSystemPath(medium.Root()), &log.logger))
        << c.name;
    EXPECT_EQ("/payloads/F/setup.sh", loaded.source->GetRelativePath()) << c.name;
    EXPECT_EQ(c.type, loaded.source->GetMediaType()) << c.name;
    // A local package is expected below the medium, a removable one below the mount folder, where
    // the row's path already includes the volume and the location: "/Disc
    // 2/Extra/payloads/F/setup.sh".
    const std::string base = c.type == PayloadMediaSource::kMediaTypeLocal
                                 ? medium.Root()
                                 : CurrentRoot().Resolve("/Volumes");
    EXPECT_EQ(base + c.path, loaded.source->GetPath().AsUTF8String()) << c.name;
    EXPECT_EQ(std::string::npos, log.Text().find("Payload path does not exist")) << c.name;
  }
}

// Update gives up before it logs or changes anything when it cannot tell what
// kind of payload it has, or where a third party payload's package is.
TEST(PayloadMediaSource, UpdateFailsForUnknownKindOrUnusablePackageName) {
  // A package name has to be a plain file name inside the payload's folder. "../../escape.sh"
  // taken from "/payloads/F" would end at the medium's root, and ".", ".." and a subfolder are
  // refused as well. A name script needs an engine, and none is passed.
  struct Case {
    const char* name;
    Proxy proxy;
  } cases[] = {
      {"no Satisfies entry", Proxy{"CODE-F"}},
      {"package name climbs out", ThirdParty("<Name>../../escape.sh</Name>")},
      {"package name in a subfolder", ThirdParty("<Name>sub/setup.sh</Name>")},
      {"package name is the parent", ThirdParty("<Name>..</Name>")},
      {"package name is the folder", ThirdParty("<Name>.</Name>")},
      {"no package name", ThirdParty("")},
      {"name script without an engine", ThirdParty("<NameScript>'setup.sh'</NameScript>")},
  };
  for (const Case& c : cases) {
    testsupport::TempDir dir;
    Medium medium(dir.Path());
    medium.Add("F", c.proxy);
    Loaded loaded(medium, "F");
    // Kept as text from before the call, to show that a failed Update leaves the path alone.
    const std::string before = loaded.source->GetPath().AsUTF8String();

    CapturedLog log;
    EXPECT_FALSE(
        loaded.source->Update(nullptr, loaded.store, FileSystemPath(medium.Root()), &log.logger))
        << c.name;
    EXPECT_EQ("/payloads/F/F.dmg", loaded.source->GetRelativePath()) << c.name;
    EXPECT_EQ(before, loaded.source->GetPath().AsUTF8String()) << c.name;
    // The opening log line is absent too, so the checks that fail come before the first thing
    // Update writes.
    EXPECT_EQ(std::string::npos, log.Text().find("Updating media info")) << c.name;
  }
}

TEST(PayloadMediaSource, DumpShowsTheRecordOnOneLine) {
  // A new record starts as local, with volume order 0 and not upgraded. Zero cannot be mistaken
  // for a place found by the search, which counts from 1.
  PayloadMediaSource::PayloadMediaInfo info;
  EXPECT_EQ(PayloadMediaSource::kMediaTypeLocal, info.type);
  EXPECT_EQ(0, info.volumeOrder);
  EXPECT_FALSE(info.upgraded);
  info.type = PayloadMediaSource::kMediaTypeRemovable;
  info.volumeOrder = 2;
  info.mediaName = "Disc 2";
  info.path = FileSystemPath("/Volumes/Disc 2/payloads/F/F.dmg");
  // Set although the expected text does not mention it: the upgrade mark is not part of the dumped
  // line. The type appears as its number, 1 for removable.
  info.upgraded = true;
  EXPECT_EQ("Type: 1, Volume Order: 2, Media Name: Disc 2, Path: /Volumes/Disc 2/payloads/F/F.dmg",
            info.Dump());
}

// Copy construction and assignment differ in what becomes of the codes: a new copy has empty ones,
// while an assigned source keeps those it already had.
TEST(PayloadMediaSource, CopiesCarryTheRecordButNotTheCodes) {
  testsupport::TempDir dir;
  Medium medium(dir.Path());
  medium.Add("F", {"CODE-F"});
  medium.Add("G", {"CODE-G"});
  // Just "F" is on a volume, so the two sources start out with different records and an assignment
  // between them can be seen.
  medium.Setup(
      "<Setup><Media><Volume><Name>Disc 1</Name><Payloads><Payload folder=\"F\">Loc</Payload>"
      "</Payloads></Volume></Media></Setup>");
  Loaded f(medium, "F");
  Loaded g(medium, "G");

  PayloadMediaSource copy(*f.source);
  EXPECT_EQ("", copy.GetOriginalCode());
  EXPECT_EQ("", copy.GetEffectiveCode());
  EXPECT_EQ(f.source->GetMediaType(), copy.GetMediaType());
  EXPECT_EQ(f.source->GetVolumeOrder(), copy.GetVolumeOrder());
  EXPECT_EQ(f.source->GetMediaName(), copy.GetMediaName());
  EXPECT_EQ(f.source->GetPath().AsUTF8String(), copy.GetPath().AsUTF8String());
  EXPECT_EQ(f.source->GetRelativePath(), copy.GetRelativePath());

  PayloadMediaSource& assigned = *g.source;
  assigned = *f.source;
  // The target now describes where F's image is but still answers with its own code.
  EXPECT_EQ("CODE-G", assigned.GetOriginalCode());
  EXPECT_EQ("Disc 1", assigned.GetMediaName());
  EXPECT_EQ("/payloads/F/F.dmg", assigned.GetRelativePath());
  // Assigning a source to itself must not clear the record before reading it; the media name "Disc
  // 1" would be lost.
  assigned = assigned;
  EXPECT_EQ("CODE-G", assigned.GetOriginalCode());
  EXPECT_EQ("Disc 1", assigned.GetMediaName());
}

TEST(PayloadMediaSource, ReadsTheStoredMediaRecord) {
  // The macro skips by returning from the enclosing function, so it has to stand in the test body,
  // ahead of the first database call.
  REQUIRE_DATABASE();
  // Just the type text "1" is read as removable; "2", "true" and an empty text are local. The
  // order is taken from leading digits, so "3x" gives 3 and "x" gives 0. The media name may be
  // missing, but without a type or a path the lookup returns false.
  struct Case {
    const char* name;
    // A null in this or the following texts means that the value is not stored at all, which
    // differs from storing an empty text.
    char const* type;
    char const* order;
    char const* path;
    char const* mediaName;
    bool result;
    PayloadMediaSource::MediaType expectedType;
    unsigned short expectedOrder;
    std::string expectedName;
  } cases[] = {
      {"removable", "1", "2", "/Volumes/Disc/p.dmg", "Disc", true,
       PayloadMediaSource::kMediaTypeRemovable, 2, "Disc"},
      {"type 2 is local", "2", "3x", "/p.dmg", "N", true, PayloadMediaSource::kMediaTypeLocal, 3,
       "N"},
      {"type true is local", "true", "x", "/p.dmg", "N", true, PayloadMediaSource::kMediaTypeLocal,
       0, "N"},
      {"empty type is local, no name", "", "1", "/p.dmg", nullptr, true,
       PayloadMediaSource::kMediaTypeLocal, 1, ""},
      {"no path", "1", "1", nullptr, "N", false, PayloadMediaSource::kMediaTypeLocal, 9, "old"},
      {"no type", nullptr, "1", "/p.dmg", "N", false, PayloadMediaSource::kMediaTypeLocal, 9,
       "old"},
  };
  vuskiSession* session = nullptr;
  ASSERT_EQ(kVuskStatusSuccess, vuskOpenSession(&session));
  int n = 0;
  for (const Case& c : cases) {
    // A payload and collection of its own for each row, "P0" in "KP0" first, so a value left out
    // of one row cannot be answered by another's.
    const std::string code = "P" + std::to_string(n++);
    AddPayload(session, ("K" + code).c_str(), code.c_str());
    if (c.type) Record(session, code.c_str(), "mediaType", c.type);
    if (c.order) Record(session, code.c_str(), "mediaVolumeIndex", c.order);
    if (c.path) Record(session, code.c_str(), "mediaPath", c.path);
    if (c.mediaName) Record(session, code.c_str(), "mediaName", c.mediaName);

    // The outputs start with recognisable values, and a lookup that returns false has to leave
    // them alone. In the row without a path a type of "1" is stored, yet the output has to stay
    // local.
    PayloadMediaSource::MediaType type = PayloadMediaSource::kMediaTypeLocal;
    unsigned short order = 9;
    FileSystemPath path("/old");
    std::string name = "old";
    EXPECT_EQ(c.result,
              PayloadMediaSource::GetVUSKMediaInformation(session, code, type, order, path, name))
        << c.name;
    EXPECT_EQ(c.expectedType, type) << c.name;
    EXPECT_EQ(c.expectedOrder, order) << c.name;
    EXPECT_EQ(c.expectedName, name) << c.name;
    EXPECT_EQ(c.result ? std::string(c.path) : "/old", path.AsUTF8String()) << c.name;
  }
  // A stored path that is not absolute raises an exception, unlike a missing one, which just gives
  // false.
  AddPayload(session, "KBAD", "BAD");
  Record(session, "BAD", "mediaType", "1");
  Record(session, "BAD", "mediaVolumeIndex", "1");
  Record(session, "BAD", "mediaPath", "relative/path");
  PayloadMediaSource::MediaType type = PayloadMediaSource::kMediaTypeLocal;
  unsigned short order = 0;
  FileSystemPath path("/old");
  std::string name;
  EXPECT_THROW(PayloadMediaSource::GetVUSKMediaInformation(session, "BAD", type, order, path, name),
               std::runtime_error);
  // The stored type is "1", so finding local here shows that the type was not handed out before
  // the path proved unusable.
  EXPECT_EQ(PayloadMediaSource::kMediaTypeLocal, type);
  vuskCloseSession(session);
}

// Installs ORIG, then NEW which upgrades it; `withRecord` stores NEW's media
// record.
void RecordUpgrade(bool withRecord) {
  // Has to run before the source is built, because the source looks for upgrades in its
  // constructor.
  vuskiSession* session = nullptr;
  ASSERT_EQ(kVuskStatusSuccess, vuskOpenSession(&session));
  char const* const upgrades[] = {"ORIG", nullptr};
  AddPayload(session, "K1", "ORIG");
  ASSERT_EQ(kVuskStatusSuccess, vuskSetInstallState(session, "K1", "ORIG", 2));
  AddPayload(session, "K2", "NEW", upgrades);
  ASSERT_EQ(kVuskStatusSuccess, vuskSetInstallState(session, "K2", "NEW", 2));
  // Without these values the upgrade itself is still known, but not where its files came from.
  if (withRecord) {
    Record(session, "NEW", "mediaType", "1");
    Record(session, "NEW", "mediaVolumeIndex", "2");
    Record(session, "NEW", "mediaPath", "/Volumes/Old Disc/payloads/NEW/NEW.dmg");
    Record(session, "NEW", "mediaName", "Old Disc");
  }
  // Loaded receives no session, so the source has to find what was recorded here through the
  // database by itself.
  ASSERT_EQ(kVuskStatusSuccess, vuskCloseSession(session));
}

TEST(PayloadMediaSource, AnUpgradedPayloadIsReadWhereItsUpgradeCameFrom) {
  REQUIRE_DATABASE();
  RecordUpgrade(/*withRecord=*/true);
  testsupport::TempDir dir;
  Medium medium(dir.Path());
  medium.Add("O", payloadtest::Native("ORIG"));
  Loaded loaded(medium, "O");
  EXPECT_EQ("ORIG", loaded.source->GetOriginalCode());
  // The proxy says "ORIG"; the effective code comes from the recorded upgrade.
  EXPECT_EQ("NEW", loaded.source->GetEffectiveCode());

  CapturedLog log;
  ASSERT_TRUE(
      loaded.source->Update(nullptr, loaded.store, FileSystemPath(medium.Root()), &log.logger));
  // The medium lies in an ordinary folder and has no setup data, which by itself would never give
  // a removable source. The stored record decides instead.
  EXPECT_EQ(PayloadMediaSource::kMediaTypeRemovable, loaded.source->GetMediaType());
  EXPECT_EQ(2, loaded.source->GetVolumeOrder());
  EXPECT_EQ("Old Disc", loaded.source->GetMediaName());
  // The stored path is used as it was recorded, without being resolved against the system root or
  // joined with this medium.
  EXPECT_EQ("/Volumes/Old Disc/payloads/NEW/NEW.dmg", loaded.source->GetPath().AsUTF8String());
  EXPECT_NE(std::string::npos, log.Text().find("Updating media info for: ORIG, Effective: NEW"));
  EXPECT_NE(std::string::npos, log.Text().find("Payload has been upgraded"));
}

// A missing media record matters once an upgrade is recorded: other tests build sources with no
// record stored. Here the constructor throws, so there is no source on which Update could be
// called.
TEST(PayloadMediaSource, AnUpgradedPayloadWithoutStoredRecordCannotBeBuilt) {
  REQUIRE_DATABASE();
  RecordUpgrade(/*withRecord=*/false);
  testsupport::TempDir dir;
  Medium medium(dir.Path());
  medium.Add("O", {"ORIG"});
  try {
    Loaded loaded(medium, "O");
    ADD_FAILURE() << "no exception";
  } catch (std::runtime_error const& error) {
    // The message names the folder "O" on the medium, not the code "ORIG" or that of the upgrade.
    EXPECT_EQ(std::string("Invalid configuration data.  Unable to get upgrade location for "
                          "folder: O"),
              error.what());
  }
}

}  // namespace
