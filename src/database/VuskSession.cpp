/*
 * Opens, commits, rolls back and closes database sessions, each a small struct pointing to a
 * VuskiDataStore that does the SQLite work. The plain opens meet in OpenStoreSession, which gives
 * the store a connection of its own. A record's sessions differ: two further databases are
 * attached to the first session's connection and reached through borrowing stores, so all three
 * share one transaction. Those stores hold the host's connection pointer, so they must be closed
 * while the host is still open. Closing goes through the commit, which also refreshes the backup.
 */
#include "database/VuskSession.h"

#include <sqlite3.h>

#include <new>
#include <string>

#include "database/VuskFiles.h"
#include "database/VuskSchemas.h"
#include "database/VuskiDataStore.h"

namespace {

vuskStatus OpenStoreSession(vuskiSession** out, int kind, VuskiDatabase which,
                            const VuskiSchemaList* schemas, bool shared,
                            bool noFollowLinks = false) {
  if (!out) return kVuskStatusInvalidArgument;
  *out = nullptr;
  vuskiSession* session = new (std::nothrow) vuskiSession{nullptr, kind};
  if (!session) return kVuskStatusFailure;
  std::string folder;
  if (!vuskiDatabaseFolder(which, folder)) {
    delete session;
    return kVuskStatusFailure;
  }
  VuskiDataStore* store = nullptr;
  try {
    store =
        new VuskiDataStore(folder, vuskiDatabaseFileName(which), schemas, shared, noFollowLinks);
  } catch (const std::bad_alloc&) {
    delete session;
    return kVuskStatusFailure;
  }
  // A constructor returns no status, so the store carries the result of its open in state, which
  // is copied before the store is deleted. A file whose compatibility version is 2, above the
  // known 1, gives 13 here.
  if (store->state != kVuskStatusSuccess) {
    vuskStatus status = store->state;
    delete store;
    delete session;
    return status;
  }
  session->store = store;
  *out = session;
  return kVuskStatusSuccess;
}

vuskStatus OpenIfPresent(VuskiDatabase which, vuskiSession** out,
                         vuskStatus (*open)(vuskiSession**)) {
  std::string file;
  if (!vuskiDatabaseFile(which, file) || !vuskiFileExists(file)) return kVuskStatusNotFound;
  return open(out);
}

// Attaches the product-configuration database and its cache to the record's
// connection and makes a session for each; 0, or the failure with nothing
// attached.
vuskStatus AttachConfiguration(vuskiSession* vusk, vuskiSession** kdw, vuskiSession** cache) {
  // Opening them on their own first makes, checks and gives access to their
  // files and schemas as any other session of theirs would.
  vuskiSession* opened = nullptr;
  // This one call prepares both files, since kdwOpenSession also opens the cache once. It must
  // come before the attach because a borrowing store runs no schema statements when it is built.
  vuskStatus status = kdwOpenSession(&opened);
  if (status != kVuskStatusSuccess) return status;
  status = vuskCloseSession(opened);
  if (status != kVuskStatusSuccess) return status;

  VuskiDataStore& host = *vusk->store;
  struct Attached {
    VuskiDatabase which;
    char const* name;
    int kind;
    vuskiSession** out;
  } const attachments[] = {
      {VuskiDatabase::kProductConfiguration, "kdw", kVuskiSessionProductConfiguration, kdw},
      {VuskiDatabase::kCache, "cache", kVuskiSessionCache, cache},
  };
  // Counts databases attached, not sessions made, because an allocation can fail after its ATTACH.
  // If that happens for the cache, the count is 2 with one session stored: the cleanup frees that
  // one and detaches both.
  int attached = 0;
  for (Attached const& attachment : attachments) {
    std::string file;
    if (!vuskiDatabaseFile(attachment.which, file)) {
      status = kVuskStatusFailure;
      break;
    }
    std::string const statement = std::string("ATTACH DATABASE ? AS ") + attachment.name;
    // The path is bound without being copied, so file must live until this call returns.
    status = host.boundNR(statement.c_str(), {file.c_str()});
    if (status != kVuskStatusSuccess) break;
    ++attached;
    vuskiSession* session = new (std::nothrow) vuskiSession{nullptr, attachment.kind};
    VuskiDataStore* store = new (std::nothrow) VuskiDataStore(host, attachment.name);
    if (!session || !store) {
      delete session;
      delete store;
      status = kVuskStatusOutOfMemory;
      break;
    }
    session->store = store;
    *attachment.out = session;
  }
  if (status == kVuskStatusSuccess) return status;
  // Relies on the caller having set both out pointers to NULL, as whatever they hold is deleted.
  // Stores go before the DETACH because their destructors finalize the statements they keep on the
  // shared connection.
  for (Attached const& attachment : attachments) {
    if (*attachment.out) {
      delete (*attachment.out)->store;
      delete *attachment.out;
      *attachment.out = nullptr;
    }
  }
  for (int i = 0; i < attached; ++i) {
    std::string const statement = std::string("DETACH DATABASE ") + attachments[i].name;
    (void)host.boundNR(statement.c_str(), {});
  }
  return status;
}

}  // namespace

extern "C" vuskStatus vuskOpenRecordSessions(int withConfiguration, vuskiSession** vusk,
                                             vuskiSession** kdw, vuskiSession** cache,
                                             vuskStatus* configurationStatus) {
  if (!vusk || !kdw || !cache) return kVuskStatusInvalidArgument;
  *kdw = nullptr;
  *cache = nullptr;
  if (configurationStatus) *configurationStatus = kVuskStatusNotFound;
  vuskStatus status =
      OpenStoreSession(vusk, kVuskiSessionInstalledProducts, VuskiDatabase::kInstalledProducts,
                       gVuskSchemas, false, true);
  if (status != kVuskStatusSuccess || !withConfiguration) return status;
  vuskStatus attached = AttachConfiguration(*vusk, kdw, cache);
  // A failed attach shows only here; the installed-products session stays open and the function
  // still returns success.
  if (configurationStatus) *configurationStatus = attached;
  return status;
}

extern "C" vuskStatus vuskOpenSession(vuskiSession** session) {
  return OpenStoreSession(session, kVuskiSessionInstalledProducts,
                          VuskiDatabase::kInstalledProducts, gVuskSchemas, false);
}

// Opened as shared, which makes dbOpen refuse links and, when the file turns out not to be a
// database, move it aside and make a new one.
extern "C" vuskStatus kdwOpenCacheSession(vuskiSession** session) {
  return OpenStoreSession(session, kVuskiSessionCache, VuskiDatabase::kCache, gHbSchemas, true);
}

extern "C" vuskStatus kdwOpenSession(vuskiSession** session) {
  vuskStatus status = OpenStoreSession(session, kVuskiSessionProductConfiguration,
                                       VuskiDatabase::kProductConfiguration, gKdwSchemas, false);
  if (status != kVuskStatusSuccess) return status;
  vuskiSession* cache = nullptr;
  status = kdwOpenCacheSession(&cache);
  if (status == kVuskStatusSuccess) status = vuskCloseSession(cache);
  // The caller gets a session only if the cache could be opened and closed too; the cache's
  // failure is returned, not the status of this close.
  if (status != kVuskStatusSuccess) {
    vuskCloseSession(*session);
    *session = nullptr;
  }
  return status;
}

extern "C" vuskStatus vuskOpenSessionNoCreate(vuskiSession** session) {
  return OpenIfPresent(VuskiDatabase::kInstalledProducts, session, vuskOpenSession);
}

// Only "kdw.db" has to exist: a missing "cache.db" is still created, because the open goes through
// kdwOpenSession.
extern "C" vuskStatus kdwOpenSessionNoCreate(vuskiSession** session) {
  return OpenIfPresent(VuskiDatabase::kProductConfiguration, session, kdwOpenSession);
}

extern "C" vuskStatus kdwOpenCacheSessionNoCreate(vuskiSession** session) {
  return OpenIfPresent(VuskiDatabase::kCache, session, kdwOpenCacheSession);
}

extern "C" vuskStatus vuskSessionCommit(vuskiSession* session) {
  if (!session) return kVuskStatusInvalidArgument;
  // With no transaction open the store's commit returns 0, so the backup runs then too; a failed
  // commit returns before it.
  if (session->store) {
    vuskStatus status = session->store->commit();
    if (status != kVuskStatusSuccess) return status;
  }
  // The backup follows every commit of every kind of session; its failure
  // never fails the commit.
  (void)vuskBackup();
  return kVuskStatusSuccess;
}

extern "C" vuskStatus vuskSessionRollback(vuskiSession* session) {
  if (!session) return kVuskStatusInvalidArgument;
  if (!session->store) return kVuskStatusSuccess;
  return session->store->rollback();
}

extern "C" vuskStatus vuskSessionBeginRead(vuskiSession* session) {
  if (!session) return kVuskStatusInvalidArgument;
  if (!session->store) return kVuskStatusNoStore;
  VuskiDataStore& store = *session->store;
  if (store.state != kVuskStatusSuccess || !store.db) return store.state;
  // Autocommit is off while a transaction is open, and a second BEGIN would fail.
  if (!sqlite3_get_autocommit(store.db)) return kVuskStatusSuccess;
  vuskStatus status = store.boundNR("BEGIN", {});
  if (status != kVuskStatusSuccess) return status;
  // A deferred transaction takes its lock at its first read: the first read is
  // made now.
  char const* version = nullptr;
  status = store.boundSingle(&version, "PRAGMA schema_version", {});
  // Without this rollback, a failed first read would leave the session inside a transaction that
  // the caller was told had not started.
  if (status != kVuskStatusSuccess) (void)store.rollback();
  return status;
}

extern "C" vuskStatus vuskCloseSession(vuskiSession* session) {
  if (!session) return kVuskStatusInvalidArgument;
  vuskStatus result = vuskSessionCommit(session);
  if (session->store) {
    // Closing discards a transaction whose commit failed; the caller must hear
    // of that loss, so the commit's failure wins over the close's status.
    vuskStatus closed = session->store->dbClose();
    // If the commit gave 14 (busy) and the close 0, the result stays 14. The close is called
    // directly because the store's destructor would drop its status; the destructor's own call
    // then finds nothing open.
    if (result == kVuskStatusSuccess) result = closed;
    delete session->store;
  }
  delete session;
  return result;
}

extern "C" vuskStatus kdwCloseSession(vuskiSession* session) { return vuskCloseSession(session); }

extern "C" vuskStatus kdwSessionCommit(vuskiSession* session) { return vuskSessionCommit(session); }

extern "C" vuskStatus kdwSessionRollback(vuskiSession* session) {
  return vuskSessionRollback(session);
}
