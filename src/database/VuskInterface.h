#pragma once
// The data functions of the installed-products database ("vusk...") and of the
// product-configuration databases ("kdw..."): collections, payloads and their
// install state per collection, relations between payloads, the record of
// which payload upgraded which, and key/value data per collection, payload and
// product-configuration domain.
//
// Every function takes an open session first (see VuskSession.h) and returns a
// vuskStatus: 10 for a NULL session or required argument (nothing is run), 9
// for a session without a store, 8 when a query finds nothing (a string
// result is then NULL). A list result is the empty list (never NULL) after any
// failure. Every string, list and record
// text handed out belongs to the session and lives until it is closed.
// Values enter statements only as bound parameters.
//
// A function that fails half-way leaves its earlier changes pending in the
// session's transaction: the caller rolls back.
//
// Threads: a session belongs to one thread at a time.

#include "database/VuskSession.h"
#include "database/VuskTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

// Collections.
vuskStatus vuskAddCollection(vuskiSession* session, char const* collectionID,
                             char const* collectionPayloadID);
vuskStatus vuskRemoveCollection(vuskiSession* session, char const* collectionID);
vuskStatus vuskGetCollections(vuskiSession* session, char const*** out);
vuskStatus vuskGetCollection(vuskiSession* session, char const* collectionID, vuskCollection* out);

// Payloads and their links. `conflicts` and `upgrades` are NULL-terminated
// lists of payload codes, or NULL for none.
vuskStatus vuskAddPayload(vuskiSession* session, char const* collectionID, char const* payloadID,
                          char const* productFamily, char const* productName, char const* version,
                          char const* signature, char const* const* conflicts,
                          char const* const* upgrades);
vuskStatus vuskRemovePayload(vuskiSession* session, char const* payloadID);
vuskStatus vuskGetPayload(vuskiSession* session, char const* payloadID, vuskPayload* out);
// 16 when marking installed while a conflicting payload is installed.
vuskStatus vuskSetInstallState(vuskiSession* session, char const* collectionID,
                               char const* payloadID, vuskInstallState state);
vuskStatus vuskGetInstallState(vuskiSession* session, char const* collectionID,
                               char const* payloadID, vuskInstallState* out);

// Listing by install state: 0 to 3 select links in that state, 4 any state.
vuskStatus vuskGetPayloads(vuskiSession* session, vuskInstallState state, char const*** out);
vuskStatus vuskGetPayloadCollections(vuskiSession* session, vuskInstallState state,
                                     char const* payloadID, char const*** out);
vuskStatus vuskGetPayloadCollectionsAcrossUpgrades(vuskiSession* session, vuskInstallState state,
                                                   char const* payloadID, char const*** out);
vuskStatus vuskGetCollectionPayloads(vuskiSession* session, vuskInstallState state,
                                     char const* collectionID, char const*** out);

// Relations between payloads.
vuskStatus vuskAddPayloadConstraint(vuskiSession* session, char const* payloadID,
                                    vuskConstraintType type, char const* payloadIDb);
vuskStatus vuskRemovePayloadConstraint(vuskiSession* session, char const* payloadID,
                                       vuskConstraintType type, char const* payloadIDb);
vuskStatus vuskGetPayloadConstraint(vuskiSession* session, char const* payloadID,
                                    vuskConstraintType type, char const*** out);
// Original, upgrade, original, upgrade, ...
vuskStatus vuskGetUpgradedPayloadsKeysAndValues(vuskiSession* session, char const*** out);

// Collection data. A NULL value deletes the row.
vuskStatus vuskGetCollectionData(vuskiSession* session, char const* collectionID, vuskDomain domain,
                                 char const* key, char const** out);
vuskStatus vuskSetCollectionData(vuskiSession* session, char const* collectionID, vuskDomain domain,
                                 char const* key, char const* value);
vuskStatus vuskRemoveCollectionData(vuskiSession* session, char const* collectionID,
                                    vuskDomain domain, char const* key);
vuskStatus vuskRemoveCollectionDomainData(vuskiSession* session, char const* collectionID,
                                          vuskDomain domain);
vuskStatus vuskGetCollectionDataKeys(vuskiSession* session, char const* collectionID,
                                     vuskDomain domain, char const*** out);
vuskStatus vuskGetCollectionDataKeysAndValues(vuskiSession* session, char const* collectionID,
                                              vuskDomain domain, char const*** out);

// Payload data. A NULL value deletes the row.
vuskStatus vuskGetPayloadData(vuskiSession* session, char const* payloadID, vuskDomain domain,
                              char const* key, char const** out);
vuskStatus vuskSetPayloadData(vuskiSession* session, char const* payloadID, vuskDomain domain,
                              char const* key, char const* value);
vuskStatus vuskRemovePayloadData(vuskiSession* session, char const* payloadID, vuskDomain domain,
                                 char const* key);
vuskStatus vuskRemovePayloadDomainData(vuskiSession* session, char const* payloadID,
                                       vuskDomain domain);
vuskStatus vuskGetPayloadDataKeys(vuskiSession* session, char const* payloadID, vuskDomain domain,
                                  char const*** out);
vuskStatus vuskGetPayloadDataKeysAndValues(vuskiSession* session, char const* payloadID,
                                           vuskDomain domain, char const*** out);

// Product-configuration data (in "kdw.db" or "cache.db"). A NULL value
// deletes the row.
vuskStatus kdwGetDomainData(vuskiSession* session, vuskDomain domain, char const* subdomain,
                            char const* key, char const** out);
vuskStatus kdwSetDomainData(vuskiSession* session, vuskDomain domain, char const* subdomain,
                            char const* key, char const* value);
vuskStatus kdwRemoveDomainData(vuskiSession* session, vuskDomain domain, char const* subdomain,
                               char const* key);
vuskStatus kdwGetDomainDataKeys(vuskiSession* session, vuskDomain domain, char const* subdomain,
                                char const*** out);
vuskStatus kdwGetDomainDataSubdomains(vuskiSession* session, vuskDomain domain, char const*** out);

#ifdef __cplusplus
}
#endif
