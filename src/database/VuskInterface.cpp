#include "database/VuskInterface.h"

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <memory>

#include "database/VuskiDataStore.h"

namespace {

// 10 for a missing session or required argument, 9 for a session without a
// store, else 0.
vuskStatus Check(vuskiSession* session, std::initializer_list<void const*> required) {
  if (!session) return kVuskStatusInvalidArgument;
  for (void const* argument : required)
    if (!argument) return kVuskStatusInvalidArgument;
  if (!session->store) return kVuskStatusNoStore;
  return kVuskStatusSuccess;
}

// A list result reads as the empty list after any failure, the refusal of an
// argument included, so a caller may walk it whatever the status.
void ClearList(char const*** out) {
  if (out) *out = VuskiDataStore::empty_list;
}

long Now() { return static_cast<long>(std::time(nullptr)); }

bool IsStateFilter(vuskInstallState state) { return state >= 0 && state <= kVuskInstallStateAny; }

// 0 when the payload is installed in at least one collection, 8 when it is
// installed nowhere, otherwise the failure.
vuskStatus InstalledSomewhere(vuskiSession* session, char const* payloadID) {
  char const** collections = nullptr;
  return vuskGetPayloadCollections(session, kVuskInstallStateInstalled, payloadID, &collections);
}

constexpr char const* kUpgradeRecord =
    "INSERT OR REPLACE INTO upgraded_payloads (payloadIDOriginal, payloadIDUpgraded) VALUES "
    "('%q', '%q')";
constexpr char const* kDeclaredAgainst =
    "SELECT payloadID FROM nolt_payload_constraint WHERE payloadIDb = '%q' AND constraintType=%d";
constexpr char const* kDeclaredBy =
    "SELECT payloadIDb FROM nolt_payload_constraint WHERE payloadID = '%q' AND constraintType=%d";
constexpr char const* kDeletePayload = "DELETE FROM nolt_payload WHERE payloadID = '%q'";

struct TableFree {
  void operator()(char** table) const { sqlite3_free_table(table); }
};
struct SqliteFree {
  void operator()(char* text) const { sqlite3_free(text); }
};

// Runs a one-row record query as a whole-table result and copies the first
// row into the session's pool.
vuskStatus ReadRecord(vuskiSession* session, char* sql, int expectedColumns, char const** fields) {
  std::unique_ptr<char, SqliteFree> text(sql);
  VuskiDataStore& store = *session->store;
  if (store.state != kVuskStatusSuccess || !store.db) return kVuskStatusNotFound;
  if (!text) return kVuskStatusOutOfMemory;
  char** raw = nullptr;
  int rows = 0;
  int columns = 0;
  int rc = sqlite3_get_table(store.db, text.get(), &raw, &rows, &columns, nullptr);
  std::unique_ptr<char*, TableFree> table(raw);
  if (rc != SQLITE_OK) return vuskiSQLiteErrorMap(rc);
  if (rows == 0) return kVuskStatusNotFound;
  if (columns != expectedColumns) return kVuskStatusDatabaseError;
  for (int column = 0; column < columns; ++column) {
    char const* value = table.get()[columns + column];
    fields[column] = nullptr;
    if (!value) continue;
    fields[column] = store.pool.copy(value, std::strlen(value));
    if (!fields[column]) return kVuskStatusOutOfMemory;
  }
  return kVuskStatusSuccess;
}

// collection_data and payload_data hold the same domain/key/value records, one
// owned by a collection and one by a payload: one set of statements serves
// both, with the table and the owner column filled in.
struct OwnedData {
  char const* table;
  char const* ownerColumn;
};
constexpr OwnedData kCollectionData{"collection_data", "collectionID"};
constexpr OwnedData kPayloadData{"payload_data", "payloadID"};

vuskStatus GetOwnedData(vuskiSession* session, OwnedData data, char const* ownerID,
                        vuskDomain domain, char const* key, char const** out) {
  vuskStatus status = Check(session, {ownerID, key, out});
  if (status != kVuskStatusSuccess) return status;
  return session->store->querySingle(
      out, "SELECT value FROM %w WHERE %w = '%q' AND domain = %d AND key = '%q'", data.table,
      data.ownerColumn, ownerID, domain, key);
}

vuskStatus RemoveOwnedData(vuskiSession* session, OwnedData data, char const* ownerID,
                           vuskDomain domain, char const* key) {
  vuskStatus status = Check(session, {ownerID, key});
  if (status != kVuskStatusSuccess) return status;
  return session->store->queryNR("DELETE FROM %w WHERE %w = '%q' AND domain = %d AND key = '%q'",
                                 data.table, data.ownerColumn, ownerID, domain, key);
}

// A missing value removes the record.
vuskStatus SetOwnedData(vuskiSession* session, OwnedData data, char const* ownerID,
                        vuskDomain domain, char const* key, char const* value) {
  if (!value) return RemoveOwnedData(session, data, ownerID, domain, key);
  vuskStatus status = Check(session, {ownerID, key});
  if (status != kVuskStatusSuccess) return status;
  return session->store->queryNR(
      "INSERT OR REPLACE INTO %w (%w, domain, key, value) VALUES ('%q', %d, '%q', '%q')",
      data.table, data.ownerColumn, ownerID, domain, key, value);
}

vuskStatus RemoveOwnedDomainData(vuskiSession* session, OwnedData data, char const* ownerID,
                                 vuskDomain domain) {
  vuskStatus status = Check(session, {ownerID});
  if (status != kVuskStatusSuccess) return status;
  return session->store->queryNR("DELETE FROM %w WHERE %w = '%q' AND domain = %d", data.table,
                                 data.ownerColumn, ownerID, domain);
}

// columns is a fixed column list of ours ("key" or "key,value"), never input.
vuskStatus ListOwnedData(vuskiSession* session, OwnedData data, char const* columns,
                         char const* ownerID, vuskDomain domain, char const*** out) {
  ClearList(out);
  vuskStatus status = Check(session, {ownerID, out});
  if (status != kVuskStatusSuccess) return status;
  return session->store->queryList(out, "SELECT %s FROM %w WHERE %w = '%q' AND domain = %d",
                                   columns, data.table, data.ownerColumn, ownerID, domain);
}

}  // namespace

extern "C" {

// ---- Collections -------------------------------------------------------------

vuskStatus vuskAddCollection(vuskiSession* session, char const* collectionID,
                             char const* collectionPayloadID) {
  vuskStatus status = Check(session, {collectionID, collectionPayloadID});
  if (status != kVuskStatusSuccess) return status;
  long now = Now();
  status = session->store->queryNR(
      "INSERT INTO nolt_collection (collectionID, collectionPayloadID, tsInstalled, tsModified) "
      "VALUES ('%q', '%q', %ld, %ld)",
      collectionID, collectionPayloadID, now, now);
  if (status != kVuskStatusConstraint) return status;
  // Recorded already: the driver payload and the modification time change.
  return session->store->queryNR(
      "UPDATE nolt_collection SET collectionPayloadID = '%q', tsModified = %ld WHERE "
      "collectionID = '%q'",
      collectionPayloadID, now, collectionID);
}

vuskStatus vuskRemoveCollection(vuskiSession* session, char const* collectionID) {
  vuskStatus status = Check(session, {collectionID});
  if (status != kVuskStatusSuccess) return status;
  char const** payloads = nullptr;
  status = vuskGetCollectionPayloads(session, kVuskInstallStateAny, collectionID, &payloads);
  if (status != kVuskStatusSuccess && status != kVuskStatusNotFound) return status;
  if (status == kVuskStatusSuccess) {
    for (char const** payload = payloads; *payload; ++payload) {
      char const** collections = nullptr;
      status = vuskGetPayloadCollections(session, kVuskInstallStateAny, *payload, &collections);
      if (status != kVuskStatusSuccess) return status;
      if (!collections[0] || collections[1]) continue;  // other collections keep it
      // A payload that stands in for an older one stays recorded.
      char const* original = nullptr;
      status = session->store->querySingle(
          &original,
          "SELECT payloadIDOriginal FROM upgraded_payloads WHERE payloadIDUpgraded = '%q'",
          *payload);
      if (status == kVuskStatusNotFound) {
        status = session->store->queryNR(kDeletePayload, *payload);
        if (status != kVuskStatusSuccess) return status;
      } else if (status != kVuskStatusSuccess) {
        return status;
      }
    }
  }
  return session->store->queryNR("DELETE FROM nolt_collection WHERE collectionID = '%q'",
                                 collectionID);
}

vuskStatus vuskGetCollections(vuskiSession* session, char const*** out) {
  ClearList(out);
  vuskStatus status = Check(session, {out});
  if (status != kVuskStatusSuccess) return status;
  return session->store->queryList(out,
                                   "SELECT collectionID FROM nolt_collection ORDER BY tsInstalled");
}

vuskStatus vuskGetCollection(vuskiSession* session, char const* collectionID, vuskCollection* out) {
  vuskStatus status = Check(session, {collectionID, out});
  if (status != kVuskStatusSuccess) return status;
  char const* fields[4] = {};
  status = ReadRecord(session,
                      sqlite3_mprintf("SELECT collectionID, collectionPayloadID, tsInstalled, "
                                      "tsModified FROM nolt_collection WHERE collectionID = '%q'",
                                      collectionID),
                      4, fields);
  if (status != kVuskStatusSuccess) return status;
  out->collectionID = fields[0];
  out->collectionPayloadID = fields[1];
  out->tsInstalled = fields[2] ? std::atoi(fields[2]) : 0;
  out->tsModified = fields[3] ? std::atoi(fields[3]) : 0;
  return kVuskStatusSuccess;
}

// ---- Payloads ----------------------------------------------------------------

vuskStatus vuskAddPayload(vuskiSession* session, char const* collectionID, char const* payloadID,
                          char const* productFamily, char const* productName, char const* version,
                          char const* signature, char const* const* conflicts,
                          char const* const* upgrades) {
  vuskStatus status =
      Check(session, {collectionID, payloadID, productFamily, productName, version, signature});
  if (status != kVuskStatusSuccess) return status;
  VuskiDataStore& store = *session->store;
  status = store.queryNR(
      "INSERT OR REPLACE INTO nolt_payload (payloadID, productFamily, productName, version, "
      "signature) VALUES ('%q', '%q', '%q', '%q', '%q')",
      payloadID, productFamily, productName, version, signature);
  if (status != kVuskStatusSuccess) return status;
  // An existing link keeps its state and time; the refusal that says so is
  // not a failure here.
  status = store.queryNR(
      "INSERT INTO nolt_collection_payload (collectionID, payloadID, installState, tsInstalled) "
      "VALUES ('%q', '%q', %d, %ld)",
      collectionID, payloadID, kVuskInstallStateNotInstalled, Now());
  if (status != kVuskStatusSuccess && status != kVuskStatusConstraint) return status;
  struct {
    char const* const* list;
    vuskConstraintType type;
  } const relations[] = {{conflicts, kVuskConstraintConflicts},
                         {upgrades, kVuskConstraintUpgrades}};
  for (auto const& relation : relations) {
    if (!relation.list) continue;
    for (char const* const* other = relation.list; *other; ++other) {
      status = store.queryNR(
          "INSERT OR REPLACE INTO nolt_payload_constraint (payloadID, payloadIDb, constraintType) "
          "VALUES ('%q', '%q', %d)",
          payloadID, *other, relation.type);
      if (status != kVuskStatusSuccess) return status;
    }
  }
  return kVuskStatusSuccess;
}

vuskStatus vuskRemovePayload(vuskiSession* session, char const* payloadID) {
  vuskStatus status = Check(session, {payloadID});
  if (status != kVuskStatusSuccess) return status;
  char const** pairs = nullptr;
  status = vuskGetUpgradedPayloadsKeysAndValues(session, &pairs);
  if (status != kVuskStatusSuccess && status != kVuskStatusNotFound) return status;
  if (status == kVuskStatusSuccess) {
    // The pairs were read first; deleting rows does not change the walk.
    for (char const** pair = pairs; pair[0] && pair[1]; pair += 2) {
      if (std::strcmp(pair[1], payloadID) != 0) continue;
      status = session->store->queryNR(kDeletePayload, pair[0]);
      if (status != kVuskStatusSuccess && status != kVuskStatusNotFound) return status;
    }
  }
  return session->store->queryNR(kDeletePayload, payloadID);
}

vuskStatus vuskGetPayload(vuskiSession* session, char const* payloadID, vuskPayload* out) {
  vuskStatus status = Check(session, {payloadID, out});
  if (status != kVuskStatusSuccess) return status;
  char const* fields[5] = {};
  status = ReadRecord(session,
                      sqlite3_mprintf("SELECT payloadID, productFamily, productName, version, "
                                      "signature FROM nolt_payload WHERE payloadID = '%q'",
                                      payloadID),
                      5, fields);
  if (status != kVuskStatusSuccess) return status;
  out->payloadID = fields[0];
  out->productFamily = fields[1];
  out->productName = fields[2];
  out->version = fields[3];
  out->signature = fields[4];
  return kVuskStatusSuccess;
}

vuskStatus vuskSetInstallState(vuskiSession* session, char const* collectionID,
                               char const* payloadID, vuskInstallState state) {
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
      vuskStatus status = store.queryList(&others, statement, payloadID, kVuskConstraintConflicts);
      if (status == kVuskStatusNotFound) continue;
      if (status != kVuskStatusSuccess) return status;
      for (char const** other = others; *other; ++other) {
        status = InstalledSomewhere(session, *other);
        if (status == kVuskStatusSuccess) return kVuskStatusInstallConflict;
        if (status != kVuskStatusNotFound) return status;
      }
    }

    // An installed payload that declares it upgrades this one stands in for
    // it; the first one found is recorded.
    char const** upgraders = nullptr;
    vuskStatus status =
        store.queryList(&upgraders, kDeclaredAgainst, payloadID, kVuskConstraintUpgrades);
    if (status != kVuskStatusSuccess && status != kVuskStatusNotFound) return status;
    if (status == kVuskStatusSuccess) {
      for (char const** upgrader = upgraders; *upgrader; ++upgrader) {
        status = InstalledSomewhere(session, *upgrader);
        if (status == kVuskStatusNotFound) continue;
        if (status != kVuskStatusSuccess) return status;
        status = store.queryNR(kUpgradeRecord, payloadID, *upgrader);
        if (status != kVuskStatusSuccess) return status;
        break;
      }
    }

    // The payloads this one upgrades: the record always points at the newest
    // installed payload of a chain.
    char const** originals = nullptr;
    status = store.queryList(&originals, kDeclaredBy, payloadID, kVuskConstraintUpgrades);
    if (status != kVuskStatusSuccess && status != kVuskStatusNotFound) return status;
    if (status == kVuskStatusSuccess) {
      for (char const** original = originals; *original; ++original) {
        status = store.queryNR(
            "UPDATE upgraded_payloads SET payloadIDUpgraded = '%q' WHERE payloadIDUpgraded = '%q'",
            payloadID, *original);
        if (status != kVuskStatusSuccess && status != kVuskStatusNotFound) return status;
        status = InstalledSomewhere(session, *original);
        if (status == kVuskStatusNotFound) continue;
        if (status != kVuskStatusSuccess) return status;
        status = store.queryNR(kUpgradeRecord, *original, payloadID);
        if (status != kVuskStatusSuccess) return status;
        status = store.queryNR("DELETE FROM payload_data WHERE payloadID = '%q'", *original);
        if (status != kVuskStatusSuccess) return status;
      }
    }
  }

  return store.queryNR(
      "INSERT OR REPLACE INTO nolt_collection_payload (collectionID, payloadID, installState, "
      "tsInstalled) VALUES ('%q', '%q', %d, %ld)",
      collectionID, payloadID, state, Now());
}

vuskStatus vuskGetInstallState(vuskiSession* session, char const* collectionID,
                               char const* payloadID, vuskInstallState* out) {
  vuskStatus status = Check(session, {collectionID, payloadID, out});
  if (status != kVuskStatusSuccess) return status;
  char const* value = nullptr;
  status = session->store->querySingle(
      &value,
      "SELECT installState FROM nolt_collection_payload WHERE collectionID = '%q' AND payloadID "
      "= '%q'",
      collectionID, payloadID);
  *out = (status == kVuskStatusSuccess && value) ? std::atoi(value) : 0;
  return status;
}

// ---- Listing by install state ------------------------------------------------

vuskStatus vuskGetPayloads(vuskiSession* session, vuskInstallState state, char const*** out) {
  ClearList(out);
  vuskStatus status = Check(session, {out});
  if (status != kVuskStatusSuccess) return status;
  if (!IsStateFilter(state)) return kVuskStatusInvalidArgument;
  if (state == kVuskInstallStateAny)
    return session->store->queryList(
        out, "SELECT DISTINCT payloadID FROM nolt_collection_payload ORDER BY tsInstalled");
  return session->store->queryList(
      out,
      "SELECT DISTINCT payloadID FROM nolt_collection_payload WHERE installState = %d ORDER BY "
      "tsInstalled",
      state);
}

vuskStatus vuskGetPayloadCollections(vuskiSession* session, vuskInstallState state,
                                     char const* payloadID, char const*** out) {
  ClearList(out);
  vuskStatus status = Check(session, {payloadID, out});
  if (status != kVuskStatusSuccess) return status;
  if (!IsStateFilter(state)) return kVuskStatusInvalidArgument;
  if (state == kVuskInstallStateAny)
    return session->store->queryList(
        out,
        "SELECT collectionID FROM nolt_collection_payload WHERE payloadID = '%q' ORDER BY "
        "tsInstalled",
        payloadID);
  return session->store->queryList(
      out,
      "SELECT collectionID FROM nolt_collection_payload WHERE payloadID = '%q' AND installState "
      "= %d ORDER BY tsInstalled",
      payloadID, state);
}

vuskStatus vuskGetPayloadCollectionsAcrossUpgrades(vuskiSession* session, vuskInstallState state,
                                                   char const* payloadID, char const*** out) {
  ClearList(out);
  vuskStatus status = Check(session, {payloadID, out});
  if (status != kVuskStatusSuccess) return status;
  if (!IsStateFilter(state)) return kVuskStatusInvalidArgument;
  if (state == kVuskInstallStateAny)
    return session->store->queryList(
        out,
        "SELECT collectionID FROM nolt_collection_payload WHERE payloadID = '%q' OR payloadID IN "
        "(SELECT payloadIDOriginal FROM upgraded_payloads WHERE payloadIDUpgraded = '%q') ORDER "
        "BY tsInstalled",
        payloadID, payloadID);
  return session->store->queryList(
      out,
      "SELECT collectionID FROM nolt_collection_payload WHERE (payloadID = '%q'  OR payloadID IN "
      "(SELECT payloadIDOriginal FROM upgraded_payloads WHERE payloadIDUpgraded = '%q')) AND "
      "installState = %d ORDER BY tsInstalled",
      payloadID, payloadID, state);
}

vuskStatus vuskGetCollectionPayloads(vuskiSession* session, vuskInstallState state,
                                     char const* collectionID, char const*** out) {
  ClearList(out);
  vuskStatus status = Check(session, {collectionID, out});
  if (status != kVuskStatusSuccess) return status;
  if (!IsStateFilter(state)) return kVuskStatusInvalidArgument;
  if (state == kVuskInstallStateAny)
    return session->store->queryList(
        out, "SELECT payloadID FROM nolt_collection_payload WHERE collectionID = '%q'",
        collectionID);
  return session->store->queryList(
      out,
      "SELECT payloadID FROM nolt_collection_payload WHERE collectionID = '%q' AND installState "
      "= %d ORDER BY tsInstalled",
      collectionID, state);
}

// ---- Relations between payloads ----------------------------------------------

vuskStatus vuskAddPayloadConstraint(vuskiSession* session, char const* payloadID,
                                    vuskConstraintType type, char const* payloadIDb) {
  vuskStatus status = Check(session, {payloadID, payloadIDb});
  if (status != kVuskStatusSuccess) return status;
  return session->store->queryNR(
      "INSERT OR REPLACE INTO nolt_payload_constraint (payloadID, payloadIDb, constraintType) "
      "VALUES ('%q', '%q', %d)",
      payloadID, payloadIDb, type);
}

vuskStatus vuskRemovePayloadConstraint(vuskiSession* session, char const* payloadID,
                                       vuskConstraintType type, char const* payloadIDb) {
  vuskStatus status = Check(session, {payloadID});
  if (status != kVuskStatusSuccess) return status;
  if (payloadIDb)
    return session->store->queryNR(
        "DELETE FROM nolt_payload_constraint WHERE payloadID = '%q' AND constraintType = %d AND "
        "payloadIDb = '%q'",
        payloadID, type, payloadIDb);
  return session->store->queryNR(
      "DELETE FROM nolt_payload_constraint WHERE payloadID = '%q' AND constraintType = %d",
      payloadID, type);
}

vuskStatus vuskGetPayloadConstraint(vuskiSession* session, char const* payloadID,
                                    vuskConstraintType type, char const*** out) {
  ClearList(out);
  vuskStatus status = Check(session, {payloadID, out});
  if (status != kVuskStatusSuccess) return status;
  if (type < kVuskConstraintConflicts || type > kVuskConstraintRequires)
    return kVuskStatusInvalidArgument;
  return session->store->queryList(
      out,
      "SELECT payloadIDb FROM nolt_payload_constraint WHERE payloadID = '%q' AND constraintType "
      "= %d",
      payloadID, type);
}

vuskStatus vuskGetUpgradedPayloadsKeysAndValues(vuskiSession* session, char const*** out) {
  ClearList(out);
  vuskStatus status = Check(session, {out});
  if (status != kVuskStatusSuccess) return status;
  return session->store->queryList(
      out, "SELECT payloadIDOriginal,payloadIDUpgraded FROM upgraded_payloads");
}

// ---- Collection data and payload data ---------------------------------------

vuskStatus vuskGetCollectionData(vuskiSession* session, char const* collectionID, vuskDomain domain,
                                 char const* key, char const** out) {
  return GetOwnedData(session, kCollectionData, collectionID, domain, key, out);
}

vuskStatus vuskSetCollectionData(vuskiSession* session, char const* collectionID, vuskDomain domain,
                                 char const* key, char const* value) {
  return SetOwnedData(session, kCollectionData, collectionID, domain, key, value);
}

vuskStatus vuskRemoveCollectionData(vuskiSession* session, char const* collectionID,
                                    vuskDomain domain, char const* key) {
  return RemoveOwnedData(session, kCollectionData, collectionID, domain, key);
}

vuskStatus vuskRemoveCollectionDomainData(vuskiSession* session, char const* collectionID,
                                          vuskDomain domain) {
  return RemoveOwnedDomainData(session, kCollectionData, collectionID, domain);
}

vuskStatus vuskGetCollectionDataKeys(vuskiSession* session, char const* collectionID,
                                     vuskDomain domain, char const*** out) {
  return ListOwnedData(session, kCollectionData, "key", collectionID, domain, out);
}

vuskStatus vuskGetCollectionDataKeysAndValues(vuskiSession* session, char const* collectionID,
                                              vuskDomain domain, char const*** out) {
  return ListOwnedData(session, kCollectionData, "key,value", collectionID, domain, out);
}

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
  return ListOwnedData(session, kPayloadData, "key", payloadID, domain, out);
}

vuskStatus vuskGetPayloadDataKeysAndValues(vuskiSession* session, char const* payloadID,
                                           vuskDomain domain, char const*** out) {
  return ListOwnedData(session, kPayloadData, "key,value", payloadID, domain, out);
}

// ---- Product-configuration data ----------------------------------------------

vuskStatus kdwGetDomainData(vuskiSession* session, vuskDomain domain, char const* subdomain,
                            char const* key, char const** out) {
  vuskStatus status = Check(session, {subdomain, key, out});
  if (status != kVuskStatusSuccess) return status;
  return session->store->querySingle(
      out, "SELECT value FROM domain_data WHERE domain = %d AND subdomain = '%q' AND key = '%q'",
      domain, subdomain, key);
}

vuskStatus kdwSetDomainData(vuskiSession* session, vuskDomain domain, char const* subdomain,
                            char const* key, char const* value) {
  if (!value) return kdwRemoveDomainData(session, domain, subdomain, key);
  vuskStatus status = Check(session, {subdomain, key});
  if (status != kVuskStatusSuccess) return status;
  return session->store->queryNR(
      "INSERT OR REPLACE INTO domain_data (domain, subdomain, key, value) VALUES (%d, '%q', "
      "'%q', '%q')",
      domain, subdomain, key, value);
}

vuskStatus kdwRemoveDomainData(vuskiSession* session, vuskDomain domain, char const* subdomain,
                               char const* key) {
  vuskStatus status = Check(session, {subdomain, key});
  if (status != kVuskStatusSuccess) return status;
  return session->store->queryNR(
      "DELETE FROM domain_data WHERE domain = %d AND subdomain = '%q' AND key = '%q'", domain,
      subdomain, key);
}

vuskStatus kdwGetDomainDataKeys(vuskiSession* session, vuskDomain domain, char const* subdomain,
                                char const*** out) {
  ClearList(out);
  vuskStatus status = Check(session, {subdomain, out});
  if (status != kVuskStatusSuccess) return status;
  return session->store->queryList(
      out, "SELECT key FROM domain_data WHERE domain = %d AND subdomain = '%q'", domain, subdomain);
}

vuskStatus kdwGetDomainDataSubdomains(vuskiSession* session, vuskDomain domain, char const*** out) {
  ClearList(out);
  vuskStatus status = Check(session, {out});
  if (status != kVuskStatusSuccess) return status;
  return session->store->queryList(
      out, "SELECT DISTINCT subdomain FROM domain_data WHERE domain = %d", domain);
}

}  // extern "C"
