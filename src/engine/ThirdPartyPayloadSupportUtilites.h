#pragma once
// What the installer knows of payloads that were not made for it. Such a
// payload's proxy file names the family "NonVeltoPayload" in its first
// Satisfies entry and describes its package in a "ThirdPartyComponent"
// section: the package type and name (or a script that yields the name), a
// script that tells whether it is installed, the arguments and the exit codes
// that count as success per action. These functions tell such a payload from a
// native one, read that section, run its scripts and judge exit codes.
//
// Proxy scripts run in a fresh script engine per call, on the calling thread,
// with the read-only data methods as their only globals; nothing outlives the
// call. The functions keep no state: any thread may call them, one proxy store
// being used by one thread at a time. Exceptions of the XML layer and of the
// script-engine start-up pass to the caller.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "payload/PayloadOperationConstants.h"

class InstallerEngine;

namespace PayloadProxy {
class ProxyFileDataStore;
class ThirdPartyComponent;
}  // namespace PayloadProxy

class ThirdPartyPayloadSupportUtilites {
 public:
  // Inclusive (lower, upper) exit-code ranges; each bound holds a 32-bit value.
  using SuccessRanges = std::vector<std::pair<unsigned long, unsigned long>>;

  // Clears the flag, then sets it when the family of the first Satisfies entry
  // is "NonVeltoPayload". False for a null store or a proxy without a
  // Satisfies entry.
  static bool IsThirdPartyPayload(std::shared_ptr<PayloadProxy::ProxyFileDataStore>& proxy,
                                  bool& isThirdParty);

  // `type` := Metadata/Type; false when it is empty.
  static bool GetPackageType(PayloadProxy::ThirdPartyComponent& component, std::string& type);

  // `name` := Metadata/Name, else the value of Metadata/NameScript. The name
  // becomes a file name beside the proxy, so it must be one path component: a
  // name with "/" or a NUL, or "." or "..", is refused (false, `name` empty),
  // as is an empty one or a script that fails.
  static bool GetPackageName(PayloadProxy::ThirdPartyComponent& component, InstallerEngine* engine,
                             std::string& name);

  // Evaluates `script` in a fresh script engine that publishes a data-access
  // publisher over `engine`; true when the evaluation succeeds, and then a
  // defined value is stored in `result` as UTF-8 text (numbers in base 10);
  // `result` is untouched otherwise. False for an empty script or a null
  // engine (the data methods need one).
  static bool RunThirdPartyScript(InstallerEngine* engine, std::string const& script,
                                  std::string& result);

  // Without an IsInstalledScript (or with an empty one): `installed` := false,
  // true. Otherwise the script's success; `installed` := (value != 0) when the
  // value is an integer, and is left alone when the script fails or yields
  // something else.
  static bool RunIsInstalledScript(PayloadProxy::ThirdPartyComponent& component,
                                   InstallerEngine* engine, bool& installed);

  // The action's arguments (0 install, 1 repair, 2 remove; none for another
  // value), with the prefix put before each name and the delimiter between
  // name and value: the Arguments element's attributes when present, else ""
  // and " ". Always true.
  static bool GetOperationArguments(PayloadProxy::ThirdPartyComponent& component,
                                    PayloadOperationConstants::InstallAction action,
                                    std::string& prefix, std::string& delimiter,
                                    std::map<std::string, std::string>& arguments);

  // The action's Range list in document order, each bound read as a signed
  // 32-bit integer (a missing or unreadable bound reads as 0) and kept as its
  // unsigned 32-bit value. False, with `ranges` empty, when a range has
  // lowerBound > upperBound (compared signed).
  static bool GetOperationSuccessRanges(PayloadProxy::ThirdPartyComponent& component,
                                        PayloadOperationConstants::InstallAction action,
                                        SuccessRanges& ranges);

  // `result` := 0, then for type "nolt1" the exit code itself when it is 0 to
  // 7 (true) and false above. For any other type true when `ranges` is empty
  // or one range holds the code; code and bounds are compared as unsigned
  // 32-bit values, as the installers' exit statuses are. `properties` is not
  // read.
  static bool InterpretThirdPartyExitCode(unsigned long& exitCode, SuccessRanges const& ranges,
                                          std::string const& type,
                                          std::map<std::string, std::string> const& properties,
                                          PayloadOperationConstants::OperationResult& result);
};
