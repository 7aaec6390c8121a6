/*
 * Runs one proxy script in a host built for that call, with a BrelinDataAccess publisher as its
 * only source of methods, and hands the script's value back as UTF-8 text.
 */
#include "bridge/BrelinProxyScriptRunner.h"

#include <memory>
#include <vector>

#include "bridge/BrelinCommonZSEngine.h"
#include "bridge/BrelinDataAccess.h"
#include "bridge/JSMethodPublisherGroup.h"
#include "bridge/ZuvascriptUtils.h"
#include "foundation/LogFactory.h"
#include "payload/BrelinConstants.h"
#include "scripting/ZSInitManager.h"
#include "scripting/ZvCore.h"

bool BrelinProxyScriptRunner::RunProxyScript(std::string const& script, std::string& result) {
  if (script.empty()) return false;
  ZSInitManager libraries;

  std::vector<std::shared_ptr<JSMethodPublisherInterface>> publishers{
      std::make_shared<BrelinDataAccess>(
          &engine_, LogFactory::Instance()->GetLogger(BrelinConstants::kBrelinLog))};
  JSMethodPublisherGroup group(publishers);
  ZvCore::Variant value;
  std::string errorText;
  bool succeeded = false;
  {
    // The host goes before the publishers it calls.
    BrelinCommonZSEngine host(group);
    succeeded = host.EvalScript(script, value, errorText);
  }
  // An undefined value still counts as success but leaves the result argument as the caller passed
  // it, so callers should clear it beforehand. Other values that are not strings are converted
  // first, because getString is meant for string variants.
  if (succeeded && !value.isUndefined()) {
    if (value.getType() != ZvCore::Variant::kString) value.doToString(10);
    result = ZuvascriptUtils::ZvCoreToUTF8(value.getString());
  }
  return succeeded;
}
