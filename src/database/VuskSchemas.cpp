#include "database/VuskSchemas.h"

// The references between tables are declarations only: foreign-key enforcement
// stays off and the triggers carry every rule, because enforcement would change
// what a delete does.

namespace {

#define VUSKI_CREATE_KDW_META \
  "CREATE TABLE kdw_meta (key TEXT NOT NULL PRIMARY KEY, value TEXT NOT NULL)"

#define VUSKI_CREATE_NOLT_PAYLOAD_WITH_SIGNATURE                                   \
  "CREATE TABLE nolt_payload (payloadID TEXT NOT NULL PRIMARY KEY, productFamily " \
  "TEXT NOT NULL, productName TEXT NOT NULL, version TEXT NOT NULL, signature TEXT NOT NULL)"

#define VUSKI_CREATE_NOLT_PAYLOAD                                                  \
  "CREATE TABLE nolt_payload (payloadID TEXT NOT NULL PRIMARY KEY, productFamily " \
  "TEXT NOT NULL, productName TEXT NOT NULL, version TEXT NOT NULL)"

#define VUSKI_CREATE_NOLT_COLLECTION                                                 \
  "CREATE TABLE nolt_collection (collectionID TEXT NOT NULL PRIMARY KEY, "           \
  "collectionPayloadID TEXT NOT NULL REFERENCES nolt_payload (payloadID) ON DELETE " \
  "RESTRICT, tsInstalled INT, tsModified INT)"

#define VUSKI_CREATE_NOLT_COLLECTION_PAYLOAD                                              \
  "CREATE TABLE nolt_collection_payload (collectionID TEXT NOT NULL REFERENCES "          \
  "nolt_collection (collectionID) ON DELETE CASCADE, payloadID TEXT NOT NULL REFERENCES " \
  "nolt_payload (payloadID) ON DELETE RESTRICT, installState INT NOT NULL DEFAULT 0, "    \
  "tsInstalled INTEGER, PRIMARY KEY (collectionID, payloadID))"

#define VUSKI_CREATE_NOLT_PAYLOAD_CONSTRAINT                                               \
  "CREATE TABLE nolt_payload_constraint (payloadID TEXT NOT NULL REFERENCES nolt_payload " \
  "(payloadID) ON DELETE CASCADE, payloadIDb TEXT NOT NULL, constraintType INTEGER NOT "   \
  "NULL, PRIMARY KEY (payloadID, payloadIDb, constraintType))"

#define VUSKI_CREATE_COLLECTION_DATA                                                     \
  "CREATE TABLE collection_data (collectionID TEXT NOT NULL REFERENCES nolt_collection " \
  "(collectionID), domain TEXT NOT NULL, key TEXT NOT NULL, value TEXT, PRIMARY KEY "    \
  "(collectionID, domain, key))"

#define VUSKI_CREATE_PAYLOAD_DATA                                                            \
  "CREATE TABLE payload_data (payloadID TEXT NOT NULL REFERENCES nolt_payload (payloadID), " \
  "domain TEXT NOT NULL, key TEXT NOT NULL, value TEXT, PRIMARY KEY (payloadID, domain, key))"

#define VUSKI_CREATE_UPGRADED_PAYLOADS                                                       \
  "CREATE TABLE upgraded_payloads (payloadIDOriginal TEXT NOT NULL REFERENCES nolt_payload " \
  "(payloadID) PRIMARY KEY, payloadIDUpgraded TEXT NOT NULL REFERENCES nolt_payload "        \
  "(payloadID))"

#define VUSKI_CREATE_DOMAIN_DATA                                                           \
  "CREATE TABLE domain_data (domain TEXT NOT NULL, subDomain TEXT NOT NULL, key TEXT NOT " \
  "NULL, value TEXT, PRIMARY KEY (domain, subDomain, key))"

#define VUSKI_CREATE_PATH_ALIASES \
  "CREATE TABLE path_aliases (installPath TEXT NOT NULL PRIMARY KEY, aliasData TEXT NOT NULL)"

#define VUSKI_CREATE_TOKEN_VOLUMES                                                          \
  "CREATE TABLE token_volumes (token TEXT NOT NULL PRIMARY KEY, volumePath TEXT NOT NULL, " \
  "volumeAliasData TEXT NOT NULL)"

#define VUSKI_CTD_NOLT_PAYLOAD_HEAD                                                   \
  "CREATE TRIGGER ctd_nolt_payload BEFORE DELETE ON nolt_payload FOR EACH ROW BEGIN " \
  "DELETE FROM nolt_collection_payload WHERE payloadID = OLD.payloadID; "             \
  "DELETE FROM nolt_payload_constraint WHERE payloadID = OLD.payloadID; "             \
  "DELETE FROM payload_data WHERE payloadID = OLD.payloadID; "

#define VUSKI_CTD_NOLT_PAYLOAD_WITH_UPGRADES                                \
  VUSKI_CTD_NOLT_PAYLOAD_HEAD                                               \
  "DELETE FROM upgraded_payloads WHERE payloadIDOriginal = OLD.payloadID; " \
  "DELETE FROM upgraded_payloads WHERE payloadIDUpgraded = OLD.payloadID; END"

#define VUSKI_CTD_NOLT_PAYLOAD VUSKI_CTD_NOLT_PAYLOAD_HEAD "END"

// One refusal: RAISE when the sub-query for the referenced key yields NULL.
#define VUSKI_REFUSE(trigger, column, table, message)                                    \
  "SELECT RAISE(ABORT, '" trigger ": " message "') WHERE (SELECT " column " FROM " table \
  " WHERE " column " = NEW." column ") IS NULL; "

#define VUSKI_CT_CHECK_ONE(trigger, when, onTable, column, table) \
  "CREATE TRIGGER " trigger " BEFORE " when " ON " onTable        \
  " FOR EACH ROW BEGIN " VUSKI_REFUSE(trigger, column, table, column " is invalid.") "END"

#define VUSKI_CT_CHECK_LINK(trigger, when)                                    \
  "CREATE TRIGGER " trigger " BEFORE " when                                   \
  " ON nolt_collection_payload FOR EACH ROW BEGIN " VUSKI_REFUSE(             \
      trigger, "collectionID", "nolt_collection", "collectionID is invalid.") \
      VUSKI_REFUSE(trigger, "payloadID", "nolt_payload", "payloadID is invalid.") "END"

#define VUSKI_CTD_NOLT_COLLECTION_HEAD                                                      \
  "CREATE TRIGGER ctd_nolt_collection BEFORE DELETE ON nolt_collection FOR EACH ROW BEGIN " \
  "DELETE FROM nolt_collection_payload WHERE collectionID = OLD.collectionID; "

#define VUSKI_CTD_NOLT_COLLECTION_TAIL \
  "DELETE FROM collection_data WHERE collectionID = OLD.collectionID; END"

#define VUSKI_CTD_NOLT_COLLECTION VUSKI_CTD_NOLT_COLLECTION_HEAD VUSKI_CTD_NOLT_COLLECTION_TAIL

#define VUSKI_CTD_NOLT_COLLECTION_WITH_ORPHANS                              \
  VUSKI_CTD_NOLT_COLLECTION_HEAD                                            \
  "DELETE FROM nolt_payload WHERE payloadID NOT IN (SELECT payloadID FROM " \
  "nolt_collection_payload); " VUSKI_CTD_NOLT_COLLECTION_TAIL

#define VUSKI_CTD_NOLT_COLLECTION_PAYLOAD                                                    \
  "CREATE TRIGGER ctd_nolt_collection_payload BEFORE DELETE ON nolt_collection_payload FOR " \
  "EACH ROW WHEN OLD.installState != 0 BEGIN SELECT RAISE(ABORT, "                           \
  "'ctd_nolt_collection_payload: Payload must be marked as uninstalled before removing'); END"

#define VUSKI_RELATION_AND_DATA_TRIGGERS                                                     \
  VUSKI_CT_CHECK_ONE("cti_collection_data", "INSERT", "collection_data", "collectionID",     \
                     "nolt_collection"),                                                     \
      VUSKI_CT_CHECK_ONE("ctu_collection_data", "UPDATE", "collection_data", "collectionID", \
                         "nolt_collection"),                                                 \
      VUSKI_CT_CHECK_ONE("cti_payload_data", "INSERT", "payload_data", "payloadID",          \
                         "nolt_payload"),                                                    \
      VUSKI_CT_CHECK_ONE("ctu_payload_data", "UPDATE", "payload_data", "payloadID",          \
                         "nolt_payload")

#define VUSKI_LINK_AND_CONSTRAINT_TRIGGERS                                                   \
  VUSKI_CT_CHECK_LINK("cti_nolt_collection_payload", "INSERT"),                              \
      VUSKI_CT_CHECK_LINK("ctu_nolt_collection_payload", "UPDATE"),                          \
      VUSKI_CTD_NOLT_COLLECTION_PAYLOAD,                                                     \
      VUSKI_CT_CHECK_ONE("cti_nolt_payload_constraint", "INSERT", "nolt_payload_constraint", \
                         "payloadID", "nolt_payload"),                                       \
      VUSKI_CT_CHECK_ONE("ctu_nolt_payload_constraint", "UPDATE", "nolt_payload_constraint", \
                         "payloadID", "nolt_payload")

#define VUSKI_VERSION_ROWS                                            \
  "INSERT INTO kdw_meta (key, value) VALUES ('schema_version', '1')", \
      "INSERT INTO kdw_meta (key, value) VALUES ('schema_compatibility_version', '1')"

}  // namespace

char const* const gVuskSchema_v1[] = {
    VUSKI_CREATE_KDW_META,
    VUSKI_CREATE_NOLT_PAYLOAD_WITH_SIGNATURE,
    VUSKI_CREATE_NOLT_COLLECTION,
    VUSKI_CREATE_NOLT_COLLECTION_PAYLOAD,
    VUSKI_CREATE_NOLT_PAYLOAD_CONSTRAINT,
    VUSKI_CREATE_COLLECTION_DATA,
    VUSKI_CREATE_PAYLOAD_DATA,
    VUSKI_CREATE_UPGRADED_PAYLOADS,
    VUSKI_CTD_NOLT_PAYLOAD_WITH_UPGRADES,
    VUSKI_RELATION_AND_DATA_TRIGGERS,
    VUSKI_CTD_NOLT_COLLECTION,
    VUSKI_LINK_AND_CONSTRAINT_TRIGGERS,
    VUSKI_VERSION_ROWS,
    nullptr,
};

char const* const gKdwSchema_v1[] = {
    VUSKI_CREATE_KDW_META,
    VUSKI_CREATE_NOLT_PAYLOAD,
    VUSKI_CREATE_NOLT_COLLECTION,
    VUSKI_CREATE_NOLT_COLLECTION_PAYLOAD,
    VUSKI_CREATE_NOLT_PAYLOAD_CONSTRAINT,
    VUSKI_CREATE_COLLECTION_DATA,
    VUSKI_CREATE_PAYLOAD_DATA,
    VUSKI_CREATE_DOMAIN_DATA,
    VUSKI_CTD_NOLT_PAYLOAD,
    VUSKI_RELATION_AND_DATA_TRIGGERS,
    VUSKI_CTD_NOLT_COLLECTION_WITH_ORPHANS,
    VUSKI_LINK_AND_CONSTRAINT_TRIGGERS,
    VUSKI_VERSION_ROWS,
    nullptr,
};

char const* const gHbSchema_v1[] = {
    VUSKI_CREATE_KDW_META,
    VUSKI_CREATE_DOMAIN_DATA,
    VUSKI_VERSION_ROWS,
    nullptr,
};

char const* const gUninstallSchema_v1[] = {
    VUSKI_CREATE_KDW_META,
    VUSKI_CREATE_PATH_ALIASES,
    VUSKI_CREATE_TOKEN_VOLUMES,
    VUSKI_VERSION_ROWS,
    nullptr,
};

const VuskiSchemaList gVuskSchemas[kVuskiSchemaSlots] = {gVuskSchema_v1};
const VuskiSchemaList gKdwSchemas[kVuskiSchemaSlots] = {gKdwSchema_v1};
const VuskiSchemaList gHbSchemas[kVuskiSchemaSlots] = {gHbSchema_v1};
const VuskiSchemaList gUninstallSchemas[kVuskiSchemaSlots] = {gUninstallSchema_v1};
