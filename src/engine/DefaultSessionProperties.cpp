#include "engine/DefaultSessionProperties.h"

#include <memory>

#include "database/VUSKSessionPtr.h"
#include "database/VuskInterface.h"
#include "engine/InstallerEngine.h"
#include "foundation/LocalizationUtilities.h"
#include "payload/NOLTConstants.h"
#include "payload/PayloadProxyFileConstants.h"
#include "payload/PayloadSessionManager.h"

namespace {

// The installer's own version, as stored with every install it makes.
const std::string kSetupVersion = "1.1.4.0";

const std::string kPropPlatform = "platform";

}  // namespace

namespace DefaultSessionProperties {

bool Get(InstallerEngine* engine, std::map<std::string, std::string>& properties) {
  if (!engine) return false;
  properties.clear();

  std::string sessionKey;
  if (std::shared_ptr<PayloadSessionManager> session = engine->GetPayloadSessionManager()) {
    sessionKey = session->GetSessionKey();
  }
  // Insert, never assign: the first value of a key stays, so stored data
  // cannot replace the defaults.
  properties.emplace(NOLTConstants::kPropSessionID, sessionKey);
  properties.emplace(NOLTConstants::kPropSetupVersion, kSetupVersion);
  properties.emplace(NOLTConstants::kPropSourcePath,
                     engine->GetInstallerParentPath().AsUTF8String());
  properties.emplace(kPropPlatform, PayloadProxyFileConstants::kPlatformCurrent);
  std::string language;
  if (LocalizationUtilities::GetUserInterfaceLanguage(language)) {
    properties.emplace(NOLTConstants::kPropDefaultLanguage, language);
  }

  VUSKSessionPtr database;
  if (database.Open()) {
    char const** pairs = nullptr;
    if (vuskGetCollectionDataKeysAndValues(database.session, sessionKey.c_str(),
                                           kVuskDomainInstallProperties,
                                           &pairs) == kVuskStatusSuccess &&
        pairs) {
      for (char const** pair = pairs; pair[0] && pair[1]; pair += 2) {
        properties.emplace(pair[0], pair[1]);
      }
    }
    // Only read here; closing commits nothing of ours.
    database.Close();
  }
  return true;
}

}  // namespace DefaultSessionProperties
