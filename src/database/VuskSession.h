#pragma once
// Sessions on the four kinds of database: the installed-products database
// ("vusk.db"), the product-configuration database ("kdw.db"), its cache
// ("cache.db") and the uninstall databases (see UninstallDBAccess).
//
// A session owns one connection and the memory of every string and list handed
// out through it: results stay valid until the session is closed and are never
// freed by the caller. The first change opens a transaction that stays open
// until commit, rollback or close; closing commits what is pending. Every
// successful commit, and so every close, refreshes the backup copy of
// "vusk.db".
//
// Threads: a session and its results belong to one thread at a time.
// Failures: a failed open leaves the out pointer NULL and nothing allocated
// (folders made on the way stay).

#include "database/VuskTypes.h"

class VuskiDataStore;

#ifdef __cplusplus
extern "C" {
#endif

enum {
  kVuskiSessionInstalledProducts = 0,
  kVuskiSessionProductConfiguration = 1,
  kVuskiSessionCache = 2,
  kVuskiSessionUninstall = 3
};

typedef struct vuskiSession {
  VuskiDataStore* store;  // owned (except by an uninstall database); NULL when none
  int kind;               // one of the kVuskiSession... values
} vuskiSession;

// Opens, creating the file (and, as root, the folders) when needed.
vuskStatus vuskOpenSession(vuskiSession** session);
vuskStatus kdwOpenSession(vuskiSession** session);  // also makes sure "cache.db" exists
vuskStatus kdwOpenCacheSession(vuskiSession** session);
// The same, only when the file exists already: 8 (out untouched) otherwise.
vuskStatus vuskOpenSessionNoCreate(vuskiSession** session);
vuskStatus kdwOpenSessionNoCreate(vuskiSession** session);
vuskStatus kdwOpenCacheSessionNoCreate(vuskiSession** session);

// The sessions of one installed-products record that may also write the
// product-configuration database and its cache. The installed-products session
// is opened refusing links on the way to its file; the other two databases,
// opened (and so created and checked) as kdwOpenSession does, are then attached
// to its connection the same way, and `kdw` and `cache` work on them there. All
// three share one transaction, which the commit or rollback of any of them
// ends: SQLite commits it through a super-journal, so that after a crash at any
// point either all three databases hold its changes or none does. With
// `withConfiguration` false, or when the two cannot be attached (their status
// in `configurationStatus`), `kdw` and `cache` stay NULL. Close `kdw` and
// `cache` before `vusk`. The status is that of the installed-products open.
vuskStatus vuskOpenRecordSessions(int withConfiguration, vuskiSession** vusk, vuskiSession** kdw,
                                  vuskiSession** cache, vuskStatus* configurationStatus);

// Commits what is pending, closes and frees the session with all its results.
// The session is gone whatever the status; a commit that failed is reported
// (its changes are lost).
vuskStatus vuskCloseSession(vuskiSession* session);
// Commits the open transaction, then refreshes the backup of "vusk.db".
vuskStatus vuskSessionCommit(vuskiSession* session);
// Rolls the open transaction back; 0 when none is open.
vuskStatus vuskSessionRollback(vuskiSession* session);
// Starts a transaction that holds the database's read lock from now on, so
// that everything read through the session until its commit, rollback or
// close sees one state of the database: another process's commit waits (up
// to its busy timeout) for the end. 0 when a transaction is open already
// (its reads are consistent already); otherwise 0 or the failure.
vuskStatus vuskSessionBeginRead(vuskiSession* session);

// The same operations under their product-configuration names; they work on a
// session of any kind.
vuskStatus kdwCloseSession(vuskiSession* session);
vuskStatus kdwSessionCommit(vuskiSession* session);
vuskStatus kdwSessionRollback(vuskiSession* session);

#ifdef __cplusplus
}
#endif
