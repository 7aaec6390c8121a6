/*
 * Turns the third party section of a proxy file into plain values and judges a finished package's
 * exit code with them. Data is read through typed views of the component, and scripts go through
 * the engine's proxy script runner. The ranges that GetOperationSuccessRanges collects are meant
 * for InterpretThirdPartyExitCode, which relies on both sides using the same unsigned 32-bit form.
 */
#include "engine/ThirdPartyPayloadSupportUtilites.h"

#include <cstdint>
#include <iterator>

#include "engine/InstallerEngine.h"
#include "foundation/ChangeDiffTypeImpl.h"
#include "payload/NOLTConstants.h"
#include "payload/PayloadProxyFileConstants.h"
#include "payload/ProxyFileDataStore.h"
#include "payload/ProxyScriptRunner.h"
#include "payload/ThirdPartyComponent.h"
#include "payload/ThirdPartyProxyFacts.h"

namespace {

// A bound that is missing or not a 32-bit integer reads as 0.
int32_t ReadBound(XmlAttributeValue bound) {
  int value = 0;
  // The reset makes the result 0 whatever a failed Get left in the variable.
  if (!bound.Get(value)) value = 0;
  return value;
}

}  // namespace

bool ThirdPartyPayloadSupportUtilites::IsThirdPartyPayload(
    std::shared_ptr<PayloadProxy::ProxyFileDataStore>& proxy, bool& isThirdParty) {
  return ThirdPartyProxyFacts::IsThirdPartyPayload(proxy, isThirdParty);
}

bool ThirdPartyPayloadSupportUtilites::GetPackageType(PayloadProxy::ThirdPartyComponent& component,
                                                      std::string& type) {
  type.clear();
  PayloadProxy::ThirdPartyMetadata metadata = component.ThirdPartyMetadataData();
  metadata.Type().Get(type);
  return !type.empty();
}

bool ThirdPartyPayloadSupportUtilites::GetPackageName(PayloadProxy::ThirdPartyComponent& component,
                                                      InstallerEngine* engine, std::string& name) {
  // A null engine is passed on as a null script runner instead of being refused here, so the
  // shared helper decides whether a name can be had without one.
  return ThirdPartyProxyFacts::GetPackageName(
      component, engine ? engine->GetProxyScriptRunner() : nullptr, name);
}

bool ThirdPartyPayloadSupportUtilites::RunThirdPartyScript(InstallerEngine* engine,
                                                           std::string const& script,
                                                           std::string& result) {
  if (script.empty() || !engine) return false;
  ProxyScriptRunner* scripts = engine->GetProxyScriptRunner();
  // An engine that has no script runner counts as a failed script, as a null engine does.
  return scripts && scripts->RunProxyScript(script, result);
}

bool ThirdPartyPayloadSupportUtilites::RunIsInstalledScript(
    PayloadProxy::ThirdPartyComponent& component, InstallerEngine* engine, bool& installed) {
  std::string script;
  PayloadProxy::ThirdPartyMetadata metadata = component.ThirdPartyMetadataData();
  metadata.IsInstalledScript().Get(script);
  if (script.empty()) {
    installed = false;
    return true;
  }
  std::string text;
  bool succeeded = RunThirdPartyScript(engine, script, text);
  int value = 0;
  // A script can succeed without giving a value; the text is then empty, `installed` keeps the
  // caller's value and the function still returns true. Callers should therefore set `installed`
  // beforehand. The text "0" gives false, "2" gives true.
  if (succeeded && !text.empty() &&
      QRN::ChangeDiffTypeImpl<std::string, int>::ChangeType(text, value)) {
    installed = value != 0;
  }
  return succeeded;
}

bool ThirdPartyPayloadSupportUtilites::GetOperationArguments(
    PayloadProxy::ThirdPartyComponent& component, PayloadOperationConstants::InstallAction action,
    std::string& prefix, std::string& delimiter, std::map<std::string, std::string>& arguments) {
  // The defaults go in first, and the attributes found below overwrite them one by one, so a
  // section may set the delimiter alone and keep the default prefix.
  prefix = NOLTConstants::kThirdPartyDefaultArgPrefix;
  delimiter = NOLTConstants::kThirdPartyDefaultArgDelimiter;
  arguments.clear();

  PayloadProxy::ThirdPartyArguments section = component.ThirdPartyArgumentsData();
  // An attribute that is present but empty still replaces the default.
  std::map<std::string, std::string> attributes;
  section.Node().GetAllAttributes(attributes);
  if (attributes.count("prefix")) section.Prefix().Get(prefix);
  if (attributes.count("delimiter")) section.Delimiter().Get(delimiter);

  switch (action) {
    case PayloadOperationConstants::kActionInstall: {
      PayloadProxy::ThirdPartyInstallArguments list = section.ThirdPartyInstallArgumentsData();
      list.ThirdPartyArgumentsMap().Get(arguments);
      break;
    }
    case PayloadOperationConstants::kActionRepair: {
      PayloadProxy::ThirdPartyRepairArguments list = section.ThirdPartyRepairArgumentsData();
      list.ThirdPartyArgumentsMap().Get(arguments);
      break;
    }
    case PayloadOperationConstants::kActionRemove: {
      PayloadProxy::ThirdPartyUninstallArguments list = section.ThirdPartyUninstallArgumentsData();
      list.ThirdPartyArgumentsMap().Get(arguments);
      break;
    }
    // An unknown action still gets the prefix and delimiter; only its argument map stays empty.
    default:
      break;
  }
  return true;
}

bool ThirdPartyPayloadSupportUtilites::GetOperationSuccessRanges(
    PayloadProxy::ThirdPartyComponent& component, PayloadOperationConstants::InstallAction action,
    SuccessRanges& ranges) {
  ranges.clear();
  PayloadProxy::ThirdPartySuccessCodes codes = component.ThirdPartySuccessCodesData();
  std::vector<PayloadProxy::ThirdPartyInstallSuccessRanges> items;
  // The lists of all three actions have the same element type, so one vector takes whichever is
  // chosen and a single loop below checks it.
  auto out = std::back_inserter(items);
  switch (action) {
    case PayloadOperationConstants::kActionInstall:
      codes.GetInstallSuccessRanges().Get(out);
      break;
    case PayloadOperationConstants::kActionRepair:
      codes.GetRepairSuccessRanges().Get(out);
      break;
    case PayloadOperationConstants::kActionRemove:
      codes.GetUninstallSuccessRanges().Get(out);
      break;
    default:
      return true;
  }
  for (PayloadProxy::ThirdPartyInstallSuccessRanges& item : items) {
    int32_t lower = ReadBound(item.LowerBound());
    int32_t upper = ReadBound(item.UpperBound());
    // The check runs on the signed values, before the conversion. A range without bounds is 0 to 0
    // and passes; one with only a lower bound of 3 reads as 3 to 0 and is refused.
    if (lower > upper) {
      // Drops the good ranges gathered before the bad one. The caller must heed the false return,
      // since InterpretThirdPartyExitCode takes an empty list as accepting every code.
      ranges.clear();
      return false;
    }
    // Going through uint32_t keeps a negative bound to 32 bits even where unsigned long is wider:
    // -2 to -1 is stored as 4294967294 to 4294967295, which an exit status of -1 then matches.
    ranges.emplace_back(static_cast<uint32_t>(lower), static_cast<uint32_t>(upper));
  }
  return true;
}

bool ThirdPartyPayloadSupportUtilites::InterpretThirdPartyExitCode(
    unsigned long& exitCode, SuccessRanges const& ranges, std::string const& type,
    std::map<std::string, std::string> const& /*properties*/,
    PayloadOperationConstants::OperationResult& result) {
  // Set before any return, so a false return also leaves 0 here; the return value, not `result`,
  // tells whether the exit code was accepted.
  result = static_cast<PayloadOperationConstants::OperationResult>(0);
  // Exit statuses are 32-bit words; a negative int status that reached an
  // unsigned long reads as its 32-bit pattern.
  const uint32_t code = static_cast<uint32_t>(exitCode);
  if (type == PayloadProxyFileConstants::kThirdPartyTypeNOLT1) {
    // The older installer's controller reports an operation result itself.
    if (code > 7) return false;
    // The ranges are not consulted for this type. Code 2 returns true with result 2, a failure, so
    // true means only that the code was understood.
    result = static_cast<PayloadOperationConstants::OperationResult>(code);
    return true;
  }
  // Without declared ranges a nonzero code such as 1 is accepted too.
  if (ranges.empty()) return true;
  for (auto const& range : ranges) {
    if (static_cast<uint32_t>(range.first) <= code && code <= static_cast<uint32_t>(range.second)) {
      return true;
    }
  }
  return false;
}
