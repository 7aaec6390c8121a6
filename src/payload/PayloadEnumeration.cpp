#include "payload/PayloadEnumeration.h"

#include <iterator>
#include <string>

#include "database/VUSKSessionPtr.h"
#include "foundation/FileSystemUtils.h"
#include "payload/NOLTConstants.h"

namespace PayloadIteration {

namespace {

bool EndsWith(std::string const& name, std::string const& ending) {
  return name.size() >= ending.size() &&
         name.compare(name.size() - ending.size(), ending.size(), ending) == 0;
}

}  // namespace

bool EnumerateNoltProxyAndPayloadPaths(FileSystemPath const& payloadsFolder,
                                       PayloadProxyFileConstants::ProxyFileType type,
                                       ProxyAndPayloadPaths& pairs) {
  pairs.clear();
  std::vector<FileSystemPath> entries;
  if (!FileSystemUtils::ChildrenForDirectory(payloadsFolder, entries)) return false;
  for (FileSystemPath const& entry : entries) {
    bool isDirectory = false;
    if (!FileSystemUtils::IsDirectory(entry, isDirectory)) return false;
    if (!isDirectory) continue;
    std::vector<FileSystemPath> files;
    if (!FileSystemUtils::ChildrenForDirectory(entry, files)) return false;
    for (FileSystemPath const& file : files) {
      const std::string name = file.NameAsUTF8String();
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
      FileSystemPath image(entry);
      image.AppendUTF8Segment(name.substr(0, name.size() - ending->size()) +
                              NOLTConstants::kPlatformPayloadExtension);
      pairs.emplace_back(file, image);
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
  VUSKSessionPtr session;
  if (!pairs.empty()) session.Open();
  vuskiSession* openSession = session.isOpen ? session.session : nullptr;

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
                                                   volumes, openSession);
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
