/*
 * Rebuilds the property set for a later repair or removal from what the installed-products
 * database holds. Values are gathered in a local map in order of precedence, and the pair helper
 * never replaces a key, so what is put in first wins. Only a successful lookup is filtered through
 * the whitelist and handed to the caller.
 */
#include "engine/InstallPayloadOperationUtils.h"

#include "database/VUSKSessionPtr.h"
#include "database/VuskInterface.h"
#include "payload/NOLTConstants.h"

void InstallPayloadOperationUtils::AddKeyValuePairs(char const** list,
                                                    std::map<std::string, std::string>& out) {
  if (list == nullptr) return;
  // Steps two pointers at a time: {"A", "1", "A", "2", null} adds A = "1" only, and a last key
  // without a value is dropped.
  for (; list[0] != nullptr && list[1] != nullptr; list += 2) out.emplace(list[0], list[1]);
}

bool InstallPayloadOperationUtils::LoadPayloadRepairOrUninstallProperties(
    std::string const& payloadCode, std::string const& sessionKey,
    std::map<std::string, std::string>& properties) {
  if (payloadCode.empty() || sessionKey.empty()) return false;

  // The session key goes in first so that a "sessionID" stored by an earlier install cannot
  // replace it.
  std::map<std::string, std::string> collected{{NOLTConstants::kPropSessionID, sessionKey}};
  VUSKSessionPtr session;
  if (!session.Open()) return false;

  bool answer = false;
  char const** pairs = nullptr;
  // The collection is consulted only when this read fails. If it succeeds but no last session is
  // recorded, the answer stays false.
  if (vuskGetPayloadDataKeysAndValues(session.session, payloadCode.c_str(),
                                      kVuskDomainInstallProperties, &pairs) == kVuskStatusSuccess) {
    AddKeyValuePairs(pairs, collected);
    char const* lastSession = nullptr;
    if (vuskGetPayloadData(session.session, payloadCode.c_str(), kVuskDomainInstaller,
                           NOLTConstants::kPropMostRecentManipulatingSession.c_str(),
                           &lastSession) == kVuskStatusSuccess &&
        lastSession != nullptr) {
      collected.emplace(NOLTConstants::kPropMostRecentManipulatingSession, lastSession);
      // These values are assigned, not emplaced, because the last session's choice must replace
      // the one from the first install.
      for (std::string const& name : NOLTConstants::GetMutableSessionOrPayloadProperties()) {
        char const* value = nullptr;
        if (vuskGetCollectionData(session.session, lastSession, kVuskDomainInstallProperties,
                                  name.c_str(), &value) == kVuskStatusSuccess &&
            value != nullptr)
          collected[name] = value;
      }
      answer = true;
    }
  } else if (vuskGetCollectionDataKeysAndValues(session.session, sessionKey.c_str(),
                                                kVuskDomainInstallProperties,
                                                &pairs) == kVuskStatusSuccess) {
    AddKeyValuePairs(pairs, collected);
    answer = true;
  }
  session.Rollback();
  session.Close();

  if (answer) {
    // Cleared only now, so a failed lookup leaves the caller's map as it was.
    properties.clear();
    std::set<std::string> const whitelist = NOLTConstants::GetWhitelistPayloadProperties();
    for (auto const& [name, value] : collected)
      if (whitelist.count(name) != 0) properties[name] = value;
  }
  return answer;
}
