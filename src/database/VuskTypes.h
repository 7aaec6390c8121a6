#pragma once
// Status numbers, coded values and record types of the database interface.
//
// The status numbers reach pages and logs as plain numbers, so every value is
// fixed; 2, 7 and 15 are deliberately unused.

#ifdef __cplusplus
extern "C" {
#endif

typedef int vuskStatus;
enum {
  kVuskStatusSuccess = 0,
  kVuskStatusFailure = 1,
  kVuskStatusOutOfMemory = 3,
  kVuskStatusIOError = 4,
  kVuskStatusIntegrityError = 5,
  kVuskStatusConstraint = 6,
  kVuskStatusNotFound = 8,
  kVuskStatusNoStore = 9,
  kVuskStatusInvalidArgument = 10,
  kVuskStatusAccessDenied = 11,
  kVuskStatusDatabaseError = 12,
  kVuskStatusSchemaTooNew = 13,
  kVuskStatusBusy = 14,
  kVuskStatusInstallConflict = 16
};

// Install state of a payload within one collection. Only 0 and 2 are ever
// written; the listing functions also take 1 and 3 as filters and 4 for "any".
typedef int vuskInstallState;
enum {
  kVuskInstallStateNotInstalled = 0,
  kVuskInstallStateInstalled = 2,
  kVuskInstallStateAny = 4
};

// Which component a key/value row belongs to.
typedef int vuskDomain;
enum {
  kVuskDomainInstaller = 0,
  kVuskDomainJova = 1,
  kVuskDomainOxn = 3,
  kVuskDomainQrn = 4,
  kVuskDomainInstallProperties = 5
};

// Relation that a payload declares towards another payload.
typedef int vuskConstraintType;
enum { kVuskConstraintConflicts = 0, kVuskConstraintUpgrades = 1, kVuskConstraintRequires = 2 };

// One collection row; the texts belong to the session that read it.
typedef struct vuskCollection {
  char const* collectionID;
  char const* collectionPayloadID;
  int tsInstalled;
  int tsModified;
} vuskCollection;

// One payload row; the texts belong to the session that read it.
typedef struct vuskPayload {
  char const* payloadID;
  char const* productFamily;
  char const* productName;
  char const* version;
  char const* signature;
} vuskPayload;

// The status of a SQLite result code; every place that turns a SQLite code
// into a status goes through this table. Any thread.
vuskStatus vuskiSQLiteErrorMap(int sqliteResult);

#ifdef __cplusplus
}
#endif
