#pragma once
// What the payload model itself must know of a third party payload's proxy to
// find its package on the medium: whether the proxy is one, and the package's
// file name. The engine's third party support answers the same questions
// through these.

#include <memory>
#include <string>

class ProxyScriptRunner;

namespace PayloadProxy {
class ProxyFileDataStore;
class ThirdPartyComponent;
}  // namespace PayloadProxy

class ThirdPartyProxyFacts {
 public:
  // Clears the flag, then sets it when the family of the first Satisfies entry
  // is "NonVeltoPayload". False for a null store or a proxy without a
  // Satisfies entry.
  static bool IsThirdPartyPayload(std::shared_ptr<PayloadProxy::ProxyFileDataStore>& proxy,
                                  bool& isThirdParty);

  // `name` := Metadata/Name, else the value of Metadata/NameScript evaluated by
  // `scripts` (refused when there is none). The name becomes a file name beside
  // the proxy, so it must be one path component: a name with "/" or a NUL, or
  // "." or "..", is refused (false, `name` empty), as is an empty one or a
  // script that fails.
  static bool GetPackageName(PayloadProxy::ThirdPartyComponent& component,
                             ProxyScriptRunner* scripts, std::string& name);
};
