// The medium's own files: a payload's proxy, "Setup.xml" and deployment
// files. The first byte picks the kind; every query runs over what loads.
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "payload/ConfigurationDataStore.h"
#include "payload/DeploymentFileDataStore.h"
#include "payload/ProxyFileDataStore.h"

namespace {

void Proxy(const std::string& path) {
  PayloadProxy::ProxyFileDataStore store;
  if (!store.Load(path)) return;
  std::string folder, name;
  bool flag = false;
  store.GetInstallDirInfoForPlatform("osx10", folder, name, flag);
  std::map<std::string, bool> processes;
  store.GetConflictingProcessesForPlatform("osx10", processes);
  std::map<std::string, std::map<std::string, std::string>> info;
  store.GetAllAddRemoveInfoData(info);
  std::map<std::string, std::string> properties;
  store.GetAddRemoveInfoForLanguage("{CODE}", "en_US", properties);
  store.GetSuppressUninstallerForPlatform("osx10", flag);
  store.IsLanguageIndependent(flag);
  std::map<std::string, std::string> map;
  store.InstallerProperties().Get(map);
  store.EULAFiles().Get(map);
  std::vector<PayloadProxy::SatisfiesProductInfoData> satisfies;
  auto out = std::back_inserter(satisfies);
  store.Satisfies().Get(out);
  for (auto& entry : satisfies) {
    std::string text;
    entry.Family().Get(text);
    entry.Version().Get(text);
  }
}

void Configuration(const std::string& path) {
  ConfigurationData::ConfigurationDataStore store;
  if (!store.Load(path)) return;
  std::string text;
  store.DriverPayload().Folder().Get(text);
  std::vector<ConfigurationData::VolumeInfo> volumes;
  auto out = std::back_inserter(volumes);
  store.VolumeInfoList().Get(out);
  for (auto& volume : volumes) {
    volume.Name().Get(text);
    std::vector<ConfigurationData::PayloadLocation> locations;
    auto at = std::back_inserter(locations);
    volume.PayloadLocations().Get(at);
    for (auto& location : locations) text = location.Path();
  }
}

void Deployment(const std::string& path) {
  DeploymentFile::DeploymentFileDataStore store;
  if (!store.Load(path)) return;
  std::map<std::string, std::string> properties;
  store.Properties().Get(properties);
  std::vector<DeploymentFile::PayloadData> payloads;
  auto out = std::back_inserter(payloads);
  store.Payloads().Get(out);
  for (auto& payload : payloads) {
    std::string text;
    payload.VeltoCode().Get(text);
    payload.Action().Get(text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string path = fuzzsupport::WriteScratchFile("file.xml", data + 1, size - 1);
  try {
    switch (data[0] % 3) {
      case 0:
        Proxy(path);
        break;
      case 1:
        Configuration(path);
        break;
      default:
        Deployment(path);
        break;
    }
  } catch (const std::exception&) {
    // The views raise their documented XML errors; nothing else may escape.
  }
  return 0;
}
