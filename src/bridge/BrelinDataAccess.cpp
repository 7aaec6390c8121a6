/*
 * Answers script calls that ask about the installer: its version, the session and its payloads,
 * command-line options, EULA texts, embedded streams and string files. The constructor registers
 * the handlers by name; a handler takes its arguments as strings, checks their count and returns
 * JSON text, either the data or an error object, so failures travel in the return value. Payload
 * handlers go from the engine's session manager to the accessor for a code and on to its proxy
 * store, and must expect each of these to be absent. Extracted streams leave state between calls:
 * a temporary folder, the files written and the finished answers.
 */
#include "bridge/BrelinDataAccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "bridge/BrelinJSPublisherUtilities.h"
#include "engine/DefaultSessionProperties.h"
#include "engine/InstallerEngine.h"
#include "foundation/Base64.h"
#include "foundation/ChangeDiffTypeImpl.h"
#include "foundation/FileSystemUtils.h"
#include "foundation/FileSystemUtilsMac.h"
#include "foundation/JSONUtilities.h"
#include "foundation/Logger.h"
#include "foundation/XmlDocument.h"
#include "foundation/XmlNode.h"
#include "payload/DeploymentFileDataStore.h"
#include "payload/PayloadAccessor.h"
#include "payload/PayloadProxyFileConstants.h"
#include "payload/PayloadSessionManager.h"
#include "payload/ProxyFileDataStore.h"

using BrelinJSPublisherUtilities::JSResult;
using BrelinJSPublisherUtilities::MakeJSONErrorObj;
using StringMap = std::map<std::string, std::string>;

namespace {

// The installer's own version, as stored with every install it makes.
const std::string kSetupVersion = "1.1.4.0";
// The oldest installer whose records this one still reads.
const std::string kCompatibleLowerBound = "0.0.66.0";

// The one option that GetCommandLineArguments does not pass on as it stands: it loads the file
// named by the value and reports what is in it.
const std::string kDeploymentFileOption = "deploymentFile";

// The string files that pages load.
const std::string stringNodeName = "String";
// Its value becomes the key in the answer, so an element without it is skipped.
const std::string stringIDAttribute = "stringID";

// Builds the text a handler returns in place of data. The extras are details for the page, such as
// the code that was not found; they are taken by value so that they can be moved on.
std::string Error(JSResult code, StringMap extras = {}) {
  return MakeJSONErrorObj(code, std::move(extras));
}

std::string Serialize(JSONUtilities::JSONObject const& object) {
  std::ostringstream out;
  object.Serialize(out);
  return out.str();
}

// For properties that carry yes or no as the text "1" or "0". Others in the same entry, such as
// "isFixed", are added as a bool, so a reader of the JSON has to treat the two kinds differently.
char const* Flag(bool value) { return value ? "1" : "0"; }

// Adds one payload's entry to "payloadMap".
class SessionVeltoCodeToJSON {
 public:
  // The map and the engine are held by plain pointer and must outlive this object; GetSessionData
  // keeps it as a local for the length of one call.
  SessionVeltoCodeToJSON(JSONUtilities::JSONObject* payloadMap, InstallerEngine* engine,
                         std::string driverCode)
      : payloadMap_(payloadMap), engine_(engine), driverCode_(std::move(driverCode)) {}

  // The entry is added before the payload is looked up, so a code without an accessor or proxy
  // store still appears in the map, as an empty object. After that the fields fall into two
  // groups: some are written whatever the store answers, others only when it has a value, and for
  // those a missing key means "not stated".
  void operator()(std::string const& code) const {
    JSONUtilities::JSONObject* entry = payloadMap_->AddObject(code);
    std::shared_ptr<PayloadSessionManager> session = engine_->GetPayloadSessionManager();
    std::shared_ptr<PayloadAccessor> accessor =
        session ? session->GetPayloadAccessorForVeltoCode(code) : nullptr;
    if (!accessor || !accessor->proxyStore) return;
    PayloadProxy::ProxyFileDataStore& store = *accessor->proxyStore;
    const std::string& platform = PayloadProxyFileConstants::kPlatformCurrent;

    std::string version;
    store.Version().Get(version);
    entry->AddProperty("version", version);
    // Always empty here; the key is present so that each described payload has it.
    entry->AddProperty("installAction", std::string());
    entry->AddProperty("driverPayload", Flag(code == driverCode_));

    StringMap buildInfo;
    store.BuildInfo().Get(buildInfo);
    entry->AddObject("BuildInfo")->AddPropertyMap(buildInfo);

    StringMap installerProperties;
    store.InstallerProperties().Get(installerProperties);
    // These go straight into the entry beside "version" and the other fixed keys, unlike the build
    // info, which gets an object of its own.
    entry->AddPropertyMap(installerProperties);

    std::string defaultFolder, folderName;
    bool isFixed = false;
    // Asked for the current platform only; folders that the payload states for other platforms do
    // not reach the answer.
    store.GetInstallDirInfoForPlatform(platform, defaultFolder, folderName, isFixed);
    JSONUtilities::JSONObject* installDir = entry->AddObject("INSTALLDIR");
    installDir->AddProperty("default", defaultFolder);
    installDir->AddProperty("folderName", folderName);
    installDir->AddProperty("isFixed", isFixed);

    std::vector<std::string> languages;
    auto languagesOut = std::back_inserter(languages);
    store.Languages().Get(languagesOut);
    entry->AddArray("Languages", languages);

    bool independent = false;
    // The key is left out when the store has no answer, which keeps "unknown" apart from a stated
    // false.
    if (store.IsLanguageIndependent(independent)) {
      entry->AddProperty("isLanguageIndependent", independent);
    }

    std::vector<PayloadProxy::SatisfiesProductInfoData> satisfies;
    auto satisfiesOut = std::back_inserter(satisfies);
    // Written as a single object, so it needs exactly one product: with none or with two entries
    // the "Satisfies" key is absent.
    if (store.Satisfies().Get(satisfiesOut) && satisfies.size() == 1) {
      std::string family, productName, productVersion;
      satisfies[0].Family().Get(family);
      satisfies[0].ProductName().Get(productName);
      satisfies[0].Version().Get(productVersion);
      JSONUtilities::JSONObject* object = entry->AddObject("Satisfies");
      object->AddProperty("family", family);
      object->AddProperty("productName", productName);
      object->AddProperty("version", productVersion);
    }

    std::vector<PayloadProxy::RequiresProductInfoData> required;
    auto requiresOut = std::back_inserter(required);
    // Any number of products can be required, so this is an array with one object per product, and
    // no key at all when the list is empty.
    if (store.Requires().Get(requiresOut) && !required.empty()) {
      JSONUtilities::JSONObjectArray* array = entry->AddObjectArray("Requires");
      for (PayloadProxy::RequiresProductInfoData& product : required) {
        std::string family, productName, minVersion, visible;
        product.Family().Get(family);
        product.ProductName().Get(productName);
        product.MinVersion().Get(minVersion);
        product.Visible().Get(visible);
        JSONUtilities::JSONObject* object = array->AddObject();
        object->AddProperty("family", family);
        object->AddProperty("productName", productName);
        object->AddProperty("minVersion", minVersion);
        object->AddProperty("visible", visible);
      }
    }

    std::vector<std::string> upgrades;
    auto upgradesOut = std::back_inserter(upgrades);
    if (store.Upgrades().Get(upgradesOut) && !upgrades.empty()) {
      entry->AddArray("Upgrades", upgrades);
    }
    std::vector<std::string> conflicts;
    auto conflictsOut = std::back_inserter(conflicts);
    if (store.Conflicts().Get(conflictsOut) && !conflicts.empty()) {
      entry->AddArray("Conflicts", conflicts);
    }

    StringMap eulas;
    if (store.EULAFiles().Get(eulas) && !eulas.empty()) {
      std::vector<std::string> eulaLanguages;
      // Only the language names go into the entry. The texts are stored as Base64 and are fetched
      // one payload at a time through GetEULASForVeltoCode.
      for (auto const& [language, text] : eulas) eulaLanguages.push_back(language);
      entry->AddArray("EULALanguages", eulaLanguages);
    }

    std::map<std::string, bool> processes;
    // The map gives each process pattern once, with a flag that says whether it is blocking; both
    // are passed on for the current platform.
    if (store.GetConflictingProcessesForPlatform(platform, processes) && !processes.empty()) {
      JSONUtilities::JSONObjectArray* array = entry->AddObjectArray("ConflictingProcesses");
      for (auto const& [name, blocking] : processes) {
        JSONUtilities::JSONObject* object = array->AddObject();
        object->AddProperty("pattern", name);
        object->AddProperty("blocking", blocking);
      }
    }

    std::map<std::string, StringMap> addRemoveInfo;
    if (store.GetAllAddRemoveInfoData(addRemoveInfo) > 0) {
      JSONUtilities::JSONObject* object = entry->AddObject("AddRemoveInfo");
      for (auto const& [child, texts] : addRemoveInfo) {
        // A child without texts is skipped, so "AddRemoveInfo" can be an empty object when every
        // child is empty.
        if (!texts.empty()) object->AddObject(child)->AddPropertyMap(texts);
      }
    }

    bool suppress = false;
    if (store.GetSuppressUninstallerForPlatform(platform, suppress)) {
      entry->AddProperty("suppressUninstaller", suppress);
    }

    int userPreferences = 0;
    // Set back to 0 when the read fails, so the key is always written and does not depend on what
    // a failed Get left in the variable.
    if (!store.UserPreferencesFlag().Get(userPreferences)) userPreferences = 0;
    entry->AddProperty("userPreferences", userPreferences);

    std::string systemRequirements;
    if (store.SystemRequirementsJSON().Get(systemRequirements) && !systemRequirements.empty()) {
      // Handed on as one string property and not parsed here; a reader that wants the fields has
      // to parse this text itself.
      entry->AddProperty("SystemRequirements", systemRequirements);
    }

    std::vector<PayloadProxy::InstallDestinationMetadata> destinations;
    auto destinationsOut = std::back_inserter(destinations);
    if (store.InstallDestinationData().Get(destinationsOut) && !destinations.empty()) {
      JSONUtilities::JSONObjectArray* array = entry->AddObjectArray("InstallDestinationData");
      for (PayloadProxy::InstallDestinationMetadata& destination : destinations) {
        std::string root, totalSize, maxPathComponent;
        destination.Root().Get(root);
        destination.TotalSize().Get(totalSize);
        destination.MaxPathComponent().Get(maxPathComponent);
        JSONUtilities::JSONObject* object = array->AddObject();
        object->AddProperty("root", root);
        object->AddProperty("totalSize", totalSize);
        object->AddProperty("maxPathComponent", maxPathComponent);
      }
    }

    // Comes from the accessor, not from the proxy store: it tells where the payload's medium is,
    // and is written for each payload that got this far.
    const PayloadMediaSource& media = accessor->mediaSource;
    JSONUtilities::JSONObject* mediaInfo = entry->AddObject("MediaInfo");
    mediaInfo->AddProperty("type", media.GetMediaType());
    mediaInfo->AddProperty("volumeIndex", media.GetVolumeOrder());
    mediaInfo->AddProperty("path", media.GetPath().AsUTF8String());
    mediaInfo->AddProperty("mediaName", media.GetMediaName());

    std::string manifestErrors;
    if (store.ManifestErrors().Get(manifestErrors) && !manifestErrors.empty()) {
      // Only the fact that there are errors is reported; their text stays in the store.
      entry->AddProperty("hasManifestErrors", "1");
    }
  }

 private:
  JSONUtilities::JSONObject* payloadMap_;
  InstallerEngine* engine_;
  std::string driverCode_;
};

// Adds one "String" element of a string file to the result.
class StringNodeToJSON {
 public:
  StringNodeToJSON(JSONUtilities::JSONObject* result, std::string language, unsigned long* count)
      : result_(result), language_(std::move(language)), count_(count) {}

  // Turns one element into an object keyed by its id, with the child element names as languages.
  // For an id "ok" with children en_US "OK" and de_DE "Gut", an empty language gives both under
  // "ok", while "de_DE" gives only {"de_DE": "Gut"}. Elements of another name or without an id add
  // nothing and are not counted.
  void operator()(XmlNode const& node) const {
    if (node.NodeName() != stringNodeName) return;
    const std::string id = node.GetAttribute(stringIDAttribute);
    if (id.empty()) return;
    JSONUtilities::JSONObject* strings = result_->AddObject(id);
    for (XmlNode const& child : node.ChildNodes()) {
      if (language_.empty()) {
        strings->AddProperty(child.NodeName(), child.GetNodeValue());
      } else if (child.NodeName() == language_) {
        strings->AddProperty(language_, child.GetNodeValue());
        // The first child of the wanted language wins; later ones with the same name are not
        // looked at.
        break;
      }
    }
    // Counts the element even when no child matched the language, in which case its id stands in
    // the answer with an empty object. The counter is the caller's, reached by pointer because
    // this operator is const.
    ++*count_;
  }

 private:
  JSONUtilities::JSONObject* result_;
  std::string language_;
  unsigned long* count_;
};

// A stream's file name must stay one entry of the stream folder.
bool IsOnePathComponent(std::string const& name) {
  // The explicit length 2 puts the NUL character into the search set; without it the string would
  // end after the slash. A NUL inside a name matters because open() takes a C string and would
  // stop there, using a shorter name than the one checked.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

}  // namespace

BrelinDataAccess::BrelinDataAccess(InstallerEngine* engine, Logger* logger)
    : logger_(logger), engine_(engine) {
  // Checked once here so that the handlers can use engine_ without a test of their own. The
  // logger, in contrast, may be null, and LogError allows for that.
  if (!engine_)
    throw std::runtime_error("InstallerEngine instance not provided to BrelinDataAccess ctor");
  // The text is the name under which a script finds the handler, so changing one breaks the pages
  // that call it, even though the code still compiles.
  RegisterJSMemberMethod("GetNOLTBuildInfo", &BrelinDataAccess::GetNOLTBuildInfo);
  RegisterJSMemberMethod("GetDefaultProperties", &BrelinDataAccess::GetDefaultProperties);
  RegisterJSMemberMethod("GetSessionData", &BrelinDataAccess::GetSessionData);
  RegisterJSMemberMethod("GetEULASForVeltoCode", &BrelinDataAccess::GetEULASForVeltoCode);
  RegisterJSMemberMethod("GetRunningApplications", &BrelinDataAccess::GetRunningApplications);
  RegisterJSMemberMethod("LoadFile", &BrelinDataAccess::LoadFile);
  RegisterJSMemberMethod("GetSystemInfo", &BrelinDataAccess::GetSystemInfo);
  RegisterJSMemberMethod("GetCommandLineArguments", &BrelinDataAccess::GetCommandLineArguments);
  RegisterJSMemberMethod("GetFixedDriveInfo", &BrelinDataAccess::GetFixedDriveInfo);
  RegisterJSMemberMethod("GetStreamsForVeltoCode", &BrelinDataAccess::GetStreamsForVeltoCode);
  RegisterJSMemberMethod("GetVolumeStatisticsFromPath",
                         &BrelinDataAccess::GetVolumeStatisticsFromPath);
  RegisterJSMemberMethod("GetVUSK", &BrelinDataAccess::GetVUSK);
  RegisterJSMemberMethod("GetPathInformation", &BrelinDataAccess::GetPathInformation);
  RegisterJSMemberMethod("GetDirectoryTokenMap", &BrelinDataAccess::GetDirectoryTokenMap);
  RegisterJSMemberMethod("GetUserInfo", &BrelinDataAccess::GetUserInfo);
  RegisterJSMemberMethod("IsRestartNeeded", &BrelinDataAccess::IsRestartNeeded);
  RegisterJSMemberMethod("GetStringsForLanguage", &BrelinDataAccess::GetStringsForLanguage);
  RegisterJSMemberMethod("IsPortForProtocolAvailable",
                         &BrelinDataAccess::IsPortForProtocolAvailable);
  RegisterJSMemberMethod("SetSessionInitialized", &BrelinDataAccess::SetSessionInitialized);
  RegisterJSMemberMethod("GetPayloadPhysicalInstallState",
                         &BrelinDataAccess::GetPayloadPhysicalInstallState);
  RegisterJSMemberMethod("GetApplicationsForFileExtension",
                         &BrelinDataAccess::GetApplicationsForFileExtension);
  RegisterJSMemberMethod("GetApplicationInfo", &BrelinDataAccess::GetApplicationInfo);
  RegisterJSMemberMethod("GetApplicationInfoFromIdentifier",
                         &BrelinDataAccess::GetApplicationInfoFromIdentifier);
}

BrelinDataAccess::~BrelinDataAccess() = default;

void BrelinDataAccess::LogError(std::string const& text) const {
  if (logger_) logger_->AppendToLog(LogAppender::kLogError, text);
}

bool BrelinDataAccess::GetDefaultPropertiesMap(InstallerEngine* engine,
                                               std::map<std::string, std::string>& properties) {
  return DefaultSessionProperties::Get(engine, properties);
}

std::string BrelinDataAccess::GetNOLTBuildInfo(std::vector<std::string> const& args) {
  if (!args.empty()) return Error(BrelinJSPublisherUtilities::kJSResultInvalidArgumentCount);
  JSONUtilities::JSONObject result;
  JSONUtilities::JSONObject* version = result.AddObject("Version");
  version->AddProperty("major", 1);
  version->AddProperty("minor", 1);
  version->AddProperty("revision", 4);
  version->AddProperty("build", 0);
  version->AddProperty("compatibleUpperBound", kSetupVersion);
  version->AddProperty("compatibleLowerBound", kCompatibleLowerBound);
  return Serialize(result);
}

std::string BrelinDataAccess::GetDefaultProperties(std::vector<std::string> const& args) {
  if (!args.empty()) return Error(BrelinJSPublisherUtilities::kJSResultInvalidArgumentCount);
  StringMap properties;
  if (!GetDefaultPropertiesMap(engine_, properties)) {
    return Error(BrelinJSPublisherUtilities::kJSResultUnknownError);
  }
  JSONUtilities::JSONObject result;
  result.AddPropertyMap(properties);
  return Serialize(result);
}

std::string BrelinDataAccess::GetSessionData(std::vector<std::string> const& args) {
  if (!args.empty()) return Error(BrelinJSPublisherUtilities::kJSResultInvalidArgumentCount);
  std::shared_ptr<PayloadSessionManager> session = engine_->GetPayloadSessionManager();
  // Without a medium there is nothing to describe; an empty session reads as
  // one without payloads.
  const std::string key = session ? session->GetSessionKey() : std::string();
  const std::string driver = session ? session->GetDriverPayloadVeltoCode() : std::string();

  JSONUtilities::JSONObject result;
  result.AddProperty("key", key);
  result.AddProperty("driverPayloadID", driver);
  JSONUtilities::JSONObject* payloadMap = result.AddObject("payloadMap");
  if (session) {
    // The driver's code is passed along so that the payload equal to it can be marked with
    // "driverPayload" as "1".
    SessionVeltoCodeToJSON toJSON(payloadMap, engine_, driver);
    for (std::string const& code : session->GetSessionVeltoCodes()) toJSON(code);
  }
  return Serialize(result);
}

// Takes one number as text and treats anything but 0 as true, so "2" sets the flag just as "1"
// does. Text that is not a number is refused before the engine is touched.
std::string BrelinDataAccess::SetSessionInitialized(std::vector<std::string> const& args) {
  if (args.size() != 1) return Error(BrelinJSPublisherUtilities::kJSResultInvalidArgumentCount);
  int value = 0;
  if (!QRN::ChangeDiffTypeImpl<std::string, int>::ChangeType(args[0], value)) {
    return Error(BrelinJSPublisherUtilities::kJSResultInvalidArgument);
  }
  // Read before the new value is set, because the hook below is told both the old and the new
  // state.
  const bool previous = engine_->GetSessionInitialized();
  engine_->SetSessionInitialized(value != 0);
  ImplOnSessionInitializedUpdate(previous, value != 0, logger_);
  return BrelinJSPublisherUtilities::MakeJSONSuccessObj();
}

// Called by SetSessionInitialized once the engine holds the new value; this body ignores its
// arguments and does nothing.
void BrelinDataAccess::ImplOnSessionInitializedUpdate(bool, bool, Logger*) {}

// Sorts the options into two parts: plain ones are gathered in "Properties", and a deployment file
// is opened and described under "DeploymentData". Any fault in that file ends the call with an
// error, so a script never gets the plain options together with a half-read deployment.
std::string BrelinDataAccess::GetCommandLineArguments(std::vector<std::string> const& args) {
  if (!args.empty()) return Error(BrelinJSPublisherUtilities::kJSResultInvalidArgumentCount);
  JSONUtilities::JSONObject result;
  StringMap properties;
  std::shared_ptr<InstallerEngine::StringMap> options = engine_->GetArgumentMap();
  // A named empty map gives the loop an object that lives as long as it does when the engine has
  // no argument map.
  const StringMap noOptions;
  for (auto const& [key, value] : options ? *options : noOptions) {
    if (key != kDeploymentFileOption) {
      properties.emplace(key, value);
      continue;
    }
    const FileSystemPath path = FileSystemPath::PathFromUTF8(value);
    // Tested apart from the load only to log a clearer reason; the script receives the same error
    // code in both cases.
    if (!FileSystemUtils::Exists(path)) {
      LogError("Deployment file does not exist: " + value);
      return Error(BrelinJSPublisherUtilities::kJSResultDeploymentFileError);
    }
    DeploymentFile::DeploymentFileDataStore store;
    if (!store.Load(path.AsUTF8String())) {
      LogError("Unable to load deployment file: " + value);
      return Error(BrelinJSPublisherUtilities::kJSResultDeploymentFileError);
    }
    StringMap deploymentProperties;
    // A deployment file without properties is accepted and gives an empty "Properties" object. A
    // payload list that cannot be read is an error, as seen below.
    if (!store.Properties().Get(deploymentProperties)) deploymentProperties.clear();
    JSONUtilities::JSONObject* deployment = result.AddObject("DeploymentData");
    deployment->AddObject("Properties")->AddPropertyMap(deploymentProperties);

    std::vector<DeploymentFile::PayloadData> payloads;
    auto payloadsOut = std::back_inserter(payloads);
    if (!store.Payloads().Get(payloadsOut)) {
      LogError("Failed to read payload options from deployment file: " + value);
      return Error(BrelinJSPublisherUtilities::kJSResultDeploymentFileError);
    }
    JSONUtilities::JSONObjectArray* actions = deployment->AddObjectArray("PayloadActions");
    for (DeploymentFile::PayloadData& payload : payloads) {
      std::string code, action;
      // One payload with a missing or empty code or action rejects the whole file. The objects
      // already added for earlier payloads are dropped with the local result.
      if (!payload.VeltoCode().Get(code) || !payload.Action().Get(action) || code.empty() ||
          action.empty()) {
        return Error(BrelinJSPublisherUtilities::kJSResultDeploymentFileError);
      }
      JSONUtilities::JSONObject* object = actions->AddObject();
      object->AddProperty("veltoCode", code);
      object->AddProperty("action", action);
    }
  }
  // Added after the loop, when all plain options have been collected. It is the outer
  // "Properties"; the one inside "DeploymentData" holds what the file says.
  result.AddObject("Properties")->AddPropertyMap(properties);
  return Serialize(result);
}

std::string BrelinDataAccess::GetEULASForVeltoCode(std::vector<std::string> const& args) {
  if (args.empty()) return Error(BrelinJSPublisherUtilities::kJSResultInvalidArgumentCount);
  const std::string& code = args[0];
  // The language counts only when there are exactly two arguments; an empty one means every
  // language.
  const std::string language = args.size() == 2 ? args[1] : std::string();

  std::shared_ptr<PayloadSessionManager> session = engine_->GetPayloadSessionManager();
  std::shared_ptr<PayloadAccessor> accessor =
      session ? session->GetPayloadAccessorForVeltoCode(code) : nullptr;
  if (!accessor || !accessor->proxyStore) {
    return Error(BrelinJSPublisherUtilities::kJSResultInvalidArgument, {{"veltoCode", code}});
  }
  StringMap eulas;
  if (!accessor->proxyStore->EULAFiles().Get(eulas)) {
    return Error(BrelinJSPublisherUtilities::kJSResultUnknownError);
  }

  // Stays at end() unless a language was asked for and found, and that decides below between one
  // text and the whole map.
  auto found = eulas.end();
  for (auto entry = eulas.begin(); entry != eulas.end(); ++entry) {
    // Other languages are passed over before decoding, so a damaged text in one language does not
    // spoil a request for another. Without a language every text is decoded, and the first that
    // fails ends the call with its language as "name".
    if (!language.empty() && entry->first != language) continue;
    bool ok = true;
    std::string decoded;
    QRN::Base64Decode(entry->second.begin(), entry->second.end(), std::back_inserter(decoded), ok);
    if (!ok) {
      LogError("BrelinDataAccess::GetEULASForVeltoCode - Decode of EULA failed");
      return Error(BrelinJSPublisherUtilities::kJSResultPayloadDataUnreadable,
                   {{"name", entry->first}});
    }
    // Decoded in place: the map that held Base64 becomes the answer, with no second map to fill.
    entry->second = decoded;
    if (!language.empty()) {
      found = entry;
      break;
    }
  }

  JSONUtilities::JSONObject result;
  if (found != eulas.end()) {
    result.AddProperty(found->first, found->second);
  } else {
    // With a language that has no EULA, every text stays as stored.
    result.AddPropertyMap(eulas);
  }
  return Serialize(result);
}

// Gives the one temporary folder that all extracted streams share, making it at the first request.
// The output is written only on success, so a caller must not use it after false.
bool BrelinDataAccess::StreamFolder(FileSystemPath& folder) {
  // A folder that a cleaner of "/tmp" took away is made afresh.
  if (streamFolder_ && !FileSystemUtils::Exists(*streamFolder_)) streamFolder_.reset();
  if (!streamFolder_) {
    FileSystemPath made;
    if (!FileSystemUtilsMac::CreateTemporaryDirectory(made)) return false;
    streamFolder_ = std::make_unique<FileSystemPath>(made);
  }
  folder = *streamFolder_;
  return true;
}

// Writes a payload's embedded streams to files and answers with their names, metadata and paths.
// The finished answer is kept per code and returned on later calls. That also spares a second
// extraction, which would meet the files of the first: they are created exclusively and an
// existing name is refused. Error answers are not kept, so a call after one of those tries again.
std::string BrelinDataAccess::GetStreamsForVeltoCode(std::vector<std::string> const& args) {
  if (args.size() != 1) return Error(BrelinJSPublisherUtilities::kJSResultInvalidArgumentCount);
  const std::string& code = args[0];
  if (auto cached = streamResults_.find(code); cached != streamResults_.end()) {
    return cached->second;
  }
  std::shared_ptr<PayloadSessionManager> session = engine_->GetPayloadSessionManager();
  std::shared_ptr<PayloadAccessor> accessor =
      session ? session->GetPayloadAccessorForVeltoCode(code) : nullptr;
  if (!accessor || !accessor->proxyStore) {
    return Error(BrelinJSPublisherUtilities::kJSResultInvalidArgument);
  }
  std::vector<PayloadProxy::Stream> streams;
  auto streamsOut = std::back_inserter(streams);
  // The return value is not needed: a failed read and a payload without streams both leave the
  // list empty and lead to "{}".
  accessor->proxyStore->StreamNodes().Get(streamsOut);
  if (streams.empty()) {
    streamResults_[code] = "{}";
    return "{}";
  }

  // The names come from the proxy file: written by name into the shared
  // "/tmp", they could be guessed and planted ahead. The publisher's own
  // private folder takes them instead, each created exclusively.
  FileSystemPath folder("/");
  if (!StreamFolder(folder)) {
    return Error(BrelinJSPublisherUtilities::kJSResultStreamExtractionFailed);
  }

  JSONUtilities::JSONObject result;
  JSONUtilities::JSONObjectArray* array = result.AddObjectArray("Streams");
  for (PayloadProxy::Stream& stream : streams) {
    std::string name, fileName, meta;
    stream.StreamName().Get(name);
    stream.FileName().Get(fileName);
    stream.StreamMeta().Get(meta);
    const std::string text = stream.GetValue();

    // A stream whose file name would leave the folder, or that does not
    // decode or write, is left out of the answer.
    const std::string entryName = code + fileName;
    // The check is made on the joined name, which covers the code given by the script as well as
    // the file name from the proxy file. The code in front also keeps payloads apart: "icon.png"
    // of payload A becomes "Aicon.png", that of B "Bicon.png".
    if (!IsOnePathComponent(entryName)) continue;
    FileSystemPath path = folder;
    path.AppendUTF8Segment(entryName);
    bool ok = true;
    std::vector<unsigned char> bytes;
    QRN::Base64Decode(text.begin(), text.end(), std::back_inserter(bytes), ok);
    // The order matters: bytes from a failed decode are never written, and the answer lists a path
    // only once its file is complete.
    if (!ok || !ImplSaveBinaryStream(path, bytes)) continue;

    JSONUtilities::JSONObject* object = array->AddObject();
    object->AddProperty("name", name);
    object->AddProperty("meta", meta);
    object->AddProperty("path", path.AsUTF8String());
    streamFiles_.push_back(path);
  }
  const std::string text = Serialize(result);
  // Kept as it was given, so a stream left out this time stays left out on later calls for this
  // code.
  streamResults_[code] = text;
  return text;
}

// Creates the file and writes all of the data, or reports false and leaves no file of its own
// behind. Empty data is refused before anything is created, so a stream that decodes to nothing
// gives no file.
bool BrelinDataAccess::ImplSaveBinaryStream(FileSystemPath const& path,
                                            std::vector<unsigned char> const& data) {
  if (data.empty()) return false;
  const std::string name = path.AsUTF8String();
  // O_CREAT with O_EXCL fails when the name exists already, even as a symbolic link, so nothing is
  // overwritten. Mode 0600 lets only the owning user read or write the file, and O_CLOEXEC keeps
  // the descriptor out of programs started meanwhile.
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t written = 0;
  // write() may take fewer bytes than offered, so the loop goes on from where it stopped: with 10
  // bytes and a first result of 6, the next call offers the last 4. An interrupted call is
  // repeated; any other failure leaves written short of the size, which the test below notices.
  while (written < data.size()) {
    const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  // The result of close() counts too, since some file systems report a failed write only at that
  // point.
  const bool closed = ::close(fd) == 0;
  if (written != data.size() || !closed) {
    ::unlink(name.c_str());
    return false;
  }
  return true;
}

// Reads a string file from the path in the first argument and returns its strings by id, for one
// language when a second argument is given and for all of them otherwise. Only direct children of
// the document element are looked at.
std::string BrelinDataAccess::GetStringsForLanguage(std::vector<std::string> const& args) {
  if (args.empty()) return Error(BrelinJSPublisherUtilities::kJSResultInvalidArgumentCount);
  const FileSystemPath path(args[0]);
  const std::string language = args.size() == 2 ? args[1] : std::string();
  if (!FileSystemUtils::Exists(path)) {
    return Error(BrelinJSPublisherUtilities::kJSResultFileNotFound);
  }
  std::shared_ptr<XmlDocument> document;
  if (!XmlDocument::Load(path.AsUTF8String(), document) || !document) {
    return Error(BrelinJSPublisherUtilities::kJSResultPayloadDataUnreadable);
  }
  JSONUtilities::JSONObject result;
  unsigned long count = 0;
  StringNodeToJSON toJSON(&result, language, &count);
  for (XmlNode const& node : document->DocumentElement().ChildNodes()) toJSON(node);
  // Zero means that no element had both the right name and an id. A language that matches nothing
  // does not lead here, because those elements are counted all the same.
  if (count == 0) return "{}";
  return Serialize(result);
}

// Returns a whole file as the single property "data". A missing file gets an error code of its
// own, so a page can tell it from one that exists but cannot be read.
std::string BrelinDataAccess::LoadFile(std::vector<std::string> const& args) {
  if (args.size() != 1) return Error(BrelinJSPublisherUtilities::kJSResultInvalidArgumentCount);
  const FileSystemPath path(args[0]);
  if (!FileSystemUtils::Exists(path)) {
    return Error(BrelinJSPublisherUtilities::kJSResultFileNotFound);
  }
  std::vector<unsigned char> contents;
  if (!FileSystemUtils::LoadFileContents(path, contents)) {
    return Error(BrelinJSPublisherUtilities::kJSResultUnknownError);
  }
  JSONUtilities::JSONObject result;
  // The bytes go into the string one for one, with no conversion of their encoding here.
  result.AddProperty("data", std::string(contents.begin(), contents.end()));
  return Serialize(result);
}
