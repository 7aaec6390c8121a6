/*
 * Puts a forwarding layer between SQLite and its default VFS, so that a test can make one chosen
 * change of a file fail or end the process before a given change. Install registers the layer, and
 * Open then gives SQLite file objects whose methods are the functions here. Write, Truncate, Sync
 * and Delete ask ShouldFail before they reach the real layer; the other calls are forwarded
 * directly. The request and the counters are globals, shared by every file and connection that
 * uses the layer.
 */
#include "support/SqliteFaults.h"

#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace testsupport {

namespace {

// The default VFS as it was before Install replaced it. Forwarded calls pass gReal as their first
// argument, since its methods expect their own object and not the layer's.
sqlite3_vfs* gReal = nullptr;
sqlite3_vfs gLayer;
sqlite3_io_methods gMethods;

// Guards gFailCall, gFailSkip and gFailPart, which have to be tested and changed together.
std::mutex gMutex;
int gFailCall = -1;           // a SqliteFaults::Call, or -1
unsigned long gFailSkip = 0;  // matching calls to let through first
std::string gFailPart;
// Turns true when a requested failure is delivered; Reset and FailNext clear it.
std::atomic<bool> gFailed{false};
std::atomic<unsigned long> gKillAt{0};
std::atomic<unsigned long> gChanges{0};

// SQLite allocates szOsFile bytes per file; they hold this header and, right behind it, the real
// VFS's own file object. `base` must stay the first member, because SQLite passes a sqlite3_file
// pointer that is cast back to LayerFile.
struct LayerFile {
  sqlite3_file base;
  sqlite3_file* real;
  char const* name;  // valid until the close, as SQLite promises
};

sqlite3_file* Real(sqlite3_file* file) { return reinterpret_cast<LayerFile*>(file)->real; }

// A path ends with `part`; a `part` that ends with "*" need only appear in it.
bool Names(char const* path, std::string const& part) {
  // SQLite opens temporary files with a null name; they match no request.
  if (!path) return false;
  // "app.db*" is found in "/tmp/x/app.db-journal", while "app.db" without the star is not, as the
  // path must then end with it. A lone "*" searches for the empty string, which every path
  // contains.
  if (!part.empty() && part.back() == '*')
    return std::strstr(path, part.substr(0, part.size() - 1).c_str()) != nullptr;
  std::size_t length = std::strlen(path);
  // The length is compared first, so that the subtraction cannot wrap below zero for a path
  // shorter than `part`.
  return length >= part.size() &&
         std::memcmp(path + length - part.size(), part.data(), part.size()) == 0;
}

// Counts a change and answers whether it is the one to fail.
bool ShouldFail(SqliteFaults::Call call, char const* name) {
  // Counted before any request is looked at, so a call that is made to fail counts as well. With
  // gKillAt at 3, two changes go through and the third never reaches its file.
  unsigned long const count = ++gChanges;
  unsigned long const killAt = gKillAt.load();
  // SIGKILL cannot be caught, so no destructor or SQLite cleanup runs and the files stay as the
  // earlier changes left them.
  if (killAt != 0 && count == killAt) ::kill(::getpid(), SIGKILL);
  std::lock_guard<std::mutex> lock(gMutex);
  if (gFailCall != call || !Names(name, gFailPart)) return false;
  // With a skip of 2, the first two matching calls lower it to 1 and 0 and pass, and the third
  // fails. Calls that do not match leave it alone.
  if (gFailSkip > 0) {
    --gFailSkip;
    return false;
  }
  // Disarmed before the failure is reported, so that SQLite's own rollback after the error can
  // reach the file.
  gFailCall = -1;
  gFailed = true;
  return true;
}

int Close(sqlite3_file* file) {
  sqlite3_file* real = Real(file);
  // A real file without a method table was never opened and has nothing to close. The memory
  // belongs to SQLite and is not freed here.
  int rc = real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
  return rc;
}
int Read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  return Real(file)->pMethods->xRead(Real(file), buffer, amount, offset);
}
int Write(sqlite3_file* file, void const* buffer, int amount, sqlite3_int64 offset) {
  if (ShouldFail(SqliteFaults::kWrite, reinterpret_cast<LayerFile*>(file)->name))
    return SQLITE_IOERR_WRITE;
  return Real(file)->pMethods->xWrite(Real(file), buffer, amount, offset);
}
int Truncate(sqlite3_file* file, sqlite3_int64 size) {
  if (ShouldFail(SqliteFaults::kTruncate, reinterpret_cast<LayerFile*>(file)->name))
    return SQLITE_IOERR_TRUNCATE;
  return Real(file)->pMethods->xTruncate(Real(file), size);
}
int Sync(sqlite3_file* file, int flags) {
  if (ShouldFail(SqliteFaults::kSync, reinterpret_cast<LayerFile*>(file)->name))
    return SQLITE_IOERR_FSYNC;
  return Real(file)->pMethods->xSync(Real(file), flags);
}
int FileSize(sqlite3_file* file, sqlite3_int64* size) {
  return Real(file)->pMethods->xFileSize(Real(file), size);
}
int Lock(sqlite3_file* file, int level) { return Real(file)->pMethods->xLock(Real(file), level); }
int Unlock(sqlite3_file* file, int level) {
  return Real(file)->pMethods->xUnlock(Real(file), level);
}
int CheckReservedLock(sqlite3_file* file, int* out) {
  return Real(file)->pMethods->xCheckReservedLock(Real(file), out);
}
int FileControl(sqlite3_file* file, int op, void* argument) {
  return Real(file)->pMethods->xFileControl(Real(file), op, argument);
}
int SectorSize(sqlite3_file* file) { return Real(file)->pMethods->xSectorSize(Real(file)); }
int DeviceCharacteristics(sqlite3_file* file) {
  return Real(file)->pMethods->xDeviceCharacteristics(Real(file));
}

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  LayerFile* layer = reinterpret_cast<LayerFile*>(file);
  // SQLite calls xClose after xOpen whenever pMethods is set, even if the open failed, so it stays
  // null until the real layer has set its own.
  layer->base.pMethods = nullptr;
  layer->real = reinterpret_cast<sqlite3_file*>(layer + 1);
  layer->name = name;
  // The name is passed on as the same pointer, not a copy, because SQLite keeps URI parameters in
  // the memory behind it.
  int rc = gReal->xOpen(gReal, name, layer->real, flags, outFlags);
  // A file that the real layer did not open is not closed through this one
  // either.
  if (layer->real->pMethods) layer->base.pMethods = &gMethods;
  return rc;
}
int Delete(sqlite3_vfs*, char const* name, int syncDirectory) {
  // There is no open file here, so the path given by SQLite is matched directly.
  if (ShouldFail(SqliteFaults::kDelete, name)) return SQLITE_IOERR_DELETE;
  return gReal->xDelete(gReal, name, syncDirectory);
}
int Access(sqlite3_vfs*, char const* name, int flags, int* out) {
  return gReal->xAccess(gReal, name, flags, out);
}
int FullPathname(sqlite3_vfs*, char const* name, int size, char* out) {
  return gReal->xFullPathname(gReal, name, size, out);
}
void* DlOpen(sqlite3_vfs*, char const* name) { return gReal->xDlOpen(gReal, name); }
void DlError(sqlite3_vfs*, int size, char* out) { gReal->xDlError(gReal, size, out); }
void (*DlSym(sqlite3_vfs*, void* handle, char const* symbol))(void) {
  return gReal->xDlSym(gReal, handle, symbol);
}
void DlClose(sqlite3_vfs*, void* handle) { gReal->xDlClose(gReal, handle); }
int Randomness(sqlite3_vfs*, int size, char* out) { return gReal->xRandomness(gReal, size, out); }
int Sleep(sqlite3_vfs*, int microseconds) { return gReal->xSleep(gReal, microseconds); }
int CurrentTime(sqlite3_vfs*, double* out) { return gReal->xCurrentTime(gReal, out); }
int GetLastError(sqlite3_vfs*, int size, char* out) {
  return gReal->xGetLastError ? gReal->xGetLastError(gReal, size, out) : 0;
}
int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
  return gReal->xCurrentTimeInt64(gReal, out);
}

}  // namespace

void SqliteFaults::Install() {
  // A second run would find the layer itself as the default and set gReal to it, and every
  // forwarded call would then recurse without end.
  static std::once_flag once;
  std::call_once(once, [] {
    gReal = sqlite3_vfs_find(nullptr);
    // Version 1 of the file methods: no shared memory and no memory mapping,
    // so that every change of a file goes through Write.
    gMethods = sqlite3_io_methods{};
    // Without the shared memory methods, SQLite can use WAL mode only with exclusive locking.
    gMethods.iVersion = 1;
    gMethods.xClose = Close;
    gMethods.xRead = Read;
    gMethods.xWrite = Write;
    gMethods.xTruncate = Truncate;
    gMethods.xSync = Sync;
    gMethods.xFileSize = FileSize;
    gMethods.xLock = Lock;
    gMethods.xUnlock = Unlock;
    gMethods.xCheckReservedLock = CheckReservedLock;
    gMethods.xFileControl = FileControl;
    gMethods.xSectorSize = SectorSize;
    gMethods.xDeviceCharacteristics = DeviceCharacteristics;

    gLayer = sqlite3_vfs{};
    // Version 2 of the VFS ends with xCurrentTimeInt64, so SQLite does not look for the system
    // call methods of version 3.
    gLayer.iVersion = 2;
    // Room for both objects in one allocation: a 24-byte header and a real file object of 120
    // bytes would make 144.
    gLayer.szOsFile = static_cast<int>(sizeof(LayerFile)) + gReal->szOsFile;
    gLayer.mxPathname = gReal->mxPathname;
    gLayer.zName = "test-faults";
    gLayer.xOpen = Open;
    gLayer.xDelete = Delete;
    gLayer.xAccess = Access;
    gLayer.xFullPathname = FullPathname;
    gLayer.xDlOpen = DlOpen;
    gLayer.xDlError = DlError;
    gLayer.xDlSym = DlSym;
    gLayer.xDlClose = DlClose;
    gLayer.xRandomness = Randomness;
    gLayer.xSleep = Sleep;
    gLayer.xCurrentTime = CurrentTime;
    gLayer.xGetLastError = GetLastError;
    gLayer.xCurrentTimeInt64 = CurrentTimeInt64;
    sqlite3_vfs_register(&gLayer, 1);
  });
}

void SqliteFaults::Reset() {
  std::lock_guard<std::mutex> lock(gMutex);
  // gFailSkip can keep its value, since it is read only while a call is armed and FailNext sets it
  // anew.
  gFailCall = -1;
  gFailPart.clear();
  gFailed = false;
  gKillAt = 0;
  gChanges = 0;
}

// Replaces an earlier request, delivered or not; the change count and the kill setting stay as
// they are.
void SqliteFaults::FailNext(Call call, std::string const& part, unsigned long skip) {
  std::lock_guard<std::mutex> lock(gMutex);
  gFailCall = call;
  gFailSkip = skip;
  gFailPart = part;
  gFailed = false;
}

bool SqliteFaults::Failed() { return gFailed.load(); }

// `n` is compared with the count running since the last Reset, not since this call. After 10
// changes, 12 kills at the second one to come, and 10 or less is already past.
void SqliteFaults::KillBeforeChange(unsigned long n) { gKillAt = n; }

unsigned long SqliteFaults::ChangeCount() { return gChanges.load(); }

}  // namespace testsupport
