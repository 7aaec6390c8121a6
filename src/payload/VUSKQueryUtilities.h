#pragma once
// Package bookkeeping on the installed-products database: which code is in
// effect after upgrades, which collections hold a payload, which installed
// payloads upgrade a package or are replaced by an upgrade, and the one
// bookkeeping step that every payload operation ends with (record a payload
// in its collection with the consequences of its upgrades, record or remove
// a collection, or take a payload out of its collection).
//
// Words: a payload's effective code is the code of the payload that upgraded
// it according to the upgrade pairs, or its own code when there is none; its
// session code in a collection is the code under which the collection holds
// it (the effective code itself, or an original upgraded into it).
//
// Every function works on an open installed-products session that the caller
// owns, and never opens, commits, rolls back or closes it: whatever a
// function changes stays pending in the session's transaction, also when it
// fails half-way, and the caller commits or rolls back. Since closing a
// session commits, a caller that got a failure rolls back before it closes.
// Nothing here logs. Texts handed to the database are copied; empty codes and
// ids are passed as NULL, which the database refuses (10) or finds nothing
// for.
//
// Threads: whichever thread owns the session, one at a time.

#include <map>
#include <set>
#include <string>

#include "database/VuskSession.h"
#include "database/VuskTypes.h"
#include "payload/PayloadOperationConstants.h"

namespace VUSKQueryUtilities {

// What one bookkeeping step is to do. The constructors fill what they take;
// the callers fill the description fields as their record needs.
struct PackageManagementData {
  // A payload record: the payload `payloadCode` in the collection
  // `collection`.
  PackageManagementData(std::string const& collection, std::string const& payloadCode,
                        PayloadOperationConstants::InstallAction action);
  // A collection record: the collection alone.
  PackageManagementData(std::string const& collection,
                        PayloadOperationConstants::InstallAction action);

  std::string collectionID;  // the collection (session key) concerned
  std::string payloadCode;   // empty in a collection record
  PayloadOperationConstants::InstallAction action;
  bool isCollectionRecord;
  std::string productFamily;               // the proxy's first Satisfies family
  std::string productName;                 // InstallerProperties "ProductName"
  std::string productVersion;              // InstallerProperties "ProductVersion"
  std::string buildIdentifier;             // BuildInfo "Created", stored as the signature
  std::set<std::string> upgradedCodes;     // the proxy's Upgrades
  std::set<std::string> conflictingCodes;  // the proxy's Conflicts
  std::string collectionDriverCode;        // recorded with a new collection
};

// What the step did.
struct PackageManagementOperationResult {
  PackageManagementOperationResult() = default;
  ~PackageManagementOperationResult() = default;
  // Status 0, sets and session code empty.
  void Clear();

  // The database status that the step recorded last (see
  // DoVUSKPackageManagementOperations). A result that no step has filled
  // reads 0.
  vuskStatus status = kVuskStatusSuccess;
  // Installed payloads that stand in the way of an install: those that
  // already upgrade the package, or, after a failed record, those in
  // conflict with it.
  std::set<std::string> blockingPayloads;
  // Left for the callers; the step never fills it.
  std::set<std::string> upgradedPayloads;
  // Effective codes of the payloads still installed in a collection that
  // could not be removed.
  std::set<std::string> remainingPayloads;
  // The session code of a removed payload.
  std::string sessionCode;
};

// The effective code of `original` (the original itself when no pair names
// it). Only one step is followed. False for an empty code, and when two or
// more pairs name the original: `effective` is then the upgrading code of the
// last of them. A failed read of the pairs counts as no upgrade.
bool GetEffectiveVeltoCodeFromOriginal(vuskiSession* session, std::string const& original,
                                       std::string& effective);

// Every upgrade pair as original to upgrading code (the first pair wins for a
// repeated original). False when the pairs cannot be read (none is not a
// failure).
bool GetUpgradedPayloadsMap(vuskiSession* session, std::map<std::string, std::string>& upgrades);

// The code under which `collection` holds the payload whose effective code is
// `effective`: the first payload of the collection that is that code or an
// original upgraded into it. True with an empty code when the collection or
// the code is empty; false when none is held or a read fails.
bool GetSessionVeltoCodeFromEffective(vuskiSession* session, std::string const& collection,
                                      std::string const& effective, std::string& sessionCode);

// The installed payloads that declare an upgrade of `code`. False (and the
// set empty) when the list of installed payloads or one payload's upgrades
// cannot be read.
bool GetAllInstalledPayloadsThatUpgradePackage(vuskiSession* session, std::string const& code,
                                               std::set<std::string>& upgraders);

// The collections in which `code`, or an original upgraded into it, is
// installed. False only for an empty code; failed reads add nothing.
bool GetInstallingCollectionsFromVeltoCode(vuskiSession* session, std::string const& code,
                                           std::set<std::string>& collections);

// From the codes that a new payload upgrades: the installed payloads that it
// replaces (the upgraded codes that are still in effect, and the payloads of
// the collections they drive that no other collection holds), and those
// collections. False when a collection record or its payloads cannot be
// read; both outputs are then incomplete.
bool GetAllPayloadsToBePhysicallyUpgraded(vuskiSession* session,
                                          std::set<std::string> const& upgradedCodes,
                                          std::set<std::string>& payloads,
                                          std::set<std::string>& collections);

// Retires what the payload of `data` replaces, before it is recorded: marks
// every payload of each collection driven by an upgraded code not installed
// and removes the collection. `affected` receives the payloads that no other
// collection holds, whose records the caller removes. On false the work done
// so far stays pending in the session.
bool DoPayloadUpgradeManipulations(vuskiSession*& session, PackageManagementData const& data,
                                   std::set<std::string>& affected);

// Records the payload of `data` in its collection and marks it installed;
// a payload not yet recorded first retires what it upgrades. False when any
// database step fails (16 from the database when a conflicting payload is
// installed); the work done so far stays pending in the session.
bool AddPayloadToVusk(vuskiSession*& session, PackageManagementData const& data);

// The bookkeeping step. Clears `result` first and leaves in it the database
// status that the step recorded last; the record counts as applied only when
// this returns true and the status is 0 (a collection install, a collection
// removal and a payload removal answer true with a failing status in the
// result). A payload install that fails answers false with status 0 and the
// blocking payloads.
bool DoVUSKPackageManagementOperations(vuskiSession*& session, PackageManagementData const& data,
                                       PackageManagementOperationResult& result);

}  // namespace VUSKQueryUtilities
