#include "engine/ThirdPartyPayloadSupportUtilites.h"

#include <cstdint>
#include <iterator>

#include "bridge/BrelinCommonZSEngine.h"
#include "bridge/BrelinDataAccess.h"
#include "bridge/JSMethodPublisherGroup.h"
#include "bridge/ZSInitManager.h"
#include "bridge/ZuvascriptUtils.h"
#include "foundation/ChangeDiffTypeImpl.h"
#include "foundation/LogFactory.h"
#include "payload/BrelinConstants.h"
#include "payload/NOLTConstants.h"
#include "payload/PayloadProxyFileConstants.h"
#include "payload/ProxyFileDataStore.h"
#include "payload/ThirdPartyComponent.h"
#include "scripting/ZvCore.h"

namespace {

// The package name is joined to the payload's folder to find the package, so
// anything that could climb out of that folder or into a subfolder is refused.
bool IsOnePathComponent(std::string const& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// A bound that is missing or not a 32-bit integer reads as 0.
int32_t ReadBound(XmlAttributeValue bound) {
  int value = 0;
  if (!bound.Get(value)) value = 0;
  return value;
}

}  // namespace

bool ThirdPartyPayloadSupportUtilites::IsThirdPartyPayload(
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

bool ThirdPartyPayloadSupportUtilites::GetPackageType(PayloadProxy::ThirdPartyComponent& component,
                                                      std::string& type) {
  type.clear();
  PayloadProxy::ThirdPartyMetadata metadata = component.ThirdPartyMetadataData();
  metadata.Type().Get(type);
  return !type.empty();
}

bool ThirdPartyPayloadSupportUtilites::GetPackageName(PayloadProxy::ThirdPartyComponent& component,
                                                      InstallerEngine* engine, std::string& name) {
  name.clear();
  PayloadProxy::ThirdPartyMetadata metadata = component.ThirdPartyMetadataData();
  metadata.Name().Get(name);
  if (name.empty()) {
    std::string script;
    metadata.NameScript().Get(script);
    if (script.empty() || !RunThirdPartyScript(engine, script, name)) {
      name.clear();
      return false;
    }
  }
  if (!IsOnePathComponent(name)) {
    name.clear();
    return false;
  }
  return true;
}

bool ThirdPartyPayloadSupportUtilites::RunThirdPartyScript(InstallerEngine* engine,
                                                           std::string const& script,
                                                           std::string& result) {
  if (script.empty() || !engine) return false;
  ZSInitManager libraries;

  std::vector<std::shared_ptr<JSMethodPublisherInterface>> publishers{
      std::make_shared<BrelinDataAccess>(
          engine, LogFactory::Instance()->GetLogger(BrelinConstants::kBrelinLog))};
  JSMethodPublisherGroup group(publishers);
  ZvCore::Variant value;
  std::string errorText;
  bool succeeded = false;
  {
    // The host goes before the publishers it calls.
    BrelinCommonZSEngine host(group);
    succeeded = host.EvalScript(script, value, errorText);
  }
  if (succeeded && !value.isUndefined()) {
    if (value.getType() != ZvCore::Variant::kString) value.doToString(10);
    result = ZuvascriptUtils::ZvCoreToUTF8(value.getString());
  }
  return succeeded;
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
  if (succeeded && !text.empty() &&
      QRN::ChangeDiffTypeImpl<std::string, int>::ChangeType(text, value)) {
    installed = value != 0;
  }
  return succeeded;
}

bool ThirdPartyPayloadSupportUtilites::GetOperationArguments(
    PayloadProxy::ThirdPartyComponent& component, PayloadOperationConstants::InstallAction action,
    std::string& prefix, std::string& delimiter, std::map<std::string, std::string>& arguments) {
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
    if (lower > upper) {
      ranges.clear();
      return false;
    }
    ranges.emplace_back(static_cast<uint32_t>(lower), static_cast<uint32_t>(upper));
  }
  return true;
}

bool ThirdPartyPayloadSupportUtilites::InterpretThirdPartyExitCode(
    unsigned long& exitCode, SuccessRanges const& ranges, std::string const& type,
    std::map<std::string, std::string> const& /*properties*/,
    PayloadOperationConstants::OperationResult& result) {
  result = static_cast<PayloadOperationConstants::OperationResult>(0);
  // Exit statuses are 32-bit words; a negative int status that reached an
  // unsigned long reads as its 32-bit pattern.
  const uint32_t code = static_cast<uint32_t>(exitCode);
  if (type == PayloadProxyFileConstants::kThirdPartyTypeNOLT1) {
    // The older installer's controller reports an operation result itself.
    if (code > 7) return false;
    result = static_cast<PayloadOperationConstants::OperationResult>(code);
    return true;
  }
  if (ranges.empty()) return true;
  for (auto const& range : ranges) {
    if (static_cast<uint32_t>(range.first) <= code && code <= static_cast<uint32_t>(range.second)) {
      return true;
    }
  }
  return false;
}
