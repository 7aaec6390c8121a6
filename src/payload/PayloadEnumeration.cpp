#include "payload/PayloadEnumeration.h"

#include <dirent.h>

#include <cerrno>
#include <iterator>
#include <string>

#include "database/VUSKSessionPtr.h"
#include "database/VuskInterface.h"
#include "foundation/FileSystemUtils.h"
#include "payload/NOLTConstants.h"

namespace PayloadIteration {

namespace {

bool EndsWith(std::string const& name, std::string const& ending) {
  return name.size() >= ending.size() &&
         name.compare(name.size() - ending.size(), ending.size(), ending) == 0;
}

struct Entry {
  std::string name;
  bool isDirectory;  // the entry itself, a link is none
};

// The entries of `folder` in the order the system lists them, each with its
// type as the listing gives it; an entry whose type the listing does not say
// is looked at. False when the folder cannot be listed or an entry of unknown
// type cannot be looked at.
bool ListFolder(FileSystemPath const& folder, std::vector<Entry>& entries) {
  entries.clear();
  const std::string& native = folder.AsUTF8String();
  if (native.find('\0') != std::string::npos) return false;
  DIR* dir = ::opendir(native.c_str());
  if (!dir) return false;
  for (;;) {
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (!entry) break;
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool isDirectory = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      FileSystemPath child = folder;
      child.AppendUTF8Segment(name);
      if (!FileSystemUtils::IsDirectory(child, isDirectory)) {
        ::closedir(dir);
        return false;
      }
    }
    entries.push_back({std::move(name), isDirectory});
  }
  const bool listed = errno == 0;
  ::closedir(dir);
  return listed;
}

}  // namespace

bool EnumerateNoltProxyAndPayloadPaths(FileSystemPath const& payloadsFolder,
                                       PayloadProxyFileConstants::ProxyFileType type,
                                       ProxyAndPayloadPaths& pairs) {
  pairs.clear();
  std::vector<Entry> entries;
  if (!ListFolder(payloadsFolder, entries)) return false;
  std::vector<Entry> files;
  for (Entry const& folder : entries) {
    if (!folder.isDirectory) continue;
    FileSystemPath entry(payloadsFolder);
    entry.AppendUTF8Segment(folder.name);
    if (!ListFolder(entry, files)) return false;
    for (Entry const& file : files) {
      std::string const& name = file.name;
      std::string const* ending = nullptr;
      if (type != PayloadProxyFileConstants::kFullProxyFile &&
          EndsWith(name, kMiniProxyFileExtension)) {
        ending = &kMiniProxyFileExtension;
      } else if (type != PayloadProxyFileConstants::kMiniProxyFile &&
                 EndsWith(name, kProxyFileExtension)) {
        ending = &kProxyFileExtension;
      } else {
        continue;
      }
      FileSystemPath proxy(entry);
      proxy.AppendUTF8Segment(name);
      FileSystemPath image(entry);
      image.AppendUTF8Segment(name.substr(0, name.size() - ending->size()) +
                              NOLTConstants::kPlatformPayloadExtension);
      pairs.emplace_back(proxy, image);
      break;
    }
  }
  return true;
}

bool LoadPayloadAccessors(FileSystemPath const& payloadsFolder,
                          std::shared_ptr<ConfigurationData::ConfigurationDataStore> configuration,
                          PayloadProxyFileConstants::ProxyFileType type,
                          std::vector<std::shared_ptr<PayloadAccessor>>& accessors,
                          ProxyAndPayloadPaths& failures) {
  accessors.clear();
  failures.clear();

  std::string driverFolder;
  std::vector<ConfigurationData::VolumeInfo> volumes;
  if (configuration) {
    configuration->DriverPayload().Folder().Get(driverFolder);
    auto into = std::back_inserter(volumes);
    if (!configuration->VolumeInfoList().Get(into)) volumes.clear();
  }
  const FileSystemPath mediaRoot = payloadsFolder.Parent();

  ProxyAndPayloadPaths pairs;
  if (!EnumerateNoltProxyAndPayloadPaths(payloadsFolder, type, pairs)) return true;

  // One installed-products session for all the media sources: each close
  // refreshes the database's backup copy, which a session per payload would
  // repeat hundreds of times. Only read through, and closed at return.
  // Everything the payloads need of it is read under one read lock, so that
  // a change another process commits meanwhile is seen by all of them or by
  // none; the upgrade pairs are read once for all.
  VUSKSessionPtr session;
  PayloadMediaSource::DatabaseView view;
  if (!pairs.empty() && session.Open()) {
    view.session = session.session;
    (void)vuskSessionBeginRead(session.session);  // without it each read stands alone
    char const** list = nullptr;
    if (vuskGetUpgradedPayloadsKeysAndValues(session.session, &list) == kVuskStatusSuccess) {
      for (; list[0] != nullptr && list[1] != nullptr; list += 2)
        view.upgrades.emplace_back(list[0], list[1]);
    }
  }

  bool driverMarked = false;
  for (auto const& pair : pairs) {
    auto store = std::make_shared<PayloadProxy::ProxyFileDataStore>();
    bool loaded = false;
    try {
      loaded = store->Load(pair.first.AsUTF8String());
    } catch (...) {
      loaded = false;
    }
    if (!loaded) {
      failures.push_back(pair);
      continue;
    }

    std::shared_ptr<PayloadAccessor> accessor;
    try {
      accessor = std::make_shared<PayloadAccessor>(mediaRoot, pair.first, pair.second, store,
                                                   volumes, view);
    } catch (...) {
      failures.push_back(pair);
      continue;
    }
    accessors.push_back(accessor);

    if (!driverFolder.empty() && !driverMarked &&
        pair.first.Parent().NameAsUTF8String() == driverFolder) {
      accessor->isDriver = true;
      driverMarked = true;
    }
  }
  return failures.empty();
}

}  // namespace PayloadIteration
