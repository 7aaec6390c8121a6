// The installed-state queries of BrelinDataAccess: what the installed-products
// database records, and whether one payload is installed. Both only read:
// every session opened here is closed, the second one rolled back first.

#include <exception>
#include <set>
#include <sstream>
#include <string>

#include "bridge/BrelinDataAccess.h"
#include "bridge/BrelinJSPublisherUtilities.h"
#include "database/VUSKSessionPtr.h"
#include "database/VuskInterface.h"
#include "engine/InstallerEngine.h"
#include "engine/ThirdPartyPayloadSupportUtilites.h"
#include "foundation/JSONUtilities.h"
#include "payload/PayloadAccessor.h"
#include "payload/PayloadSessionManager.h"
#include "payload/ProxyFileDataStore.h"
#include "payload/VUSKQueryUtilities.h"

using BrelinJSPublisherUtilities::JSResult;

namespace {

// The JSON object writes itself to a stream, so the text is collected in memory and handed back
// whole.
std::string Serialize(JSONUtilities::JSONObject const& object) {
  std::ostringstream out;
  object.Serialize(out);
  return out.str();
}

// Copies a database list, up to its terminating null pointer, into a string
// array `name` of `object`. The texts go through the writer's escaping: they
// were written by earlier installs and may hold any character.
bool PayloadListToJSONArray(char const** list, JSONUtilities::JSONObject& object,
                            std::string const& name) {
  // An array without a member name cannot be placed in the object, so nothing is added. A null
  // list is a different case: the loop is skipped and an empty array is still written under
  // `name`.
  if (name.empty()) return false;
  std::vector<std::string> codes;
  for (char const** item = list; item && *item; ++item) codes.emplace_back(*item);
  object.AddArray(name, codes);
  return true;
}

// Building a std::string from a null pointer is undefined, and database records can hold null for
// a field that was not filled, so null becomes an empty text here.
std::string Text(char const* text) { return text ? std::string(text) : std::string(); }

// Rolls back and closes a session that only read.
void Discard(VUSKSessionPtr& database) {
  // A session that never opened, or that was discarded before, is left alone, so this can be
  // called without checking first.
  if (!database.isOpen) return;
  database.Rollback();
  database.Close();
}

}  // namespace

// Dumps the database as one object with two members. The collections are read first because their
// ids are needed again for each payload, to find which collections hold it. The first failing call
// ends the method with an error object, and the part built so far is dropped.
std::string BrelinDataAccess::GetVUSK(std::vector<std::string> const& args) {
  vuskStatus status = kVuskStatusSuccess;
  // `status` is captured by reference, so the error object carries the value left by the call that
  // failed last. A wrong argument count is reported with the initial success status, since no
  // database call was made by then.
  auto error = [&status](JSResult code) {
    return BrelinJSPublisherUtilities::MakeJSONErrorObj(
        code, {{BrelinJSPublisherUtilities::kVUSKErrorPropertyName, std::to_string(status)}});
  };
  if (!args.empty()) return error(BrelinJSPublisherUtilities::kJSResultInvalidArgumentCount);

  VUSKSessionPtr database;
  if (!database.Open()) {
    // Open only answers yes or no; the reason is kept in the session and copied so that the error
    // object can report it.
    status = database.lastStatus;
    return error(BrelinJSPublisherUtilities::kJSResultUnknownError);
  }
  // Nothing is written here; a rollback keeps the close from committing.
  struct Closer {
    // Declared after `database`, so it is destroyed first and the session still exists when it is
    // discarded. This covers each return below, including those in the middle of a loop.
    VUSKSessionPtr& database;
    ~Closer() { Discard(database); }
  } closer{database};
  // For a list query, not found means an empty list and is no failure. Queries for a single record
  // do not use this test.
  auto isListStatus = [&status] {
    return status == kVuskStatusSuccess || status == kVuskStatusNotFound;
  };

  char const** collections = nullptr;
  status = vuskGetCollections(database.session, &collections);
  if (!isListStatus()) return error(BrelinJSPublisherUtilities::kJSResultVUSKError);
  // The ids are copied into strings before further database calls, so the loops below do not
  // depend on the list the library handed out.
  std::vector<std::string> collectionIds;
  // After not found the list pointer is not read at all.
  if (status == kVuskStatusSuccess) {
    for (char const** id = collections; id && *id; ++id) collectionIds.emplace_back(*id);
  }

  JSONUtilities::JSONObject result;
  // Added before the loop, so a database without collections still answers with an empty
  // "Collections" object.
  JSONUtilities::JSONObject* collectionsObject = result.AddObject("Collections");
  for (std::string const& id : collectionIds) {
    // Zeroed anew for each id, so a field that the query leaves alone reads as null or 0 and not
    // as the previous collection's value.
    vuskCollection record{};
    status = vuskGetCollection(database.session, id.c_str(), &record);
    // Not found is an error here, because the id came from the list read just before.
    if (status != kVuskStatusSuccess) return error(BrelinJSPublisherUtilities::kJSResultVUSKError);
    JSONUtilities::JSONObject* object = collectionsObject->AddObject(id);
    const std::string driver = Text(record.collectionPayloadID);
    // The driver is optional: the member is left out instead of being written as an empty text.
    if (!driver.empty()) object->AddProperty("driverPayloadID", driver);
    object->AddProperty("tsInstalled", record.tsInstalled);
    object->AddProperty("tsModified", record.tsModified);
  }

  char const** payloads = nullptr;
  // Asks for payloads in any state, unlike the lookups further down, which accept only installed
  // ones. The state per collection is reported in the links.
  status = vuskGetPayloads(database.session, kVuskInstallStateAny, &payloads);
  if (!isListStatus()) return error(BrelinJSPublisherUtilities::kJSResultVUSKError);
  std::vector<std::string> payloadIds;
  if (status == kVuskStatusSuccess) {
    for (char const** id = payloads; id && *id; ++id) payloadIds.emplace_back(*id);
  }

  JSONUtilities::JSONObject* payloadsObject = result.AddObject("Payloads");
  // Pairs each constraint type with its member name; the loop below makes one query per row.
  static const std::pair<vuskConstraintType, char const*> kConstraints[] = {
      {kVuskConstraintConflicts, "Conflicts"},
      {kVuskConstraintUpgrades, "Upgrades"},
      {kVuskConstraintRequires, "Requires"}};
  for (std::string const& id : payloadIds) {
    vuskPayload record{};
    status = vuskGetPayload(database.session, id.c_str(), &record);
    if (status != kVuskStatusSuccess) return error(BrelinJSPublisherUtilities::kJSResultVUSKError);
    JSONUtilities::JSONObject* object = payloadsObject->AddObject(id);
    object->AddProperty("payloadID", Text(record.payloadID));
    object->AddProperty("productFamily", Text(record.productFamily));
    object->AddProperty("productName", Text(record.productName));
    object->AddProperty("version", Text(record.version));
    object->AddProperty("identifier", Text(record.signature));

    for (auto const& [type, name] : kConstraints) {
      char const** list = nullptr;
      status = vuskGetPayloadConstraint(database.session, id.c_str(), type, &list);
      if (!isListStatus()) return error(BrelinJSPublisherUtilities::kJSResultVUSKError);
      // Not found is passed on as a null list, which gives an empty array, so each payload has all
      // three constraint members.
      PayloadListToJSONArray(status == kVuskStatusSuccess ? list : nullptr, *object, name);
    }

    JSONUtilities::JSONObjectArray* links = object->AddObjectArray("Collections");
    // The links are found by asking for each pair of payload and collection: 3 collections and 40
    // payloads make 120 lookups.
    for (std::string const& collection : collectionIds) {
      vuskInstallState state = 0;
      status = vuskGetInstallState(database.session, collection.c_str(), id.c_str(), &state);
      // No record for this pair means that the collection does not hold the payload, so no link is
      // written for it.
      if (status == kVuskStatusNotFound) continue;
      if (status != kVuskStatusSuccess) {
        return error(BrelinJSPublisherUtilities::kJSResultVUSKError);
      }
      JSONUtilities::JSONObject* link = links->AddObject();
      link->AddProperty("collectionID", collection);
      link->AddProperty("installState", state);
    }
  }
  return Serialize(result);
}

// Chooses between two sources. A third party payload is judged by its own script, and the database
// only tells who owns it; other payloads are judged by GetNOLTPayloadInstallState alone.
std::string BrelinDataAccess::GetPayloadPhysicalInstallState(std::vector<std::string> const& args) {
  if (args.size() != 1) {
    return BrelinJSPublisherUtilities::MakeJSONErrorObj(
        BrelinJSPublisherUtilities::kJSResultInvalidArgumentCount, {});
  }
  const std::string& code = args[0];
  try {
    bool logically = false, physically = false, thirdParty = false, owner = false;
    std::string effective = code;
    std::set<std::string> upgradingMe, upgradedByMe;

    std::shared_ptr<PayloadSessionManager> session = engine_->GetPayloadSessionManager();
    // Without a payload session, or without an accessor for the code, `thirdParty` stays false and
    // the question goes to the database.
    std::shared_ptr<PayloadAccessor> accessor =
        session ? session->GetPayloadAccessorForVeltoCode(code) : nullptr;
    if (accessor) {
      // When the proxy data cannot tell the kind of payload, the method stops, since either branch
      // below could then give a wrong answer.
      if (!ThirdPartyPayloadSupportUtilites::IsThirdPartyPayload(accessor->proxyStore,
                                                                 thirdParty)) {
        return BrelinJSPublisherUtilities::MakeJSONErrorObj(
            BrelinJSPublisherUtilities::kJSResultPayloadDataUnreadable, {});
      }
    }
    if (thirdParty) {
      bool installed = false;
      if (!ImplIsThirdPartyPayloadInstalled(engine_, code, accessor, installed)) {
        return BrelinJSPublisherUtilities::MakeJSONErrorObj(
            BrelinJSPublisherUtilities::kJSResultVUSKError, {});
      }
      VUSKSessionPtr database;
      // `session` is not null in this branch: `thirdParty` can only become true with an accessor,
      // and that came from the session. A database that does not open leaves `owner` false and the
      // script's answer stands.
      if (database.Open()) {
        char const** collections = nullptr;
        if (vuskGetPayloadCollections(database.session, kVuskInstallStateInstalled, code.c_str(),
                                      &collections) == kVuskStatusSuccess) {
          const std::string key = session->GetSessionKey();
          for (char const** id = collections; id && *id; ++id) {
            // The session owns the payload when its key is among the collections that hold it:
            // with key A and holders B and A, `owner` becomes true.
            if (key == *id) owner = true;
          }
        }
        Discard(database);
      }
      // The script gives one answer, so both states take it, and the payload is its own effective
      // code.
      logically = physically = installed;
      effective = code;
    } else if (!GetNOLTPayloadInstallState(code, logically, physically, effective, upgradingMe,
                                           upgradedByMe)) {
      return BrelinJSPublisherUtilities::MakeJSONErrorObj(
          BrelinJSPublisherUtilities::kJSResultVUSKError, {});
    }

    JSONUtilities::JSONObject result;
    result.AddProperty("logicallyInstalled", logically);
    result.AddProperty("physicallyInstalled", physically);
    result.AddProperty("effectiveVeltoCode", effective);
    // Written for third party payloads only; a missing member therefore differs from an owner of
    // false.
    if (thirdParty) result.AddProperty("thirdPartyOwner", owner);
    if (!upgradingMe.empty()) result.AddArray("payloadsUpgradingMe", upgradingMe);
    if (!upgradedByMe.empty()) result.AddArray("payloadsUpgradedByMe", upgradedByMe);
    return Serialize(result);
  } catch (std::exception const& exception) {
    return BrelinJSPublisherUtilities::MakeJSONErrorObj(
        BrelinJSPublisherUtilities::kJSResultUnknownError, {{"what", exception.what()}});
  }
}

// Tries three cases in order: the code is recorded itself, it upgraded an installed original, or
// it is not installed. Outputs may be partly filled when the method returns false, so the caller
// must ignore them then.
bool BrelinDataAccess::GetNOLTPayloadInstallState(std::string const& code, bool& logicallyInstalled,
                                                  bool& physicallyInstalled,
                                                  std::string& effectiveCode,
                                                  std::set<std::string>& upgradingMe,
                                                  std::set<std::string>& upgradedByMe) {
  if (code.empty()) return false;
  VUSKSessionPtr database;
  if (!database.Open()) return false;
  struct Closer {
    VUSKSessionPtr& database;
    ~Closer() { Discard(database); }
  } closer{database};

  char const** collections = nullptr;
  const vuskStatus status = vuskGetPayloadCollections(database.session, kVuskInstallStateInstalled,
                                                      code.c_str(), &collections);
  if (status == kVuskStatusSuccess) {
    logicallyInstalled = true;
    // If A is recorded and B has upgraded it, asking for A gives logically installed true,
    // effective code B and physically installed false, with the payloads upgrading A collected
    // afterwards. Without an upgrade the effective code is A itself and both flags are true.
    if (!VUSKQueryUtilities::GetEffectiveVeltoCodeFromOriginal(database.session, code,
                                                               effectiveCode)) {
      return false;
    }
    physicallyInstalled = effectiveCode == code;
    return VUSKQueryUtilities::GetAllInstalledPayloadsThatUpgradePackage(database.session, code,
                                                                         upgradingMe);
  }
  // Only a clear not found leads on to the other two cases; another status says nothing about the
  // payload.
  if (status != kVuskStatusNotFound) return false;

  std::map<std::string, std::string> upgrades;
  if (VUSKQueryUtilities::GetUpgradedPayloadsMap(database.session, upgrades)) {
    bool found = false;
    // The map leads from an original to the payload that upgraded it, so it is searched by value.
    // With A mapped to B and A still held as installed, asking for B reports B as installed and
    // puts A in `upgradedByMe`.
    for (auto const& [original, upgrading] : upgrades) {
      if (upgrading != code) continue;
      char const** holders = nullptr;
      if (vuskGetPayloadCollections(database.session, kVuskInstallStateInstalled, original.c_str(),
                                    &holders) != kVuskStatusSuccess) {
        continue;
      }
      // The first match settles the state; later ones only add further originals to the set.
      if (!found) {
        found = true;
        logicallyInstalled = physicallyInstalled = true;
        effectiveCode = code;
      }
      upgradedByMe.insert(original);
    }
    if (found) return true;
  }

  logicallyInstalled = physicallyInstalled = false;
  effectiveCode = code;
  const bool answered = VUSKQueryUtilities::GetAllInstalledPayloadsThatUpgradePackage(
      database.session, code, upgradingMe);
  // The code is not installed but something installed upgrades it. The set is sorted, so the
  // lowest code is followed to its own effective code; if that lookup fails, the queried code is
  // kept.
  if (!upgradingMe.empty()) {
    std::string effective;
    effectiveCode = VUSKQueryUtilities::GetEffectiveVeltoCodeFromOriginal(
                        database.session, *upgradingMe.begin(), effective)
                        ? effective
                        : code;
  }
  return answered;
}

bool BrelinDataAccess::ImplIsThirdPartyPayloadInstalled(InstallerEngine* engine,
                                                        std::string const& code,
                                                        std::shared_ptr<PayloadAccessor>& accessor,
                                                        bool& installed) {
  // Cleared before the checks, so each early return leaves a defined value.
  installed = false;
  if (!engine || code.empty() || !accessor || !accessor->proxyStore) return false;
  std::string script;
  PayloadProxy::ThirdPartyComponent component = accessor->proxyStore->ThirdPartyComponentData();
  PayloadProxy::ThirdPartyMetadata metadata = component.ThirdPartyMetadataData();
  metadata.IsInstalledScript().Get(script);
  // Having no script is an answer, not a failure: the payload cannot report itself as installed.
  if (script.empty()) return true;
  std::string result;
  if (!ThirdPartyPayloadSupportUtilites::RunThirdPartyScript(engine, script, result)) return false;
  // The comparison is exact, so "true", "1 " or an empty result count as not installed. The return
  // value only says that the script ran.
  installed = result == "1";
  return true;
}
