/*
 * Answers two questions about a payload's proxy: whether its first Satisfies entry marks it as
 * third party, and what its package is called. The two static functions share no state and answer
 * through an output parameter that they reset before reading the proxy, so a caller has to look at
 * the returned bool before using the output. A package name comes from the metadata or from a
 * script.
 */
#include "payload/ThirdPartyProxyFacts.h"

#include <iterator>
#include <vector>

#include "payload/PayloadProxyFileConstants.h"
#include "payload/ProxyFileDataStore.h"
#include "payload/ProxyScriptRunner.h"
#include "payload/ThirdPartyComponent.h"

namespace {

// The package name is joined to the payload's folder to find the package, so
// anything that could climb out of that folder or into a subfolder is refused.
bool IsOnePathComponent(std::string const& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

bool ThirdPartyProxyFacts::IsThirdPartyPayload(
    std::shared_ptr<PayloadProxy::ProxyFileDataStore>& proxy, bool& isThirdParty) {
  isThirdParty = false;
  if (!proxy) return false;
  std::vector<PayloadProxy::SatisfiesProductInfoData> entries;
  auto out = std::back_inserter(entries);
  if (!proxy->Satisfies().Get(out) || entries.empty()) return false;
  std::string family;
  entries.front().Family().Get(family);
  isThirdParty = family == PayloadProxyFileConstants::kNonNOLTPayloadFamilyName;
  return true;
}

bool ThirdPartyProxyFacts::GetPackageName(PayloadProxy::ThirdPartyComponent& component,
                                          ProxyScriptRunner* scripts, std::string& name) {
  name.clear();
  PayloadProxy::ThirdPartyMetadata metadata = component.ThirdPartyMetadataData();
  metadata.Name().Get(name);
  if (name.empty()) {
    std::string script;
    metadata.NameScript().Get(script);
    if (script.empty() || !scripts || !scripts->RunProxyScript(script, name)) {
      name.clear();
      return false;
    }
  }
  // Placed after both sources, so a script's result meets the same rule: "pkg.rpm" passes, while
  // "sub/pkg.rpm" is refused and cleared.
  if (!IsOnePathComponent(name)) {
    name.clear();
    return false;
  }
  return true;
}
