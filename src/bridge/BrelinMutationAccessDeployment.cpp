// The pair of deployment files that repeats the user's choices in a later
// silent run: one that installs the chosen payloads with the session's
// travelling properties, one that removes them again.

#include <algorithm>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

#include "bridge/BrelinJSPublisherUtilities.h"
#include "bridge/BrelinMutationAccess.h"
#include "foundation/CollectionUtils.h"
#include "foundation/FileSystemPath.h"
#include "foundation/JSONUtilities.h"
#include "payload/DeploymentFileDataStore.h"
#include "payload/NOLTConstants.h"

using namespace BrelinJSPublisherUtilities;

namespace {

std::string Error(JSResult code) { return MakeJSONErrorObj(code, {}); }

const std::string kPropProductName = "productName";
const std::string kInstallSuffix = ".install.xml";
const std::string kRemoveSuffix = ".remove.xml";
const std::string kActionInstall = "install";
const std::string kActionRemove = "remove";

// Adds one "Payload" item with the entry's key as its code and the action.
class FuncCreatePayloadDeploymentEntry {
 public:
  FuncCreatePayloadDeploymentEntry(DeploymentFile::DeploymentFileDataStore& store,
                                   std::string const& action)
      : fStore(store), fAction(action) {}

  bool operator()(std::pair<std::string const, std::string>& entry) {
    DeploymentFile::PayloadData item = fStore.get().Payloads().CreateItem();
    item.VeltoCode().Set(entry.first);
    item.Action().Set(fAction);
    return true;
  }

 private:
  std::reference_wrapper<DeploymentFile::DeploymentFileDataStore> fStore;
  std::string fAction;
};

bool AddDeploymentProperty(std::string const& name, std::map<std::string, std::string> source,
                           std::map<std::string, std::string>& target) {
  auto found = source.find(name);
  if (found == source.end() || found->second.empty()) return false;
  target.insert(*found);
  return true;
}

// Writes one file of the pair; false when the document cannot be made or
// saved.
bool WriteDeploymentFile(std::string const& path, std::map<std::string, std::string> const& props,
                         std::map<std::string, std::string> payloads, std::string const& action) {
  DeploymentFile::DeploymentFileDataStore store;
  if (!store.CreateDocument()) return false;
  store.Properties().Set(props);
  std::for_each(payloads.begin(), payloads.end(), FuncCreatePayloadDeploymentEntry(store, action));
  return store.Save(path, true);
}

}  // namespace

std::string BrelinMutationAccess::SaveDeploymentFiles(std::vector<std::string> const& args) {
  if (args.size() != 3) return Error(kJSResultInvalidArgumentCount);
  std::map<std::string, std::string> properties, payloads;
  if (!CollectionUtils::BencodedDictionaryToMap(args[1], properties) ||
      !CollectionUtils::BencodedDictionaryToMap(args[2], payloads))
    return Error(kJSResultInvalidBencoding);

  std::map<std::string, std::string> fileProperties;
  for (std::string const& name : NOLTConstants::GetWhitelistPayloadProperties())
    AddDeploymentProperty(name, properties, fileProperties);

  std::string productName;
  if (auto found = properties.find(kPropProductName); found != properties.end())
    productName = found->second;
  // The product name becomes part of a file name in the chosen folder: it
  // must not reach into another folder.
  if (productName.find('/') != std::string::npos || productName.find('\0') != std::string::npos)
    return Error(kJSResultInvalidArgument);

  std::string installPath, removePath;
  try {
    installPath = FileSystemPath::PathFromUTF8(args[0])
                      .AppendUTF8Segment(productName + kInstallSuffix)
                      .AsUTF8String();
    removePath = FileSystemPath::PathFromUTF8(args[0])
                     .AppendUTF8Segment(productName + kRemoveSuffix)
                     .AsUTF8String();
  } catch (std::runtime_error const&) {
    // A folder text that is no valid path (or too long a name in it).
    return Error(kJSResultInvalidArgument);
  }

  if (!WriteDeploymentFile(installPath, fileProperties, payloads, kActionInstall))
    return Error(kJSResultUnknownError);
  if (!WriteDeploymentFile(removePath, {}, payloads, kActionRemove))
    return Error(kJSResultDeploymentFileError);

  JSONUtilities::JSONObject answer;
  answer.AddProperty("installFile", installPath);
  answer.AddProperty("removeFile", removePath);
  std::ostringstream out;
  answer.Serialize(out);
  return out.str();
}
