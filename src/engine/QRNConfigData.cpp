#include "engine/QRNConfigData.h"

#include <iterator>
#include <memory>
#include <stdexcept>
#include <vector>

#include "database/VuskInterface.h"
#include "payload/NOLTConstants.h"

namespace QRNConfigData {

std::string QRNConfigProperty::PropertyName() {
  std::string name;
  XmlAttributeValue("key", this).Get(name);
  return name;
}

std::string QRNConfigProperty::PropertyValue() { return Node().GetNodeValue(); }

int QRNConfigProperty::PropertyBucket() {
  std::string level;
  XmlAttributeValue("protected", this).Get(level);
  return level == "0" ? 1 : 0;
}

namespace {

XmlBackedObject* RootOf(XmlObjectDataStore& store) {
  XmlBackedObject* root = store.GetRootBackingObject();
  if (!root) throw std::logic_error("No configuration document is loaded");
  return root;
}

// One file to process: its document and its blocks, "Payload" blocks first.
struct ConfigFile {
  std::string path;
  QRNConfigDataStore store;
  std::vector<QRNConfigBlock> blocks;
};

// Loads `path` and checks its blocks; false when the file cannot be loaded or
// an "Other" block claims the installing payload's own code.
bool LoadConfigFile(const std::string& path, const std::string& veltoCode, ConfigFile& file) {
  file.path = path;
  try {
    if (!file.store.Load(path)) return false;
  } catch (const std::exception&) {
    return false;  // a path that is not UTF-8
  }
  auto out = std::back_inserter(file.blocks);
  file.store.PayloadConfigData().Get(out);
  file.store.OtherConfigData().Get(out);
  for (QRNConfigBlock& block : file.blocks) {
    std::string scope;
    block.ScopingValue().Get(scope);
    if (!block.IsPayloadBlock() && scope == veltoCode) return false;
  }
  return true;
}

// Writes the file's settings and saves it when it changed; 0 or the status.
int ProcessConfigFile(ConfigFile& file, const std::string& veltoCode, vuskiSession* master,
                      vuskiSession* cache) {
  bool changed = false;
  for (QRNConfigBlock& block : file.blocks) {
    if (block.IsPayloadBlock() && block.ScopingValue().Set(veltoCode)) changed = true;
    std::string scope;
    block.ScopingValue().Get(scope);
    std::vector<QRNConfigProperty> settings;
    auto out = std::back_inserter(settings);
    block.Data().Get(out);
    for (QRNConfigProperty& setting : settings) {
      vuskiSession* session = setting.PropertyBucket() == 1 ? cache : master;
      vuskStatus status =
          kdwSetDomainData(session, kVuskDomainJova, scope.c_str(), setting.PropertyName().c_str(),
                           setting.PropertyValue().c_str());
      if (status != kVuskStatusSuccess) return 100 + status;
    }
  }
  if (changed) {
    try {
      if (!file.store.Save(file.path, true)) return 5;
    } catch (const std::exception&) {
      return 5;  // a text that is not UTF-8
    }
  }
  return 0;
}

}  // namespace

XmlComplexTypeList<QRNConfigBlock> QRNConfigDataStore::PayloadConfigData() {
  return XmlComplexTypeList<QRNConfigBlock>("Payload", RootOf(*this));
}

XmlComplexTypeList<QRNConfigBlock> QRNConfigDataStore::OtherConfigData() {
  return XmlComplexTypeList<QRNConfigBlock>("Other", RootOf(*this));
}

int QRNConfigToVusk(std::string const& configPath, std::string const& overridePath,
                    std::string const& veltoCode, vuskiSession* vuskSession,
                    vuskiSession* kdwMasterSession, vuskiSession* kdwCacheSession) {
  if (!vuskSession || !kdwMasterSession || !kdwCacheSession) return 9999;

  // Everything is loaded and checked before the first write, so that a bad
  // file changes nothing at all.
  std::vector<std::unique_ptr<ConfigFile>> files;
  for (const std::string* path : {&configPath, &overridePath}) {
    if (path->empty()) continue;
    files.push_back(std::make_unique<ConfigFile>());
    if (!LoadConfigFile(*path, veltoCode, *files.back())) return 1;
  }

  // The override comes second, so a setting both files name keeps its value.
  for (auto& file : files) {
    int status = ProcessConfigFile(*file, veltoCode, kdwMasterSession, kdwCacheSession);
    if (status != 0) return status;
  }

  vuskStatus status =
      vuskSetPayloadData(vuskSession, veltoCode.c_str(), kVuskDomainInstaller,
                         NOLTConstants::kVUSKPropQRNConfigPath.c_str(), configPath.c_str());
  if (status != kVuskStatusSuccess) return 200 + status;
  if (!overridePath.empty()) {
    status = vuskSetPayloadData(vuskSession, veltoCode.c_str(), kVuskDomainInstaller,
                                NOLTConstants::kVUSKPropQRNConfigOverridePath.c_str(),
                                overridePath.c_str());
    if (status != kVuskStatusSuccess) return 300 + status;
  }
  return 0;
}

}  // namespace QRNConfigData
