/*
 * Builds the SQL text that creates four kinds of SQLite database, as null-terminated lists of
 * statements. Order within a list matters: a table precedes the triggers declared on it, and
 * kdw_meta precedes the inserts that fill it. Several lists share the same strings, so editing one
 * string changes more than one database. No statement says IF NOT EXISTS, so a list fits only a
 * file without these tables. Once created, the triggers work together: deleting a payload or
 * collection clears its dependent rows, and those deletes fire further triggers that can refuse
 * the whole statement.
 */
#include "database/VuskSchemas.h"

// These texts are the stored format: a file created by this system carries
// them in its catalogue exactly as written here, so they never change.
//
// The references between tables are declarations only: foreign-key enforcement
// stays off and the triggers carry every rule, because enforcement would change
// what a delete does. A refusal is one SELECT of RAISE(ABORT, message) when the
// sub-query for the referenced key yields NULL.

namespace {

constexpr char kCreate_kdw_meta[] =
    "CREATE TABLE kdw_meta (key TEXT NOT NULL PRIMARY KEY, value TEXT NOT NULL)";

// Creates the same table name as kCreate_nolt_payload, so a list can hold only one of the two.
// Here signature is NOT NULL, so an insert must supply it.
constexpr char kCreate_nolt_payload_withSignature[] =
    "CREATE TABLE nolt_payload (payloadID TEXT NOT NULL PRIMARY KEY, productFamily TEXT "
    "NOT NULL, productName TEXT NOT NULL, version TEXT NOT NULL, signature TEXT NOT NULL)";

// No trigger checks collectionPayloadID, so a collection row can be inserted before the payload it
// names.
constexpr char kCreate_nolt_collection[] =
    "CREATE TABLE nolt_collection (collectionID TEXT NOT NULL PRIMARY KEY, "
    "collectionPayloadID TEXT NOT NULL REFERENCES nolt_payload (payloadID) ON DELETE "
    "RESTRICT, tsInstalled INT, tsModified INT)";

// The pair is the key, so a payload can belong to several collections with a separate installState
// in each. The default of 0 is also the one state in which the delete trigger lets a link go.
constexpr char kCreate_nolt_collection_payload[] =
    "CREATE TABLE nolt_collection_payload (collectionID TEXT NOT NULL REFERENCES "
    "nolt_collection (collectionID) ON DELETE CASCADE, payloadID TEXT NOT NULL REFERENCES "
    "nolt_payload (payloadID) ON DELETE RESTRICT, installState INT NOT NULL DEFAULT 0, "
    "tsInstalled INTEGER, PRIMARY KEY (collectionID, payloadID))";

// payloadIDb carries no reference, so a relation may name a payload that has no row here. With
// constraintType in the key, two payloads can be related in more than one way, but the same triple
// cannot be stored twice.
constexpr char kCreate_nolt_payload_constraint[] =
    "CREATE TABLE nolt_payload_constraint (payloadID TEXT NOT NULL REFERENCES nolt_payload "
    "(payloadID) ON DELETE CASCADE, payloadIDb TEXT NOT NULL, constraintType INTEGER NOT "
    "NULL, PRIMARY KEY (payloadID, payloadIDb, constraintType))";

constexpr char kCreate_collection_data[] =
    "CREATE TABLE collection_data (collectionID TEXT NOT NULL REFERENCES nolt_collection "
    "(collectionID), domain TEXT NOT NULL, key TEXT NOT NULL, value TEXT, PRIMARY KEY "
    "(collectionID, domain, key))";

constexpr char kCreate_payload_data[] =
    "CREATE TABLE payload_data (payloadID TEXT NOT NULL REFERENCES nolt_payload "
    "(payloadID), domain TEXT NOT NULL, key TEXT NOT NULL, value TEXT, PRIMARY KEY "
    "(payloadID, domain, key))";

// The original is the key, so it has at most one recorded upgrade, while one upgrade may replace
// many originals: A to C and B to C both fit, but a further A to D is a key conflict.
constexpr char kCreate_upgraded_payloads[] =
    "CREATE TABLE upgraded_payloads (payloadIDOriginal TEXT NOT NULL REFERENCES "
    "nolt_payload (payloadID) PRIMARY KEY, payloadIDUpgraded TEXT NOT NULL REFERENCES "
    "nolt_payload (payloadID))";

// Deleting the links fires ctd_nolt_collection_payload, so a payload still in a nonzero state in
// some collection makes the whole DELETE fail, and ABORT undoes what that statement had already
// removed. Upgrade records go whichever side the payload is on. Relations that name it only as
// payloadIDb stay.
constexpr char kTrigger_ctd_nolt_payload_withUpgrades[] =
    "CREATE TRIGGER ctd_nolt_payload BEFORE DELETE ON nolt_payload FOR EACH ROW BEGIN "
    "DELETE FROM nolt_collection_payload WHERE payloadID = OLD.payloadID; "
    "DELETE FROM nolt_payload_constraint WHERE payloadID = OLD.payloadID; "
    "DELETE FROM payload_data WHERE payloadID = OLD.payloadID; "
    "DELETE FROM upgraded_payloads WHERE payloadIDOriginal = OLD.payloadID; "
    "DELETE FROM upgraded_payloads WHERE payloadIDUpgraded = OLD.payloadID; "
    "END";

// The collection must exist before its data is written. If it does, the WHERE is false, the SELECT
// yields no row and RAISE is not evaluated.
constexpr char kTrigger_cti_collection_data[] =
    "CREATE TRIGGER cti_collection_data BEFORE INSERT ON collection_data FOR EACH ROW "
    "BEGIN "
    "SELECT RAISE(ABORT, 'cti_collection_data: collectionID is invalid.') WHERE (SELECT "
    "collectionID FROM nolt_collection WHERE collectionID = NEW.collectionID) IS NULL; "
    "END";

// Runs for every updated row, even when only value changes.
constexpr char kTrigger_ctu_collection_data[] =
    "CREATE TRIGGER ctu_collection_data BEFORE UPDATE ON collection_data FOR EACH ROW "
    "BEGIN "
    "SELECT RAISE(ABORT, 'ctu_collection_data: collectionID is invalid.') WHERE (SELECT "
    "collectionID FROM nolt_collection WHERE collectionID = NEW.collectionID) IS NULL; "
    "END";

constexpr char kTrigger_cti_payload_data[] =
    "CREATE TRIGGER cti_payload_data BEFORE INSERT ON payload_data FOR EACH ROW BEGIN "
    "SELECT RAISE(ABORT, 'cti_payload_data: payloadID is invalid.') WHERE (SELECT "
    "payloadID FROM nolt_payload WHERE payloadID = NEW.payloadID) IS NULL; "
    "END";

constexpr char kTrigger_ctu_payload_data[] =
    "CREATE TRIGGER ctu_payload_data BEFORE UPDATE ON payload_data FOR EACH ROW BEGIN "
    "SELECT RAISE(ABORT, 'ctu_payload_data: payloadID is invalid.') WHERE (SELECT "
    "payloadID FROM nolt_payload WHERE payloadID = NEW.payloadID) IS NULL; "
    "END";

// Links go first, and one link with a nonzero installState aborts the delete, leaving the
// collection and its data in place. Payload rows are kept, unlike in the withOrphans form.
constexpr char kTrigger_ctd_nolt_collection[] =
    "CREATE TRIGGER ctd_nolt_collection BEFORE DELETE ON nolt_collection FOR EACH ROW "
    "BEGIN "
    "DELETE FROM nolt_collection_payload WHERE collectionID = OLD.collectionID; "
    "DELETE FROM collection_data WHERE collectionID = OLD.collectionID; "
    "END";

// Both parents must exist before a link is inserted. When both are absent, the collection message
// is the one raised, because its check comes first.
constexpr char kTrigger_cti_nolt_collection_payload[] =
    "CREATE TRIGGER cti_nolt_collection_payload BEFORE INSERT ON nolt_collection_payload "
    "FOR EACH ROW BEGIN "
    "SELECT RAISE(ABORT, 'cti_nolt_collection_payload: collectionID is invalid.') WHERE "
    "(SELECT collectionID FROM nolt_collection WHERE collectionID = NEW.collectionID) IS "
    "NULL; "
    "SELECT RAISE(ABORT, 'cti_nolt_collection_payload: payloadID is invalid.') WHERE "
    "(SELECT payloadID FROM nolt_payload WHERE payloadID = NEW.payloadID) IS NULL; "
    "END";

// A change of installState is an UPDATE too, so it passes through both checks.
constexpr char kTrigger_ctu_nolt_collection_payload[] =
    "CREATE TRIGGER ctu_nolt_collection_payload BEFORE UPDATE ON nolt_collection_payload "
    "FOR EACH ROW BEGIN "
    "SELECT RAISE(ABORT, 'ctu_nolt_collection_payload: collectionID is invalid.') WHERE "
    "(SELECT collectionID FROM nolt_collection WHERE collectionID = NEW.collectionID) IS "
    "NULL; "
    "SELECT RAISE(ABORT, 'ctu_nolt_collection_payload: payloadID is invalid.') WHERE "
    "(SELECT payloadID FROM nolt_payload WHERE payloadID = NEW.payloadID) IS NULL; "
    "END";

// Guards direct deletes as well as those made by the payload and collection triggers. A link in
// state 0 is deleted; one in state 1 is refused until its state is set back to 0. Because
// installState is NOT NULL, the comparison cannot yield NULL and skip the guard.
constexpr char kTrigger_ctd_nolt_collection_payload[] =
    "CREATE TRIGGER ctd_nolt_collection_payload BEFORE DELETE ON nolt_collection_payload "
    "FOR EACH ROW WHEN OLD.installState != 0 BEGIN "
    "SELECT RAISE(ABORT, 'ctd_nolt_collection_payload: Payload must be marked as "
    "uninstalled before removing'); "
    "END";

// Only payloadID is checked, which lets a relation be recorded before the payload on its other
// side is added.
constexpr char kTrigger_cti_nolt_payload_constraint[] =
    "CREATE TRIGGER cti_nolt_payload_constraint BEFORE INSERT ON nolt_payload_constraint "
    "FOR EACH ROW BEGIN "
    "SELECT RAISE(ABORT, 'cti_nolt_payload_constraint: payloadID is invalid.') WHERE "
    "(SELECT payloadID FROM nolt_payload WHERE payloadID = NEW.payloadID) IS NULL; "
    "END";

constexpr char kTrigger_ctu_nolt_payload_constraint[] =
    "CREATE TRIGGER ctu_nolt_payload_constraint BEFORE UPDATE ON nolt_payload_constraint "
    "FOR EACH ROW BEGIN "
    "SELECT RAISE(ABORT, 'ctu_nolt_payload_constraint: payloadID is invalid.') WHERE "
    "(SELECT payloadID FROM nolt_payload WHERE payloadID = NEW.payloadID) IS NULL; "
    "END";

// The version is stored as the text '1', since the value column is TEXT.
constexpr char kInsertSchemaVersion[] =
    "INSERT INTO kdw_meta (key, value) VALUES ('schema_version', '1')";

constexpr char kInsertCompatibilityVersion[] =
    "INSERT INTO kdw_meta (key, value) VALUES ('schema_compatibility_version', '1')";

constexpr char kCreate_nolt_payload[] =
    "CREATE TABLE nolt_payload (payloadID TEXT NOT NULL PRIMARY KEY, productFamily TEXT "
    "NOT NULL, productName TEXT NOT NULL, version TEXT NOT NULL)";

// Refers to no other table and has no trigger, which lets the cache list create it without the
// payload and collection tables.
constexpr char kCreate_domain_data[] =
    "CREATE TABLE domain_data (domain TEXT NOT NULL, subDomain TEXT NOT NULL, key TEXT NOT "
    "NULL, value TEXT, PRIMARY KEY (domain, subDomain, key))";

// Leaves out upgraded_payloads because the list that uses this trigger does not create that table;
// naming it would make each payload delete fail.
constexpr char kTrigger_ctd_nolt_payload[] =
    "CREATE TRIGGER ctd_nolt_payload BEFORE DELETE ON nolt_payload FOR EACH ROW BEGIN "
    "DELETE FROM nolt_collection_payload WHERE payloadID = OLD.payloadID; "
    "DELETE FROM nolt_payload_constraint WHERE payloadID = OLD.payloadID; "
    "DELETE FROM payload_data WHERE payloadID = OLD.payloadID; "
    "END";

// The links must go before the sweep, which deletes every payload left without a link. If C1 links
// P1 and P2 and C2 links P2, deleting C1 leaves only P2 linked, so P1 is deleted. Payloads that
// were never linked go as well. Each swept payload fires ctd_nolt_payload, which clears its
// relations and data.
constexpr char kTrigger_ctd_nolt_collection_withOrphans[] =
    "CREATE TRIGGER ctd_nolt_collection BEFORE DELETE ON nolt_collection FOR EACH ROW "
    "BEGIN "
    "DELETE FROM nolt_collection_payload WHERE collectionID = OLD.collectionID; "
    "DELETE FROM nolt_payload WHERE payloadID NOT IN (SELECT payloadID FROM "
    "nolt_collection_payload); "
    "DELETE FROM collection_data WHERE collectionID = OLD.collectionID; "
    "END";

constexpr char kCreate_path_aliases[] =
    "CREATE TABLE path_aliases (installPath TEXT NOT NULL PRIMARY KEY, aliasData TEXT NOT "
    "NULL)";

// Keyed by token, so a token maps to one volume, while several tokens may share a volumePath.
constexpr char kCreate_token_volumes[] =
    "CREATE TABLE token_volumes (token TEXT NOT NULL PRIMARY KEY, volumePath TEXT NOT "
    "NULL, volumeAliasData TEXT NOT NULL)";

}  // namespace

// Installed products ("vusk.db").
char const* const gVuskSchema_v1[] = {
    kCreate_kdw_meta,
    kCreate_nolt_payload_withSignature,
    kCreate_nolt_collection,
    kCreate_nolt_collection_payload,
    kCreate_nolt_payload_constraint,
    kCreate_collection_data,
    kCreate_payload_data,
    kCreate_upgraded_payloads,
    kTrigger_ctd_nolt_payload_withUpgrades,
    kTrigger_cti_collection_data,
    kTrigger_ctu_collection_data,
    kTrigger_cti_payload_data,
    kTrigger_ctu_payload_data,
    kTrigger_ctd_nolt_collection,
    kTrigger_cti_nolt_collection_payload,
    kTrigger_ctu_nolt_collection_payload,
    kTrigger_ctd_nolt_collection_payload,
    kTrigger_cti_nolt_payload_constraint,
    kTrigger_ctu_nolt_payload_constraint,
    kInsertSchemaVersion,
    kInsertCompatibilityVersion,
    nullptr,
};

// Product configuration ("kdw.db").
char const* const gKdwSchema_v1[] = {
    kCreate_kdw_meta,
    kCreate_nolt_payload,
    kCreate_nolt_collection,
    kCreate_nolt_collection_payload,
    kCreate_nolt_payload_constraint,
    kCreate_collection_data,
    kCreate_payload_data,
    kCreate_domain_data,
    kTrigger_ctd_nolt_payload,
    kTrigger_cti_collection_data,
    kTrigger_ctu_collection_data,
    kTrigger_cti_payload_data,
    kTrigger_ctu_payload_data,
    kTrigger_ctd_nolt_collection_withOrphans,
    kTrigger_cti_nolt_collection_payload,
    kTrigger_ctu_nolt_collection_payload,
    kTrigger_ctd_nolt_collection_payload,
    kTrigger_cti_nolt_payload_constraint,
    kTrigger_ctu_nolt_payload_constraint,
    kInsertSchemaVersion,
    kInsertCompatibilityVersion,
    nullptr,
};

// The product-configuration cache ("cache.db").
char const* const gHbSchema_v1[] = {
    kCreate_kdw_meta, kCreate_domain_data, kInsertSchemaVersion, kInsertCompatibilityVersion,
    nullptr,
};

// The uninstall database of one payload.
char const* const gUninstallSchema_v1[] = {
    kCreate_kdw_meta,     kCreate_path_aliases,        kCreate_token_volumes,
    kInsertSchemaVersion, kInsertCompatibilityVersion, nullptr,
};

// Slot 0 holds the list that writes schema_version 1; any slots without an initializer are null.
const VuskiSchemaList gVuskSchemas[kVuskiSchemaSlots] = {gVuskSchema_v1};
const VuskiSchemaList gKdwSchemas[kVuskiSchemaSlots] = {gKdwSchema_v1};
const VuskiSchemaList gHbSchemas[kVuskiSchemaSlots] = {gHbSchema_v1};
const VuskiSchemaList gUninstallSchemas[kVuskiSchemaSlots] = {gUninstallSchema_v1};
