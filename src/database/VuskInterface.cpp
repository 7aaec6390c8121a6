/*
 * Implements the C calls on the installed-products and product-configuration data by turning them
 * into SQL statements whose values are bound and which run through the session's VuskiDataStore. A
 * call checks its session and arguments, runs its statements and hands back the store's status,
 * with list results emptied beforehand. Links between collections and payloads are in
 * nolt_collection_payload, declared relations in nolt_payload_constraint, and upgraded_payloads
 * says which payload stands in for which. Nothing here commits or rolls back: when a call of
 * several statements fails part-way, the earlier ones are left for the session's owner to roll
 * back.
 */
#include "database/VuskInterface.h"

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <memory>
#include <string>

#include "database/VuskiDataStore.h"

namespace {

// 10 for a missing session or required argument, 9 for a session without a
// store, else 0.
vuskStatus Check(vuskiSession* session, std::initializer_list<void const*> required) {
  if (!session) return kVuskStatusInvalidArgument;
  for (void const* argument : required)
    if (!argument) return kVuskStatusInvalidArgument;
  // Tested last, so a null argument on a session without a store gives 10 and not 9.
  if (!session->store) return kVuskStatusNoStore;
  return kVuskStatusSuccess;
}

// A list result reads as the empty list after any failure, the refusal of an
// argument included, so a caller may walk it whatever the status.
void ClearList(char const*** out) {
  // `out` is tested here because this runs before Check has had a chance to refuse a null one.
  if (out) *out = VuskiDataStore::empty_list;
}

long Now() { return static_cast<long>(std::time(nullptr)); }

// The upper bound is the "any" filter itself, which is valid for a listing but is refused by
// vuskSetInstallState as a state to store.
bool IsStateFilter(vuskInstallState state) { return state >= 0 && state <= kVuskInstallStateAny; }

// 0 when the payload is installed in at least one collection, 8 when it is
// installed nowhere, otherwise the failure.
vuskStatus InstalledSomewhere(vuskiSession* session, char const* payloadID) {
  // The list is thrown away, as the status alone gives the answer. This rests on the store
  // reporting a query without rows as kVuskStatusNotFound.
  char const** collections = nullptr;
  return vuskGetPayloadCollections(session, kVuskInstallStateInstalled, payloadID, &collections);
}

// The first value is the payload that was replaced, the second the one that stands in for it.
// Swapping them would turn the upgrade round.
constexpr char const* kUpgradeRecord =
    "INSERT OR REPLACE INTO upgraded_payloads (payloadIDOriginal, payloadIDUpgraded) VALUES "
    "(?, ?)";
// This statement and the next read one relation from its two ends. When A declares that it
// upgrades B, the row is (A, B): kDeclaredAgainst bound to B finds A, and kDeclaredBy bound to A
// finds B.
constexpr char const* kDeclaredAgainst =
    "SELECT payloadID FROM nolt_payload_constraint WHERE payloadIDb = ? AND constraintType=?";
constexpr char const* kDeclaredBy =
    "SELECT payloadIDb FROM nolt_payload_constraint WHERE payloadID = ? AND constraintType=?";
constexpr char const* kDeletePayload = "DELETE FROM nolt_payload WHERE payloadID = ?";

// collection_data and payload_data hold the same domain/key/value records, one
// owned by a collection and one by a payload: one set of statements serves
// both, spelled out for each table so that only names of ours are ever part of
// a statement's text.
struct OwnedData {
  // The six statements bind in one order, which the helpers below rely on: owner, domain, then the
  // key where there is one, and the value last.
  char const* get;
  char const* remove;
  char const* set;
  char const* removeDomain;
  char const* keys;
  char const* keysAndValues;
};
// SQL cannot bind a table or column name, so the names are joined in as string literals at compile
// time. For payload_data, `get` becomes "SELECT value FROM payload_data WHERE payloadID = ? AND
// domain = ? AND key = ?". The initializers must keep the order of the struct's fields, since they
// are matched by position.
#define VUSK_OWNED_DATA(table, owner)                                                           \
  OwnedData {                                                                                   \
    "SELECT value FROM " table " WHERE " owner " = ? AND domain = ? AND key = ?",               \
        "DELETE FROM " table " WHERE " owner " = ? AND domain = ? AND key = ?",                 \
        "INSERT OR REPLACE INTO " table " (" owner ", domain, key, value) VALUES (?, ?, ?, ?)", \
        "DELETE FROM " table " WHERE " owner " = ? AND domain = ?",                             \
        "SELECT key FROM " table " WHERE " owner " = ? AND domain = ?",                         \
        "SELECT key,value FROM " table " WHERE " owner " = ? AND domain = ?"                    \
  }
constexpr OwnedData kCollectionData = VUSK_OWNED_DATA("collection_data", "collectionID");
constexpr OwnedData kPayloadData = VUSK_OWNED_DATA("payload_data", "payloadID");
#undef VUSK_OWNED_DATA

// Unlike the list calls, this does not reset `out` beforehand: when an argument is refused, the
// caller's pointer keeps its old value.
vuskStatus GetOwnedData(vuskiSession* session, const OwnedData& data, char const* ownerID,
                        vuskDomain domain, char const* key, char const** out) {
  vuskStatus status = Check(session, {ownerID, key, out});
  if (status != kVuskStatusSuccess) return status;
  return session->store->boundSingle(out, data.get, {ownerID, domain, key});
}

vuskStatus RemoveOwnedData(vuskiSession* session, const OwnedData& data, char const* ownerID,
                           vuskDomain domain, char const* key) {
  vuskStatus status = Check(session, {ownerID, key});
  if (status != kVuskStatusSuccess) return status;
  return session->store->boundNR(data.remove, {ownerID, domain, key});
}

// A missing value removes the record.
vuskStatus SetOwnedData(vuskiSession* session, const OwnedData& data, char const* ownerID,
                        vuskDomain domain, char const* key, char const* value) {
  // The removal makes its own checks, so a null session, owner or key is still refused on this
  // path.
  if (!value) return RemoveOwnedData(session, data, ownerID, domain, key);
  vuskStatus status = Check(session, {ownerID, key});
  if (status != kVuskStatusSuccess) return status;
  return session->store->boundNR(data.set, {ownerID, domain, key, value});
}

vuskStatus RemoveOwnedDomainData(vuskiSession* session, const OwnedData& data, char const* ownerID,
                                 vuskDomain domain) {
  vuskStatus status = Check(session, {ownerID});
  if (status != kVuskStatusSuccess) return status;
  return session->store->boundNR(data.removeDomain, {ownerID, domain});
}

// `statement` is one of the two listings of `data`.
vuskStatus ListOwnedData(vuskiSession* session, char const* statement, char const* ownerID,
                         vuskDomain domain, char const*** out) {
  ClearList(out);
  vuskStatus status = Check(session, {ownerID, out});
  if (status != kVuskStatusSuccess) return status;
  // A statement with two columns fills the list as key, value, key, value, so the caller steps by
  // two, as vuskRemovePayload does with its pairs.
  return session->store->boundList(out, statement, {ownerID, domain});
}

}  // namespace

extern "C" {

// ---- Collections -------------------------------------------------------------

vuskStatus vuskAddCollection(vuskiSession* session, char const* collectionID,
                             char const* collectionPayloadID) {
  vuskStatus status = Check(session, {collectionID, collectionPayloadID});
  if (status != kVuskStatusSuccess) return status;
  // One reading of the clock serves both columns, so a new collection starts with equal times.
  long now = Now();
  // The insert is tried first, and a constraint refusal is what tells that the collection exists.
  // Replacing the row instead would reset tsInstalled, by which vuskGetCollections sorts.
  status = session->store->boundNR(
      "INSERT INTO nolt_collection (collectionID, collectionPayloadID, tsInstalled, tsModified) "
      "VALUES (?, ?, ?, ?)",
      {collectionID, collectionPayloadID, now, now});
  if (status != kVuskStatusConstraint) return status;
  // Recorded already: the driver payload and the modification time change.
  return session->store->boundNR(
      "UPDATE nolt_collection SET collectionPayloadID = ?, tsModified = ? WHERE "
      "collectionID = ?",
      {collectionPayloadID, now, collectionID});
}

// Removes the payloads that belong to this collection alone, then the collection itself. If P is
// linked only here and Q also to a second collection, P is deleted and Q stays. The payloads are
// judged before the collection's row goes, because the test for a sole owner needs the links still
// in place.
vuskStatus vuskRemoveCollection(vuskiSession* session, char const* collectionID) {
  vuskStatus status = Check(session, {collectionID});
  if (status != kVuskStatusSuccess) return status;
  char const** payloads = nullptr;
  // Payloads in either state count, installed or not. A collection without payloads gives
  // kVuskStatusNotFound, which is no failure here and leads straight to the last statement.
  status = vuskGetCollectionPayloads(session, kVuskInstallStateAny, collectionID, &payloads);
  if (status != kVuskStatusSuccess && status != kVuskStatusNotFound) return status;
  if (status == kVuskStatusSuccess) {
    // The list is walked while further queries run on the same store, so the store has to keep
    // earlier results valid in the meantime.
    for (char const** payload = payloads; *payload; ++payload) {
      char const** collections = nullptr;
      status = vuskGetPayloadCollections(session, kVuskInstallStateAny, *payload, &collections);
      if (status != kVuskStatusSuccess) return status;
      // The list ends with a null entry, so a null second entry means a single collection. That
      // one is the collection being removed, since the payload came from its list.
      if (!collections[0] || collections[1]) continue;  // other collections keep it
      // A payload that stands in for an older one stays recorded.
      char const* original = nullptr;
      status = session->store->boundSingle(
          &original, "SELECT payloadIDOriginal FROM upgraded_payloads WHERE payloadIDUpgraded = ?",
          {*payload});
      // Not found is the case that allows the deletion: the payload replaces no other. Any other
      // failure ends the call before the collection's row is touched.
      if (status == kVuskStatusNotFound) {
        status = session->store->boundNR(kDeletePayload, {*payload});
        if (status != kVuskStatusSuccess) return status;
      } else if (status != kVuskStatusSuccess) {
        return status;
      }
    }
  }
  return session->store->boundNR("DELETE FROM nolt_collection WHERE collectionID = ?",
                                 {collectionID});
}

vuskStatus vuskGetCollections(vuskiSession* session, char const*** out) {
  ClearList(out);
  vuskStatus status = Check(session, {out});
  if (status != kVuskStatusSuccess) return status;
  // Oldest first. The times are whole seconds, so collections added within the same second come in
  // no defined order.
  return session->store->boundList(
      out, "SELECT collectionID FROM nolt_collection ORDER BY tsInstalled", {});
}

vuskStatus vuskGetCollection(vuskiSession* session, char const* collectionID, vuskCollection* out) {
  vuskStatus status = Check(session, {collectionID, out});
  if (status != kVuskStatusSuccess) return status;
  char const* fields[4] = {};
  // The columns are matched to the fields by position, so the SELECT list, the count of 4 and the
  // assignments below have to change together. `out` is written only after success.
  status = session->store->boundRow(fields, 4,
                                    "SELECT collectionID, collectionPayloadID, tsInstalled, "
                                    "tsModified FROM nolt_collection WHERE collectionID = ?",
                                    {collectionID});
  if (status != kVuskStatusSuccess) return status;
  // The text is not copied here: the fields point at the strings the store handed over.
  out->collectionID = fields[0];
  out->collectionPayloadID = fields[1];
  // A NULL column arrives as a null pointer, which atoi must not be given; it reads as 0.
  out->tsInstalled = fields[2] ? std::atoi(fields[2]) : 0;
  out->tsModified = fields[3] ? std::atoi(fields[3]) : 0;
  return kVuskStatusSuccess;
}

// ---- Payloads ----------------------------------------------------------------

vuskStatus vuskAddPayload(vuskiSession* session, char const* collectionID, char const* payloadID,
                          char const* productFamily, char const* productName, char const* version,
                          char const* signature, char const* const* conflicts,
                          char const* const* upgrades) {
  // The two relation lists are left out of the check because either may be null, which means that
  // the payload declares nothing of that kind.
  vuskStatus status =
      Check(session, {collectionID, payloadID, productFamily, productName, version, signature});
  if (status != kVuskStatusSuccess) return status;
  VuskiDataStore& store = *session->store;
  // A payload can come with more than one collection, so it may be recorded already; its
  // description is then replaced by the one given now.
  status = store.boundNR(
      "INSERT OR REPLACE INTO nolt_payload (payloadID, productFamily, productName, version, "
      "signature) VALUES (?, ?, ?, ?, ?)",
      {payloadID, productFamily, productName, version, signature});
  if (status != kVuskStatusSuccess) return status;
  // An existing link keeps its state and time; the refusal that says so is
  // not a failure here.
  status = store.boundNR(
      "INSERT INTO nolt_collection_payload (collectionID, payloadID, installState, tsInstalled) "
      "VALUES (?, ?, ?, ?)",
      {collectionID, payloadID, kVuskInstallStateNotInstalled, Now()});
  if (status != kVuskStatusSuccess && status != kVuskStatusConstraint) return status;
  // Pairs each null-terminated list with the type stored for it, so that one loop writes both. For
  // payload A with the conflicts {"B", null}, it writes the single row (A, B, conflicts). A
  // failure leaves the rows written so far to the caller's rollback.
  struct {
    char const* const* list;
    vuskConstraintType type;
  } const relations[] = {{conflicts, kVuskConstraintConflicts},
                         {upgrades, kVuskConstraintUpgrades}};
  for (auto const& relation : relations) {
    if (!relation.list) continue;
    for (char const* const* other = relation.list; *other; ++other) {
      status = store.boundNR(
          "INSERT OR REPLACE INTO nolt_payload_constraint (payloadID, payloadIDb, constraintType) "
          "VALUES (?, ?, ?)",
          {payloadID, *other, relation.type});
      if (status != kVuskStatusSuccess) return status;
    }
  }
  return kVuskStatusSuccess;
}

// Deletes the older payloads that this one stands in for, then the payload itself. With the
// records (A, C) and (B, C), removing C deletes A, B and C, while removing A deletes only A,
// because only the second half of a pair is compared.
vuskStatus vuskRemovePayload(vuskiSession* session, char const* payloadID) {
  vuskStatus status = Check(session, {payloadID});
  if (status != kVuskStatusSuccess) return status;
  char const** pairs = nullptr;
  // Without a recorded upgrade this gives kVuskStatusNotFound, and only the payload itself is left
  // to delete.
  status = vuskGetUpgradedPayloadsKeysAndValues(session, &pairs);
  if (status != kVuskStatusSuccess && status != kVuskStatusNotFound) return status;
  if (status == kVuskStatusSuccess) {
    // The pairs were read first; deleting rows does not change the walk.
    for (char const** pair = pairs; pair[0] && pair[1]; pair += 2) {
      // pair[0] is the original and pair[1] its replacement, in the column order of the listing
      // statement.
      if (std::strcmp(pair[1], payloadID) != 0) continue;
      status = session->store->boundNR(kDeletePayload, {pair[0]});
      if (status != kVuskStatusSuccess && status != kVuskStatusNotFound) return status;
    }
  }
  return session->store->boundNR(kDeletePayload, {payloadID});
}

vuskStatus vuskGetPayload(vuskiSession* session, char const* payloadID, vuskPayload* out) {
  vuskStatus status = Check(session, {payloadID, out});
  if (status != kVuskStatusSuccess) return status;
  char const* fields[5] = {};
  // As in vuskGetCollection, the column order has to match the assignments below, and `out` stays
  // untouched on failure.
  status = session->store->boundRow(fields, 5,
                                    "SELECT payloadID, productFamily, productName, version, "
                                    "signature FROM nolt_payload WHERE payloadID = ?",
                                    {payloadID});
  if (status != kVuskStatusSuccess) return status;
  out->payloadID = fields[0];
  out->productFamily = fields[1];
  out->productName = fields[2];
  out->version = fields[3];
  out->signature = fields[4];
  return kVuskStatusSuccess;
}

// Sets the state of one payload in one collection. A change to installed is first tested against
// conflicts, then brings upgraded_payloads up to date in both directions, for newer payloads
// already present and for older ones now replaced. The link is written last, so a refusal for a
// conflict comes before anything has been changed. A change to not installed writes the link alone
// and leaves the upgrade records as they are.
vuskStatus vuskSetInstallState(vuskiSession* session, char const* collectionID,
                               char const* payloadID, vuskInstallState state) {
  // "Any" is a filter for listings and not a state to store, so only the two real states pass.
  if (!session || !collectionID || !payloadID ||
      (state != kVuskInstallStateNotInstalled && state != kVuskInstallStateInstalled))
    return kVuskStatusInvalidArgument;
  if (!session->store) return kVuskStatusNoStore;
  VuskiDataStore& store = *session->store;

  if (state == kVuskInstallStateInstalled) {
    // Conflicts declared against the payload, then those it declares: any of
    // them installed anywhere refuses the change.
    for (char const* statement : {kDeclaredAgainst, kDeclaredBy}) {
      char const** others = nullptr;
      vuskStatus status =
          store.boundList(&others, statement, {payloadID, kVuskConstraintConflicts});
      // Nothing is declared in this direction, which must not end the search: the other direction
      // is still to be tested.
      if (status == kVuskStatusNotFound) continue;
      if (status != kVuskStatusSuccess) return status;
      for (char const** other = others; *other; ++other) {
        // The usual meaning of the status is turned round here. Success means that the other
        // payload is installed and thus refuses the change, while not found is the case that lets
        // the loop go on.
        status = InstalledSomewhere(session, *other);
        if (status == kVuskStatusSuccess) return kVuskStatusInstallConflict;
        if (status != kVuskStatusNotFound) return status;
      }
    }

    // An installed payload that declares it upgrades this one stands in for
    // it; the first one found is recorded.
    char const** upgraders = nullptr;
    vuskStatus status =
        store.boundList(&upgraders, kDeclaredAgainst, {payloadID, kVuskConstraintUpgrades});
    if (status != kVuskStatusSuccess && status != kVuskStatusNotFound) return status;
    if (status == kVuskStatusSuccess) {
      for (char const** upgrader = upgraders; *upgrader; ++upgrader) {
        status = InstalledSomewhere(session, *upgrader);
        if (status == kVuskStatusNotFound) continue;
        if (status != kVuskStatusSuccess) return status;
        // If B declares that it upgrades A and is already installed when A is, the record written
        // is (A, B), so A is at once known as replaced.
        status = store.boundNR(kUpgradeRecord, {payloadID, *upgrader});
        if (status != kVuskStatusSuccess) return status;
        break;
      }
    }

    // The payloads this one upgrades: the record always points at the newest
    // installed payload of a chain.
    char const** originals = nullptr;
    status = store.boundList(&originals, kDeclaredBy, {payloadID, kVuskConstraintUpgrades});
    if (status != kVuskStatusSuccess && status != kVuskStatusNotFound) return status;
    if (status == kVuskStatusSuccess) {
      for (char const** original = originals; *original; ++original) {
        // Moves earlier records on to the new end of the chain. If A was replaced by B, recorded
        // as (A, B), and C upgrades B, installing C turns the record into (A, C). This comes
        // before the test for an installed original, because records that lead through B must move
        // on even when B itself is installed nowhere.
        status = store.boundNR(
            "UPDATE upgraded_payloads SET payloadIDUpgraded = ? WHERE payloadIDUpgraded = ?",
            {payloadID, *original});
        if (status != kVuskStatusSuccess && status != kVuskStatusNotFound) return status;
        status = InstalledSomewhere(session, *original);
        if (status == kVuskStatusNotFound) continue;
        if (status != kVuskStatusSuccess) return status;
        // In the same example this adds (B, C) when B is installed, so A and B both lead directly
        // to C and a reader never has to follow several steps.
        status = store.boundNR(kUpgradeRecord, {*original, payloadID});
        if (status != kVuskStatusSuccess) return status;
        // Drops the domain data kept under the older payload once its replacement is on record.
        // Its description and its links to collections are not touched here.
        status = store.boundNR("DELETE FROM payload_data WHERE payloadID = ?", {*original});
        if (status != kVuskStatusSuccess) return status;
      }
    }
  }

  // Replacing the link also renews tsInstalled, so setting the same state again moves the payload
  // to the end of the listings sorted by time. vuskAddPayload, by contrast, leaves an existing
  // link as it is.
  return store.boundNR(
      "INSERT OR REPLACE INTO nolt_collection_payload (collectionID, payloadID, installState, "
      "tsInstalled) VALUES (?, ?, ?, ?)",
      {collectionID, payloadID, state, Now()});
}

vuskStatus vuskGetInstallState(vuskiSession* session, char const* collectionID,
                               char const* payloadID, vuskInstallState* out) {
  vuskStatus status = Check(session, {collectionID, payloadID, out});
  if (status != kVuskStatusSuccess) return status;
  char const* value = nullptr;
  // Once the checks have passed, `out` is written whatever the result, and reads 0 when there is
  // no link. Only the status tells a missing link from a stored 0.
  status = session->store->boundSingle(
      &value,
      "SELECT installState FROM nolt_collection_payload WHERE collectionID = ? AND payloadID "
      "= ?",
      {collectionID, payloadID});
  *out = (status == kVuskStatusSuccess && value) ? std::atoi(value) : 0;
  return status;
}

// ---- Listing by install state ------------------------------------------------

vuskStatus vuskGetPayloads(vuskiSession* session, vuskInstallState state, char const*** out) {
  ClearList(out);
  vuskStatus status = Check(session, {out});
  if (status != kVuskStatusSuccess) return status;
  // The result has been emptied by now, so a filter out of range also leaves a list that can be
  // walked.
  if (!IsStateFilter(state)) return kVuskStatusInvalidArgument;
  // A payload has one link for each collection it belongs to, hence DISTINCT: a payload in three
  // collections is listed once.
  if (state == kVuskInstallStateAny)
    return session->store->boundList(
        out, "SELECT DISTINCT payloadID FROM nolt_collection_payload ORDER BY tsInstalled", {});
  return session->store->boundList(
      out,
      "SELECT DISTINCT payloadID FROM nolt_collection_payload WHERE installState = ? ORDER BY "
      "tsInstalled",
      {state});
}

// vuskRemoveCollection and InstalledSomewhere are built on this call. The first counts entries up
// to the closing null, the second looks only at whether there was a row, so both depend on an
// empty result being reported as not found.
vuskStatus vuskGetPayloadCollections(vuskiSession* session, vuskInstallState state,
                                     char const* payloadID, char const*** out) {
  ClearList(out);
  vuskStatus status = Check(session, {payloadID, out});
  if (status != kVuskStatusSuccess) return status;
  if (!IsStateFilter(state)) return kVuskStatusInvalidArgument;
  if (state == kVuskInstallStateAny)
    return session->store->boundList(
        out,
        "SELECT collectionID FROM nolt_collection_payload WHERE payloadID = ? ORDER BY "
        "tsInstalled",
        {payloadID});
  return session->store->boundList(
      out,
      "SELECT collectionID FROM nolt_collection_payload WHERE payloadID = ? AND installState "
      "= ? ORDER BY tsInstalled",
      {payloadID, state});
}

// Also finds the collections linked to older payloads that this one stands in for. With the record
// (A, B), A linked to X and B linked to Y, asking for B gives X and Y, but asking for A gives only
// X. A collection linked to both payloads is listed twice, as the rows are not made distinct.
vuskStatus vuskGetPayloadCollectionsAcrossUpgrades(vuskiSession* session, vuskInstallState state,
                                                   char const* payloadID, char const*** out) {
  ClearList(out);
  vuskStatus status = Check(session, {payloadID, out});
  if (status != kVuskStatusSuccess) return status;
  if (!IsStateFilter(state)) return kVuskStatusInvalidArgument;
  if (state == kVuskInstallStateAny)
    return session->store->boundList(
        out,
        "SELECT collectionID FROM nolt_collection_payload WHERE payloadID = ? OR payloadID IN "
        "(SELECT payloadIDOriginal FROM upgraded_payloads WHERE payloadIDUpgraded = ?) ORDER "
        "BY tsInstalled",
        {payloadID, payloadID});
  // AND binds more tightly than OR, so without the parentheses the state would filter only the
  // rows of older payloads. The payload is bound twice because each question mark takes its own
  // value.
  return session->store->boundList(
      out,
      "SELECT collectionID FROM nolt_collection_payload WHERE (payloadID = ?  OR payloadID IN "
      "(SELECT payloadIDOriginal FROM upgraded_payloads WHERE payloadIDUpgraded = ?)) AND "
      "installState = ? ORDER BY tsInstalled",
      {payloadID, payloadID, state});
}

vuskStatus vuskGetCollectionPayloads(vuskiSession* session, vuskInstallState state,
                                     char const* collectionID, char const*** out) {
  ClearList(out);
  vuskStatus status = Check(session, {collectionID, out});
  if (status != kVuskStatusSuccess) return status;
  if (!IsStateFilter(state)) return kVuskStatusInvalidArgument;
  // This form sets no order, unlike the one filtered by state. vuskRemoveCollection uses it and
  // does not depend on the order.
  if (state == kVuskInstallStateAny)
    return session->store->boundList(
        out, "SELECT payloadID FROM nolt_collection_payload WHERE collectionID = ?",
        {collectionID});
  return session->store->boundList(
      out,
      "SELECT payloadID FROM nolt_collection_payload WHERE collectionID = ? AND installState "
      "= ? ORDER BY tsInstalled",
      {collectionID, state});
}

// ---- Relations between payloads ----------------------------------------------

vuskStatus vuskAddPayloadConstraint(vuskiSession* session, char const* payloadID,
                                    vuskConstraintType type, char const* payloadIDb) {
  vuskStatus status = Check(session, {payloadID, payloadIDb});
  if (status != kVuskStatusSuccess) return status;
  // The direction matters: payloadID is the payload that declares the relation, payloadIDb the one
  // it is declared against. vuskSetInstallState searches both columns, so a conflict declared by
  // one side is enough.
  return session->store->boundNR(
      "INSERT OR REPLACE INTO nolt_payload_constraint (payloadID, payloadIDb, constraintType) "
      "VALUES (?, ?, ?)",
      {payloadID, payloadIDb, type});
}

vuskStatus vuskRemovePayloadConstraint(vuskiSession* session, char const* payloadID,
                                       vuskConstraintType type, char const* payloadIDb) {
  // payloadIDb is not required: null widens the removal to all relations of this type that the
  // payload declares. Relations that others declare against it stay.
  vuskStatus status = Check(session, {payloadID});
  if (status != kVuskStatusSuccess) return status;
  if (payloadIDb)
    return session->store->boundNR(
        "DELETE FROM nolt_payload_constraint WHERE payloadID = ? AND constraintType = ? AND "
        "payloadIDb = ?",
        {payloadID, type, payloadIDb});
  return session->store->boundNR(
      "DELETE FROM nolt_payload_constraint WHERE payloadID = ? AND constraintType = ?",
      {payloadID, type});
}

vuskStatus vuskGetPayloadConstraint(vuskiSession* session, char const* payloadID,
                                    vuskConstraintType type, char const*** out) {
  ClearList(out);
  vuskStatus status = Check(session, {payloadID, out});
  if (status != kVuskStatusSuccess) return status;
  // A range test, which holds only as long as the conflicts type has the lowest value and the
  // requires type the highest.
  if (type < kVuskConstraintConflicts || type > kVuskConstraintRequires)
    return kVuskStatusInvalidArgument;
  return session->store->boundList(
      out,
      "SELECT payloadIDb FROM nolt_payload_constraint WHERE payloadID = ? AND constraintType "
      "= ?",
      {payloadID, type});
}

vuskStatus vuskGetUpgradedPayloadsKeysAndValues(vuskiSession* session, char const*** out) {
  ClearList(out);
  vuskStatus status = Check(session, {out});
  if (status != kVuskStatusSuccess) return status;
  // Each record adds two entries, the original and then its replacement: (A, C) and (B, C) are
  // listed as A, C, B, C.
  return session->store->boundList(
      out, "SELECT payloadIDOriginal,payloadIDUpgraded FROM upgraded_payloads", {});
}

// ---- Collection data and payload data ---------------------------------------

vuskStatus vuskGetCollectionData(vuskiSession* session, char const* collectionID, vuskDomain domain,
                                 char const* key, char const** out) {
  // The collection calls here and the payload calls further down share the same helpers and differ
  // only in the set of statements they pass.
  return GetOwnedData(session, kCollectionData, collectionID, domain, key, out);
}

// A null value deletes the record instead of storing an empty one, so a later read reports it as
// not found.
vuskStatus vuskSetCollectionData(vuskiSession* session, char const* collectionID, vuskDomain domain,
                                 char const* key, char const* value) {
  return SetOwnedData(session, kCollectionData, collectionID, domain, key, value);
}

vuskStatus vuskRemoveCollectionData(vuskiSession* session, char const* collectionID,
                                    vuskDomain domain, char const* key) {
  return RemoveOwnedData(session, kCollectionData, collectionID, domain, key);
}

// Removes the collection's records in one domain whatever their keys; its records in other domains
// stay.
vuskStatus vuskRemoveCollectionDomainData(vuskiSession* session, char const* collectionID,
                                          vuskDomain domain) {
  return RemoveOwnedDomainData(session, kCollectionData, collectionID, domain);
}

vuskStatus vuskGetCollectionDataKeys(vuskiSession* session, char const* collectionID,
                                     vuskDomain domain, char const*** out) {
  return ListOwnedData(session, kCollectionData.keys, collectionID, domain, out);
}

vuskStatus vuskGetCollectionDataKeysAndValues(vuskiSession* session, char const* collectionID,
                                              vuskDomain domain, char const*** out) {
  // The entries alternate between key and value, so the list holds twice as many entries as there
  // are records.
  return ListOwnedData(session, kCollectionData.keysAndValues, collectionID, domain, out);
}

// Reads only what is stored under this very payloadID and does not follow upgraded_payloads.
// vuskSetInstallState deletes these records for an installed payload when one that upgrades it is
// installed.
vuskStatus vuskGetPayloadData(vuskiSession* session, char const* payloadID, vuskDomain domain,
                              char const* key, char const** out) {
  return GetOwnedData(session, kPayloadData, payloadID, domain, key, out);
}

vuskStatus vuskSetPayloadData(vuskiSession* session, char const* payloadID, vuskDomain domain,
                              char const* key, char const* value) {
  return SetOwnedData(session, kPayloadData, payloadID, domain, key, value);
}

vuskStatus vuskRemovePayloadData(vuskiSession* session, char const* payloadID, vuskDomain domain,
                                 char const* key) {
  return RemoveOwnedData(session, kPayloadData, payloadID, domain, key);
}

vuskStatus vuskRemovePayloadDomainData(vuskiSession* session, char const* payloadID,
                                       vuskDomain domain) {
  return RemoveOwnedDomainData(session, kPayloadData, payloadID, domain);
}

vuskStatus vuskGetPayloadDataKeys(vuskiSession* session, char const* payloadID, vuskDomain domain,
                                  char const*** out) {
  return ListOwnedData(session, kPayloadData.keys, payloadID, domain, out);
}

vuskStatus vuskGetPayloadDataKeysAndValues(vuskiSession* session, char const* payloadID,
                                           vuskDomain domain, char const*** out) {
  return ListOwnedData(session, kPayloadData.keysAndValues, payloadID, domain, out);
}

// ---- Product-configuration data ----------------------------------------------

vuskStatus kdwGetDomainData(vuskiSession* session, vuskDomain domain, char const* subdomain,
                            char const* key, char const** out) {
  vuskStatus status = Check(session, {subdomain, key, out});
  if (status != kVuskStatusSuccess) return status;
  // The store supplies the name its domain_data table goes by, which has to be part of the text
  // because a name cannot be bound. What the caller passes in is bound and never joined into the
  // statement.
  std::string const sql = "SELECT value FROM " + session->store->table("domain_data") +
                          " WHERE domain = ? AND subdomain = ? AND key = ?";
  return session->store->boundSingle(out, sql.c_str(), {domain, subdomain, key});
}

vuskStatus kdwSetDomainData(vuskiSession* session, vuskDomain domain, char const* subdomain,
                            char const* key, char const* value) {
  // Handled before the checks, since kdwRemoveDomainData makes the same ones itself.
  if (!value) return kdwRemoveDomainData(session, domain, subdomain, key);
  vuskStatus status = Check(session, {subdomain, key});
  if (status != kVuskStatusSuccess) return status;
  std::string const sql = "INSERT OR REPLACE INTO " + session->store->table("domain_data") +
                          " (domain, subdomain, key, value) VALUES (?, ?, ?, ?)";
  // Here the domain is bound first and the subdomain second, whereas the collection and payload
  // statements begin with the owner. Mixing up the two orders would file the record under the
  // wrong columns.
  return session->store->boundNR(sql.c_str(), {domain, subdomain, key, value});
}

vuskStatus kdwRemoveDomainData(vuskiSession* session, vuskDomain domain, char const* subdomain,
                               char const* key) {
  vuskStatus status = Check(session, {subdomain, key});
  if (status != kVuskStatusSuccess) return status;
  std::string const sql = "DELETE FROM " + session->store->table("domain_data") +
                          " WHERE domain = ? AND subdomain = ? AND key = ?";
  // `sql` owns the text that c_str points at, so it has to live until the store's call has
  // returned.
  return session->store->boundNR(sql.c_str(), {domain, subdomain, key});
}

vuskStatus kdwGetDomainDataKeys(vuskiSession* session, vuskDomain domain, char const* subdomain,
                                char const*** out) {
  ClearList(out);
  vuskStatus status = Check(session, {subdomain, out});
  if (status != kVuskStatusSuccess) return status;
  std::string const sql = "SELECT key FROM " + session->store->table("domain_data") +
                          " WHERE domain = ? AND subdomain = ?";
  // Gives the keys alone and in no set order; the value of each is read with kdwGetDomainData.
  return session->store->boundList(out, sql.c_str(), {domain, subdomain});
}

vuskStatus kdwGetDomainDataSubdomains(vuskiSession* session, vuskDomain domain, char const*** out) {
  ClearList(out);
  vuskStatus status = Check(session, {out});
  if (status != kVuskStatusSuccess) return status;
  // A subdomain has a record for each of its keys, hence DISTINCT: with the keys k1 and k2 under
  // "s", "s" is listed once.
  std::string const sql = "SELECT DISTINCT subdomain FROM " + session->store->table("domain_data") +
                          " WHERE domain = ?";
  return session->store->boundList(out, sql.c_str(), {domain});
}

}  // extern "C"
