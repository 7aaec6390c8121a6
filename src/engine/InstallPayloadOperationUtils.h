#pragma once
// Reading back what an earlier install stored about a payload, for its repair
// and removal. Install thread (any thread that may open a database session).

#include <map>
#include <string>

#include "database/VuskSession.h"

class InstallPayloadOperationUtils {
 public:
  // The properties of the first install of `payloadCode`, for session
  // `sessionKey`: its stored install properties (else those of the
  // collection `sessionKey`), "sessionID" = `sessionKey`, and the changeable
  // properties that the session which last touched the payload set. Only
  // the whitelisted payload properties reach `properties`, which is cleared
  // first. False, with `properties` untouched, for an empty code or key, a
  // database that does not open, or nothing stored. Opens, rolls back and
  // closes its own session.
  static bool LoadPayloadRepairOrUninstallProperties(
      std::string const& payloadCode, std::string const& sessionKey,
      std::map<std::string, std::string>& properties);

  // Adds the pairs of a key, value, key, value ... list from the database to
  // `out`, stopping at the first null key or value; a key already in `out`
  // keeps its value. A null list adds nothing.
  static void AddKeyValuePairs(char const** list, std::map<std::string, std::string>& out);
};
