/*
 * Copies identifying values out of a payload's proxy store into the caller's strings. Both
 * functions first check the accessor and its store, then read a collection into a local container
 * and pick values from it.
 */
#include "payload/DataAccessUtilities.h"

#include <iterator>
#include <map>
#include <vector>

#include "payload/NOLTConstants.h"
#include "payload/PayloadProxyFileConstants.h"

namespace DataAccessUtilities {

bool GetSatisfiesData(std::shared_ptr<PayloadAccessor> const& accessor, std::string& family,
                      std::string& productName, std::string& version) {
  if (!accessor || !accessor->proxyStore) return false;
  std::vector<PayloadProxy::SatisfiesProductInfoData> satisfies;
  auto into = std::back_inserter(satisfies);
  if (!accessor->proxyStore->Satisfies().Get(into) || satisfies.empty()) return false;
  PayloadProxy::SatisfiesProductInfoData& first = satisfies.front();
  // The results of these three reads are not checked: once an entry exists the function returns
  // true, even if one of its values is absent.
  first.Family().Get(family);
  first.ProductName().Get(productName);
  first.Version().Get(version);
  return true;
}

bool GetPayloadPropertiesFromAccesssor(std::shared_ptr<PayloadAccessor> const& accessor,
                                       std::string& code, std::string& productName,
                                       std::string& productVersion, std::string& buildIdentifier) {
  if (!accessor || !accessor->proxyStore) return false;
  std::map<std::string, std::string> buildInfo;
  accessor->proxyStore->BuildInfo().Get(buildInfo);
  auto created = buildInfo.find(NOLTConstants::kVUSKPropPayloadBuildIdentifier);
  // Checked before the installer properties are read, so a missing build identifier leaves all
  // four outputs as they were.
  if (created == buildInfo.end()) return false;
  buildIdentifier = created->second;

  std::map<std::string, std::string> properties;
  accessor->proxyStore->InstallerProperties().Get(properties);
  bool all = true;
  // Notes a missing key but does not stop. If just ProductName is absent, code and productVersion
  // are still set, productName keeps the caller's value and the result is false.
  auto take = [&](std::string const& key, std::string& out) {
    auto found = properties.find(key);
    if (found == properties.end()) {
      all = false;
    } else {
      out = found->second;
    }
  };
  take(PayloadProxyFileConstants::kPropVeltoCode, code);
  take(PayloadProxyFileConstants::kPropProductName, productName);
  take(PayloadProxyFileConstants::kPropProductVersion, productVersion);
  return all;
}

}  // namespace DataAccessUtilities
