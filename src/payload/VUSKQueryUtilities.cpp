/*
 * Keeps the installed-products records in step with payload operations.
 * DoVUSKPackageManagementOperations clears the result and passes the work to a collection step or
 * a payload step. For an install or repair, the payload step goes through AddPayloadToVusk, which
 * retires the collections that a new payload replaces before it adds that payload. The steps share
 * the caller's session, and the lookups read the database's list of upgrade pairs to tell under
 * which code a payload is held. Install states are changed before the matching records are
 * removed, and that order has to stay.
 */
#include "payload/VUSKQueryUtilities.h"

#include <algorithm>
#include <vector>

#include "database/VuskInterface.h"

namespace VUSKQueryUtilities {

namespace {

// The database takes a missing code as NULL, never as an empty text.
char const* NullIfEmpty(std::string const& text) { return text.empty() ? nullptr : text.c_str(); }

bool Contains(std::set<std::string> const& set, std::string const& value) {
  return set.find(value) != set.end();
}

// Calls `visit(original, upgrading)` for each upgrade pair in list order, up
// to the first pair with a missing member.
template <typename Visit>
void ForEachPair(char const** pairs, Visit visit) {
  // The list is flat: A, B, C, D and a null give the visits (A, B) and (C, D). A single code left
  // at the end is dropped, because its partner is the terminator. The array pointer itself must
  // not be null.
  for (; pairs[0] != nullptr && pairs[1] != nullptr; pairs += 2) visit(pairs[0], pairs[1]);
}

// The entries of a NULL-terminated list from the database.
std::vector<std::string> Entries(char const** list) {
  std::vector<std::string> out;
  // A null list gives an empty vector. The strings are copied, so a caller can query the database
  // again inside a loop over the result without depending on the array it was handed.
  for (; list != nullptr && *list != nullptr; ++list) out.emplace_back(*list);
  return out;
}

// The codes of `set`, ascending, as the NULL-terminated array the database
// takes; the pointers live as long as the set is unchanged.
std::vector<char const*> CodeArray(std::set<std::string> const& set) {
  std::vector<char const*> array;
  // One slot more than there are codes, for the closing null. An empty set thus gives an array
  // with just the terminator, not a null pointer.
  array.reserve(set.size() + 1);
  for (std::string const& code : set) array.push_back(code.c_str());
  array.push_back(nullptr);
  return array;
}

// A repair takes the install path: a payload whose record is gone is recorded again, and one still
// installed in the collection is left as it is.
bool InstallOrRepair(PayloadOperationConstants::InstallAction action) {
  return action == PayloadOperationConstants::kActionInstall ||
         action == PayloadOperationConstants::kActionRepair;
}

bool DoCollectionRecord(vuskiSession* session, PackageManagementData const& data,
                        PackageManagementOperationResult& result) {
  if (InstallOrRepair(data.action)) {
    // The driver code goes in as text even when empty: the collection row
    // must name one.
    result.status = vuskAddCollection(session, NullIfEmpty(data.collectionID),
                                      data.collectionDriverCode.c_str());
    return true;
  }
  if (data.action != PayloadOperationConstants::kActionRemove) return false;

  // The removal is tried first and the payloads are read just when it fails, so result.status
  // keeps the reason while remainingPayloads tells what is still there.
  result.status = vuskRemoveCollection(session, NullIfEmpty(data.collectionID));
  if (result.status == kVuskStatusSuccess) return true;
  // Tell the caller what still holds the collection.
  char const** installed = nullptr;
  if (vuskGetCollectionPayloads(session, kVuskInstallStateInstalled, NullIfEmpty(data.collectionID),
                                &installed) != kVuskStatusSuccess) {
    return false;
  }
  for (std::string const& payload : Entries(installed)) {
    std::string effective;
    if (!GetEffectiveVeltoCodeFromOriginal(session, payload, effective)) return false;
    // The set merges codes that lead to the same payload: with A upgraded to B and both still
    // installed, B is listed once.
    result.remainingPayloads.insert(effective);
  }
  return true;
}

// After a failed record: the installed payloads in conflict with it, either
// way round.
void CollectConflicts(vuskiSession* session, PackageManagementData const& data,
                      std::set<std::string>& blocking) {
  char const** installed = nullptr;
  if (vuskGetPayloads(session, kVuskInstallStateInstalled, &installed) != kVuskStatusSuccess) {
    return;
  }
  for (std::string const& payload : Entries(installed)) {
    // First direction: the new payload names the installed one, so its constraints need not be
    // read.
    if (Contains(data.conflictingCodes, payload)) {
      blocking.insert(payload);
      continue;
    }
    char const** conflicts = nullptr;
    if (vuskGetPayloadConstraint(session, payload.c_str(), kVuskConstraintConflicts, &conflicts) !=
        kVuskStatusSuccess) {
      // The install has failed before this function runs, so an unreadable constraint list just
      // leaves this payload out of the explanation.
      continue;
    }
    std::vector<std::string> named = Entries(conflicts);
    // Other direction: the installed payload names the new one, which data.conflictingCodes cannot
    // show.
    if (std::find(named.begin(), named.end(), data.payloadCode) != named.end()) {
      blocking.insert(payload);
    }
  }
}

bool DoPayloadRecord(vuskiSession*& session, PackageManagementData const& data,
                     PackageManagementOperationResult& result) {
  // Both lookups come before the action is looked at. An install uses the holders to see whether
  // there is work to do, and a removal uses them to see whether the payload's records may go; the
  // effective code names a second record to remove. An empty code, or one named by two upgrade
  // pairs, ends the step here with the status still 0.
  std::string effective;
  std::set<std::string> installing;
  if (!GetEffectiveVeltoCodeFromOriginal(session, data.payloadCode, effective) ||
      !GetInstallingCollectionsFromVeltoCode(session, data.payloadCode, installing)) {
    return false;
  }

  if (InstallOrRepair(data.action)) {
    // The holders include collections with an original that was upgraded into this payload, so
    // such a collection needs no new record either.
    if (Contains(installing, data.collectionID)) return true;  // recorded there already

    // The collection's own driver payload must not come back while a newer
    // payload stands in for it.
    vuskCollection collection{};
    // When the collection cannot be read or names no payload, this guard is skipped and the
    // install goes on.
    if (vuskGetCollection(session, NullIfEmpty(data.collectionID), &collection) ==
            kVuskStatusSuccess &&
        collection.collectionPayloadID != nullptr &&
        data.payloadCode == collection.collectionPayloadID) {
      GetAllInstalledPayloadsThatUpgradePackage(session, data.payloadCode, result.blockingPayloads);
      if (!result.blockingPayloads.empty()) return false;
    }

    if (AddPayloadToVusk(session, data)) return true;
    CollectConflicts(session, data, result.blockingPayloads);
    return false;
  }

  if (data.action != PayloadOperationConstants::kActionRemove) return false;

  // The collection may hold the payload under an original's code, and the state must be changed
  // under that one. With A upgraded to B and the collection holding A, removing B gives the
  // session code A.
  if (!GetSessionVeltoCodeFromEffective(session, data.collectionID, data.payloadCode,
                                        result.sessionCode)) {
    return false;
  }
  result.status =
      vuskSetInstallState(session, NullIfEmpty(data.collectionID), NullIfEmpty(result.sessionCode),
                          kVuskInstallStateNotInstalled);
  // The holders were counted before the state change above, so the count can still include this
  // collection. A count of 1 lets the payload's records go; with 2, just the state in this
  // collection changes.
  if (result.status == kVuskStatusSuccess && installing.size() == 1) {
    result.status = vuskRemovePayload(session, NullIfEmpty(result.sessionCode));
    // The effective record goes as well when it is a different one: with session code A and
    // effective code B, A is removed first and then B. The second call replaces the status, and a
    // failure of the first keeps it from running.
    if (result.status == kVuskStatusSuccess && result.sessionCode != effective) {
      result.status = vuskRemovePayload(session, NullIfEmpty(effective));
    }
  }
  return true;
}

}  // namespace

PackageManagementData::PackageManagementData(std::string const& collection, std::string const& code,
                                             PayloadOperationConstants::InstallAction installAction)
    : collectionID(collection),
      payloadCode(code),
      action(installAction),
      isCollectionRecord(false) {}

// The flag, not the empty payload code, later selects the collection step.
PackageManagementData::PackageManagementData(std::string const& collection,
                                             PayloadOperationConstants::InstallAction installAction)
    : collectionID(collection), action(installAction), isCollectionRecord(true) {}

// Lets one result object serve several steps in a row; otherwise the blocking payloads of an
// earlier step would be reported for a later one.
void PackageManagementOperationResult::Clear() {
  status = kVuskStatusSuccess;
  blockingPayloads.clear();
  upgradedPayloads.clear();
  remainingPayloads.clear();
  sessionCode.clear();
}

bool GetEffectiveVeltoCodeFromOriginal(vuskiSession* session, std::string const& original,
                                       std::string& effective) {
  // The default answer goes in first, so the early returns below leave the original itself in the
  // output.
  effective = original;
  if (original.empty()) return false;
  char const** pairs = nullptr;
  if (vuskGetUpgradedPayloadsKeysAndValues(session, &pairs) != kVuskStatusSuccess) return true;
  int matches = 0;
  ForEachPair(pairs, [&](char const* from, char const* to) {
    // Counting on after a hit is what exposes an ambiguous original: the pairs (A, B) and (A, C)
    // end with C and a count of 2, so the function answers false. With (A, B) and (B, C), A gives
    // B, as the result is not looked up again.
    if (original == from) {
      effective = to;
      ++matches;
    }
  });
  return matches <= 1;
}

bool GetUpgradedPayloadsMap(vuskiSession* session, std::map<std::string, std::string>& upgrades) {
  upgrades.clear();
  char const** pairs = nullptr;
  vuskStatus status = vuskGetUpgradedPayloadsKeysAndValues(session, &pairs);
  // Having no pairs is a valid answer with an empty map. Other failures are passed on, since an
  // empty map would make upgraded payloads look like plain ones.
  if (status == kVuskStatusNotFound) return true;
  if (status != kVuskStatusSuccess) return false;
  ForEachPair(pairs, [&](char const* from, char const* to) { upgrades.emplace(from, to); });
  return true;
}

bool GetSessionVeltoCodeFromEffective(vuskiSession* session, std::string const& collection,
                                      std::string const& effective, std::string& sessionCode) {
  std::map<std::string, std::string> upgrades;
  // The pairs are loaded before the test for empty input, so a failed read makes the call fail
  // even when the collection or the code is empty.
  bool loaded = GetUpgradedPayloadsMap(session, upgrades);
  sessionCode.clear();
  if (!loaded) return false;
  if (collection.empty() || effective.empty()) return true;

  char const** held = nullptr;
  // The query asks for any state, so a payload that the collection holds without having it
  // installed can match too.
  if (vuskGetCollectionPayloads(session, kVuskInstallStateAny, collection.c_str(), &held) !=
      kVuskStatusSuccess) {
    return false;
  }
  for (std::string const& payload : Entries(held)) {
    auto upgrade = upgrades.find(payload);
    if (payload == effective || (upgrade != upgrades.end() && upgrade->second == effective)) {
      sessionCode = payload;
      return true;
    }
  }
  return false;
}

bool GetAllInstalledPayloadsThatUpgradePackage(vuskiSession* session, std::string const& code,
                                               std::set<std::string>& upgraders) {
  upgraders.clear();
  // A read that fails is an error, never "no upgrader": taken for one, it
  // would install over a payload that an installed one already upgrades.
  char const** installed = nullptr;
  vuskStatus status = vuskGetPayloads(session, kVuskInstallStateInstalled, &installed);
  if (status == kVuskStatusNotFound) return true;
  if (status != kVuskStatusSuccess) return false;
  // Gathered aside and moved over at the end, so a read that fails on the third payload does not
  // pass off the first two as the whole answer.
  std::set<std::string> found;
  for (std::string const& payload : Entries(installed)) {
    char const** declared = nullptr;
    status = vuskGetPayloadConstraint(session, payload.c_str(), kVuskConstraintUpgrades, &declared);
    // A payload that declares no upgrades is passed over; other read failures end the search.
    if (status == kVuskStatusNotFound) continue;
    if (status != kVuskStatusSuccess) return false;
    std::vector<std::string> named = Entries(declared);
    if (std::find(named.begin(), named.end(), code) != named.end()) found.insert(payload);
  }
  upgraders = std::move(found);
  return true;
}

bool GetInstallingCollectionsFromVeltoCode(vuskiSession* session, std::string const& code,
                                           std::set<std::string>& collections) {
  collections.clear();
  if (code.empty()) return false;
  char const** list = nullptr;
  if (vuskGetPayloadCollections(session, kVuskInstallStateInstalled, code.c_str(), &list) ==
      kVuskStatusSuccess) {
    for (std::string const& collection : Entries(list)) collections.insert(collection);
  }

  char const** pairs = nullptr;
  if (vuskGetUpgradedPayloadsKeysAndValues(session, &pairs) != kVuskStatusSuccess) return true;
  // With the pair (A, B), a collection that has A installed counts as holding B, so asking for B
  // also brings in the holders of A. The set merges a collection found both ways.
  ForEachPair(pairs, [&](char const* from, char const* to) {
    if (code != to) return;
    char const** holders = nullptr;
    if (vuskGetPayloadCollections(session, kVuskInstallStateInstalled, from, &holders) ==
        kVuskStatusSuccess) {
      for (std::string const& collection : Entries(holders)) collections.insert(collection);
    }
  });
  return true;
}

// Works in two passes. The first finds the upgraded codes still in effect, the collections they
// drive and what is installed in those collections. The second adds the payloads whose holders are
// all being retired. It has to wait for the complete set of collections, because a payload shared
// by two retired ones would otherwise seem to keep a holder.
bool GetAllPayloadsToBePhysicallyUpgraded(vuskiSession* session,
                                          std::set<std::string> const& upgradedCodes,
                                          std::set<std::string>& payloads,
                                          std::set<std::string>& collections) {
  payloads.clear();
  collections.clear();
  // Outputs that a failure left half-filled must not pass for a result.
  try {
    if (upgradedCodes.empty()) return true;

    std::set<std::string> working;  // payloads installed in the retired collections
    for (std::string const& upgraded : upgradedCodes) {
      char const** list = nullptr;
      if (vuskGetPayloadCollections(session, kVuskInstallStateInstalled, NullIfEmpty(upgraded),
                                    &list) != kVuskStatusSuccess) {
        // An upgraded code need not be present in this database, so a failed lookup just means
        // that there is nothing to replace for it.
        continue;
      }
      std::vector<std::string> holding = Entries(list);

      // A payload that another already upgraded is that one's business.
      std::string effective;
      if (!GetEffectiveVeltoCodeFromOriginal(session, upgraded, effective) ||
          effective != upgraded) {
        continue;
      }
      // Goes in whether or not the payload drives a collection; the loop below decides about the
      // collections alone.
      payloads.insert(upgraded);

      for (std::string const& collectionID : holding) {
        vuskCollection collection{};
        if (vuskGetCollection(session, collectionID.c_str(), &collection) != kVuskStatusSuccess) {
          return false;
        }
        // Membership is not enough to retire a collection. If U drives C1 and is merely installed
        // in C2, C1 is retired and C2 stays.
        if (collection.collectionPayloadID == nullptr ||
            upgraded != collection.collectionPayloadID) {
          continue;
        }
        collections.insert(collectionID);
        char const** installed = nullptr;
        if (vuskGetCollectionPayloads(session, kVuskInstallStateInstalled, collectionID.c_str(),
                                      &installed) != kVuskStatusSuccess) {
          return false;
        }
        for (std::string const& payload : Entries(installed)) working.insert(payload);
      }
    }

    std::map<std::string, std::string> upgrades;
    if (!GetUpgradedPayloadsMap(session, upgrades)) return true;

    // A payload that only the retired collections hold would be left without
    // a collection of its own, unless it lives on as an upgraded original.
    bool result = true;
    for (std::string const& payload : working) {
      std::set<std::string> holders;
      result = GetInstallingCollectionsFromVeltoCode(session, payload, holders);
      if (!result) continue;
      // With C1 and C2 retired, a payload held by both is added, while one held by C1 and C3 is
      // not. A payload without holders counts as retired too, because all_of is true for an empty
      // set.
      bool onlyRetired = std::all_of(holders.begin(), holders.end(), [&](std::string const& id) {
        return Contains(collections, id);
      });
      if (onlyRetired && upgrades.find(payload) == upgrades.end()) payloads.insert(payload);
    }
    return result;
  } catch (...) {
    return false;
  }
}

bool DoPayloadUpgradeManipulations(vuskiSession*& session, PackageManagementData const& data,
                                   std::set<std::string>& affected) {
  affected.clear();
  std::string effective;
  if (!GetEffectiveVeltoCodeFromOriginal(session, data.payloadCode, effective)) return false;
  if (effective != data.payloadCode) return true;  // already upgraded itself

  std::set<std::string> upgraders;
  GetAllInstalledPayloadsThatUpgradePackage(session, data.payloadCode, upgraders);
  // When an installed payload already upgrades this one, nothing is retired on its behalf: the set
  // stays empty, and the caller goes on to record the payload.
  if (!upgraders.empty()) return true;

  std::set<std::string> payloads;
  std::set<std::string> collections;
  if (!GetAllPayloadsToBePhysicallyUpgraded(session, data.upgradedCodes, payloads, collections)) {
    return false;
  }
  // This set just tells whether there is work. The loop below goes by the collections, which can
  // be empty even when payloads were found, and then nothing changes.
  if (payloads.empty()) return true;

  for (std::string const& collectionID : collections) {
    char const** list = nullptr;
    if (vuskGetCollectionPayloads(session, kVuskInstallStateAny, collectionID.c_str(), &list) !=
        kVuskStatusSuccess) {
      continue;
    }
    for (std::string const& payload : Entries(list)) {
      // The marks come before the collection's removal, because payloads still installed in it can
      // hold it in place.
      if (vuskSetInstallState(session, collectionID.c_str(), payload.c_str(),
                              kVuskInstallStateNotInstalled) != kVuskStatusSuccess) {
        return false;
      }
      char const** holders = nullptr;
      if (vuskGetPayloadCollections(session, kVuskInstallStateAny, payload.c_str(), &holders) !=
          kVuskStatusSuccess) {
        continue;
      }
      std::vector<std::string> names = Entries(holders);
      bool heldElsewhere = std::any_of(names.begin(), names.end(),
                                       [&](std::string const& id) { return id != collectionID; });
      // Holders in any state count here. A payload held by C1 and C2 is left out while C1 is
      // handled; if C2 is retired as well, its turn tests the payload again.
      if (!heldElsewhere) affected.insert(payload);
    }
    if (vuskRemoveCollection(session, collectionID.c_str()) != kVuskStatusSuccess) return false;
  }
  return true;
}

bool AddPayloadToVusk(vuskiSession*& session, PackageManagementData const& data) {
  std::set<std::string> affected;
  vuskPayload recorded{};
  vuskStatus status = vuskGetPayload(session, NullIfEmpty(data.payloadCode), &recorded);
  // A missing record is the one case that leads to the upgrade work and a new record. A payload
  // already known, perhaps from another collection, skips both and just gets its install state
  // below.
  if (status == kVuskStatusNotFound) {
    if (!DoPayloadUpgradeManipulations(session, data, affected)) return false;
    std::vector<char const*> conflicts = CodeArray(data.conflictingCodes);
    std::vector<char const*> upgrades = CodeArray(data.upgradedCodes);
    if (vuskAddPayload(session, NullIfEmpty(data.collectionID), NullIfEmpty(data.payloadCode),
                       NullIfEmpty(data.productFamily), NullIfEmpty(data.productName),
                       NullIfEmpty(data.productVersion), NullIfEmpty(data.buildIdentifier),
                       conflicts.data(), upgrades.data()) != kVuskStatusSuccess) {
      return false;
    }
  } else if (status != kVuskStatusSuccess) {
    return false;
  }

  // Both paths meet here, so a payload added above and one known before get the same mark in this
  // collection.
  if (vuskSetInstallState(session, NullIfEmpty(data.collectionID), NullIfEmpty(data.payloadCode),
                          kVuskInstallStateInstalled) != kVuskStatusSuccess) {
    return false;
  }
  // Some of these went with their collection already.
  for (std::string const& payload : affected) vuskRemovePayload(session, payload.c_str());
  return true;
}

bool DoVUSKPackageManagementOperations(vuskiSession*& session, PackageManagementData const& data,
                                       PackageManagementOperationResult& result) {
  // The steps add to the sets without emptying them, so they rely on this reset.
  result.Clear();
  if (data.isCollectionRecord) return DoCollectionRecord(session, data, result);
  return DoPayloadRecord(session, data, result);
}

}  // namespace VUSKQueryUtilities
