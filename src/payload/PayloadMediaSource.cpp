/*
 * Works out where a payload is read from: a local folder, a named removable volume, or the place
 * recorded for the payload that upgraded it. The constructors all end in Build, which finds the
 * payload's codes, reads the stored record from the database and matches the payload's folder
 * against the volumes of the configuration. Update runs later with the real media path and turns
 * that result into the final path in current_. relativePath_ links the two steps: Build cuts it
 * from the image path, and Update appends it to whichever root it chooses.
 */
#include "payload/PayloadMediaSource.h"

#include <cstdlib>
#include <map>
#include <stdexcept>

#include "database/VUSKSessionPtr.h"
#include "database/VuskInterface.h"
#include "foundation/FileSystemUtils.h"
#include "foundation/FileSystemVolume.h"
#include "foundation/Logger.h"
#include "payload/NOLTConstants.h"
#include "payload/PayloadProxyFileConstants.h"
#include "payload/ThirdPartyComponent.h"
#include "payload/ThirdPartyProxyFacts.h"
#include "payload/VUSKQueryUtilities.h"
#include "platform/SystemRoot.h"

namespace {

// Build appends the payload's folder name directly to these texts, so each ends with a space.
const std::string kNoUpgradeLocation =
    "Invalid configuration data.  Unable to get upgrade location for folder: ";
const std::string kNoLocationFolder =
    "Invalid configuration data.  @folder not specified for PayloadLocation: ";
const std::string kNoLocation = "Invalid configuration data.  Unable to get location for folder: ";

void Log(Logger* logger, LogAppender::LogLevel level, std::string const& text) {
  if (logger != nullptr) logger->AppendToLog(level, text);
}

// The text after the first `prefixBytes` bytes; the prefix is not compared.
std::string CutPrefix(std::string const& text, std::string::size_type prefixBytes) {
  // The size test matters because substr throws when the start lies past the end; a text shorter
  // than the prefix gives an empty result instead.
  return prefixBytes < text.size() ? text.substr(prefixBytes) : std::string();
}

// The upgrading code of `original` among `pairs`, as
// VUSKQueryUtilities::GetEffectiveVeltoCodeFromOriginal finds it in the
// database: false when two or more pairs name it (the last one wins).
bool EffectiveCode(std::vector<std::pair<std::string, std::string>> const& pairs,
                   std::string const& original, std::string& effective) {
  // Set before the empty test, so the output is the original code whenever no pair matches. Only
  // one step is followed: with the pairs (A,B) and (B,C), A gives B, not C.
  effective = original;
  if (original.empty()) return false;
  int matches = 0;
  for (auto const& [from, to] : pairs) {
    if (from != original) continue;
    effective = to;
    ++matches;
  }
  // No match also counts as success, with effective equal to original. With (A,B) and (A,C) the
  // result is false, yet effective is already C.
  return matches <= 1;
}

}  // namespace

PayloadMediaSource::PayloadMediaInfo::PayloadMediaInfo()
    : type(kMediaTypeLocal), volumeOrder(0), upgraded(false) {}

// The type is printed as its number, and the upgraded flag is not part of the text.
std::string PayloadMediaSource::PayloadMediaInfo::Dump() const {
  return "Type: " + std::to_string(static_cast<uint32_t>(type)) +
         ", Volume Order: " + std::to_string(volumeOrder) + ", Media Name: " + mediaName +
         ", Path: " + path.AsUTF8String();
}

PayloadMediaSource::PayloadMediaSource(FileSystemPath const& mediaRoot,
                                       FileSystemPath const& imagePath,
                                       std::shared_ptr<PayloadProxy::ProxyFileDataStore> store,
                                       std::vector<ConfigurationData::VolumeInfo>& volumes)
    : store_(std::move(store)) {
  // Closed when the constructor ends, also by an exception; nothing is
  // written through it, so the commit of the close changes nothing.
  VUSKSessionPtr session;
  // A failed open is not an error: Build then gets a null session and works without upgrade or
  // stored record.
  session.Open();
  Build(mediaRoot, imagePath, volumes, session.isOpen ? session.session : nullptr, nullptr);
}

PayloadMediaSource::PayloadMediaSource(FileSystemPath const& mediaRoot,
                                       FileSystemPath const& imagePath,
                                       std::shared_ptr<PayloadProxy::ProxyFileDataStore> store,
                                       std::vector<ConfigurationData::VolumeInfo>& volumes,
                                       vuskiSession* session)
    : store_(std::move(store)) {
  // A null session is accepted and means no database. Build does not keep the pointer, so the
  // session need only stay open during construction.
  Build(mediaRoot, imagePath, volumes, session, nullptr);
}

PayloadMediaSource::PayloadMediaSource(FileSystemPath const& mediaRoot,
                                       FileSystemPath const& imagePath,
                                       std::shared_ptr<PayloadProxy::ProxyFileDataStore> store,
                                       std::vector<ConfigurationData::VolumeInfo>& volumes,
                                       DatabaseView const& view)
    : store_(std::move(store)) {
  // An empty upgrade list from an open session still counts as read: Build gets a non-null
  // pointer, finds no upgrade and does not query the database for one.
  Build(mediaRoot, imagePath, volumes, view.session, view.session ? &view.upgrades : nullptr);
}

void PayloadMediaSource::Build(FileSystemPath const& mediaRoot, FileSystemPath const& imagePath,
                               std::vector<ConfigurationData::VolumeInfo>& volumes,
                               vuskiSession* session,
                               std::vector<std::pair<std::string, std::string>> const* upgrades) {
  // Relies on mediaRoot being the leading part of imagePath. For "/Volumes/M" (10 bytes) and
  // "/Volumes/M/payloads/A/A.dmg" the result is "/payloads/A/A.dmg", with its leading slash.
  relativePath_ = CutPrefix(imagePath.AsUTF8String(), mediaRoot.AsUTF8String().size());
  // This name is the key that is compared with the folder of each payload location below.
  const std::string folderName = imagePath.Parent().NameAsUTF8String();

  if (store_) {
    std::map<std::string, std::string> properties;
    if (store_->InstallerProperties().Get(properties)) {
      auto found = properties.find(PayloadProxyFileConstants::kPropVeltoCode);
      if (found != properties.end()) originalCode_ = found->second;
    }
  }
  // Without a store or a code property both codes stay empty, and the upgrade search is skipped.
  effectiveCode_ = originalCode_;

  bool upgraded = false;
  if (!originalCode_.empty() && session != nullptr) {
    const bool single = upgrades ? EffectiveCode(*upgrades, originalCode_, effectiveCode_)
                                 : VUSKQueryUtilities::GetEffectiveVeltoCodeFromOriginal(
                                       session, originalCode_, effectiveCode_);
    // All three conditions are needed: the lookup must be unambiguous, and must give a code that
    // is neither empty nor the payload's own.
    upgraded = single && !effectiveCode_.empty() && effectiveCode_ != originalCode_;
  }

  if (session != nullptr) {
    // The record's fields are gathered first: a record made up front would
    // look up the working folder for its default path, once per payload; the
    // record is then copied from the current one, whose fields it all sets.
    MediaType type = kMediaTypeLocal;
    unsigned short volumeOrder = 0;
    FileSystemPath path{std::string("/")};
    std::string mediaName;
    // The lookup uses the effective code, so an upgraded payload gets the record of the one that
    // replaced it. A record is kept for other payloads too, but Update takes its place from it
    // only when upgraded is set.
    if (GetVUSKMediaInformation(session, effectiveCode_, type, volumeOrder, path, mediaName)) {
      auto stored = std::make_shared<PayloadMediaInfo>(current_);
      stored->type = type;
      stored->volumeOrder = volumeOrder;
      stored->path = path;
      stored->mediaName = mediaName;
      stored->upgraded = upgraded;
      storedRecord_ = std::move(stored);
    }
  }
  // Update would have no place to read an upgraded payload from without a record, so construction
  // fails here.
  if (upgraded && !storedRecord_) throw std::runtime_error(kNoUpgradeLocation + folderName);

  // The volume order counts every volume of "Setup.xml" passed over, so a
  // payload that no volume names ends one past the last volume.
  current_.volumeOrder = 1;
  // If the second of three volumes names the folder, the order is 2; if none does, it ends at 4.
  for (ConfigurationData::VolumeInfo& volume : volumes) {
    std::vector<ConfigurationData::PayloadLocation> locations;
    auto into = std::back_inserter(locations);
    // A volume without locations is passed over but still counted, which keeps the later volumes'
    // numbers right.
    if (!volume.PayloadLocations().Get(into) || locations.empty()) {
      ++current_.volumeOrder;
      continue;
    }
    for (ConfigurationData::PayloadLocation& location : locations) {
      std::string folder;
      // A location without a folder stops construction even when it belongs to another payload,
      // provided it comes before the match; those after the match are not looked at.
      if (!location.Folder().Get(folder) || folder.empty()) {
        throw std::runtime_error(kNoLocationFolder + folderName);
      }
      if (folder != folderName) continue;
      current_.type = kMediaTypeRemovable;
      // Cleared first so that a volume without a name leaves it empty, which the test below turns
      // into an exception. After Build, a non-empty name therefore means that a volume named this
      // payload.
      current_.mediaName.clear();
      volume.Name().Get(current_.mediaName);
      locationPath_ = location.Path();
      // A provisional path, the root of the volume that holds the image; Update replaces it once
      // it has chosen a source.
      FileSystemVolume(imagePath).RootPath(current_.path);
      if (current_.mediaName.empty()) throw std::runtime_error(kNoLocation + folderName);
      return;
    }
    ++current_.volumeOrder;
  }
}

PayloadMediaSource::PayloadMediaSource(PayloadMediaSource const& other) { CommonConstruct(other); }

PayloadMediaSource& PayloadMediaSource::operator=(PayloadMediaSource const& other) {
  if (this != &other) CommonConstruct(other);
  return *this;
}

// The store is shared with the other object, not duplicated.
void PayloadMediaSource::CommonConstruct(PayloadMediaSource const& other) {
  current_ = other.current_;
  relativePath_ = other.relativePath_;
  locationPath_ = other.locationPath_;
  store_ = other.store_;
}

bool PayloadMediaSource::GetVUSKMediaInformation(vuskiSession* session, std::string const& code,
                                                 MediaType& type, unsigned short& volumeOrder,
                                                 FileSystemPath& path, std::string& mediaName) {
  char const* typeText = nullptr;
  char const* orderText = nullptr;
  char const* pathText = nullptr;
  char const* nameText = nullptr;
  const vuskDomain domain = kVuskDomainInstallProperties;
  // Type, volume index and path are all required: the first that cannot be read ends the lookup
  // with the outputs untouched.
  if (vuskGetPayloadData(session, code.c_str(), domain, NOLTConstants::kPropMediaType.c_str(),
                         &typeText) != kVuskStatusSuccess ||
      vuskGetPayloadData(session, code.c_str(), domain,
                         NOLTConstants::kPropMediaVolumeIndex.c_str(),
                         &orderText) != kVuskStatusSuccess ||
      vuskGetPayloadData(session, code.c_str(), domain, NOLTConstants::kPropMediaPath.c_str(),
                         &pathText) != kVuskStatusSuccess) {
    return false;
  }
  // The name is optional, so the status is ignored; nameText stays null if nothing is delivered
  // and becomes an empty name below.
  vuskGetPayloadData(session, code.c_str(), domain, NOLTConstants::kPropMediaName.c_str(),
                     &nameText);
  if (typeText == nullptr || orderText == nullptr || pathText == nullptr) return false;

  // Built first: an invalid stored path throws before any output changes.
  FileSystemPath storedPath{std::string(pathText)};
  // Only the exact text "1" means removable; other texts count as local.
  type = std::string(typeText) == "1" ? kMediaTypeRemovable : kMediaTypeLocal;
  mediaName = nameText != nullptr ? nameText : "";
  path = storedPath;
  // Text that does not begin with a number gives 0.
  volumeOrder = static_cast<unsigned short>(std::atoi(orderText));
  return true;
}

bool PayloadMediaSource::Update(ProxyScriptRunner* scripts,
                                std::shared_ptr<PayloadProxy::ProxyFileDataStore>& store,
                                FileSystemPath const& mediaPath, Logger* logger) {
  // Starts empty, so this overload asks about the volume afresh whenever the answer is needed.
  std::optional<bool> mediaRemovable;
  return Update(scripts, store, mediaPath, logger, mediaRemovable);
}

bool PayloadMediaSource::Update(ProxyScriptRunner* scripts,
                                std::shared_ptr<PayloadProxy::ProxyFileDataStore>& store,
                                FileSystemPath const& mediaPath, Logger* logger,
                                std::optional<bool>& mediaRemovable) {
  bool thirdParty = false;
  // Tested before anything is changed, so a failure here leaves the object as it was.
  if (!ThirdPartyProxyFacts::IsThirdPartyPayload(store, thirdParty)) return false;
  if (thirdParty) {
    // A third party payload has no image: what is read from the medium is its
    // package, which lies beside the proxy file in the payload's folder.
    PayloadProxy::ThirdPartyComponent component = store->ThirdPartyComponentData();
    std::string packageName;
    if (!ThirdPartyProxyFacts::GetPackageName(component, scripts, packageName)) {
      return false;
    }
    FileSystemPath imagePath(mediaPath);
    imagePath.AppendUTF8Segment(relativePath_);
    FileSystemPath packagePath = imagePath.Parent();
    packagePath.AppendUTF8Segment(packageName);
    // "/payloads/A/A.dmg" with the package "setup.pkg" becomes "/payloads/A/setup.pkg". The folder
    // stays the same, so a repeated Update arrives at the same path.
    relativePath_ = CutPrefix(packagePath.AsUTF8String(), mediaPath.AsUTF8String().size());
  }

  if (logger != nullptr) {
    Log(logger, LogAppender::kLogInfo,
        "Updating media info for: " + originalCode_ + ", Effective: " + effectiveCode_);
  }
  FileSystemPath localPath(mediaPath);
  localPath.AppendUTF8Segment(relativePath_);

  // The stored record replaces the current one whole, and the given medium is not searched for the
  // payload.
  if (storedRecord_ && storedRecord_->upgraded) {
    current_ = *storedRecord_;
    Log(logger, LogAppender::kLogInfo, "Payload has been upgraded");
  } else {
    const bool named = !current_.mediaName.empty();
    bool removableSource;
    if (FileSystemUtils::Exists(localPath)) {
      // The answer is kept in the caller's optional, so several payloads can share one query. It
      // holds for the mediaPath of the call that filled it, so the optional must not be reused for
      // another path. A failed query counts as not removable.
      if (!mediaRemovable) {
        bool removable = false;
        mediaRemovable = FileSystemVolume(mediaPath).IsRemovable(removable) && removable;
      }
      if (!*mediaRemovable) {
        removableSource = false;
      } else if (named) {
        removableSource = true;
      } else if (scripts == nullptr || logger == nullptr) {
        // Without a media name no volume can be looked up. When scripts or logger is null, the
        // record is left unchanged and the call succeeds; otherwise it fails below.
        Log(logger, LogAppender::kLogInfo, current_.Dump());
        return true;
      } else {
        Log(logger, LogAppender::kLogError,
            "No media information provided for removable source location");
        return false;
      }
    } else if (named) {
      // The payload is not on the present medium but a volume names it, as with the second disc of
      // a set while the first is in use.
      removableSource = true;
    } else {
      // This is logged as an error but does not end the call: the local branch follows, and the
      // path it stores need not exist.
      Log(logger, LogAppender::kLogError,
          "Payload path does not exist and no media record specified.");
      removableSource = false;
    }

    if (!removableSource) {
      // Only type and path change; the media name and volume order remain as they were.
      current_.type = kMediaTypeLocal;
      current_.path = localPath;
      Log(logger, LogAppender::kLogInfo, "Ignoring original data since install source is local");
    } else {
      FileSystemPath volumePath;
      if (!ImplUpdateRemovableMediaPathInfo(mediaPath, current_.mediaName, current_.path,
                                            volumePath)) {
        return false;
      }
      Log(logger, LogAppender::kLogInfo, "Updated install source from removable media info");
      // The final path is the volume's folder, then the location path if there is one, then
      // relativePath_, in that order.
      if (!locationPath_.empty()) volumePath.AppendUTF8Segment(locationPath_);
      volumePath.AppendUTF8Segment(relativePath_);
      current_.path = volumePath;
    }
  }
  // The test here saves building the dump text when there is no logger.
  if (logger != nullptr) Log(logger, LogAppender::kLogInfo, current_.Dump());
  return true;
}

bool PayloadMediaSource::ImplUpdateRemovableMediaPathInfo(FileSystemPath const& /*mediaPath*/,
                                                          std::string const& mediaName,
                                                          FileSystemPath const& /*currentPath*/,
                                                          FileSystemPath& newPath) {
  // The path comes from the media name alone. Whether such a volume is mounted is not tested, so a
  // true result does not mean that the path exists.
  FileSystemPath volumes(platform::SystemRoot::Resolve("/Volumes"));
  volumes.AppendUTF8Segment(mediaName);
  newPath = volumes;
  return true;
}
