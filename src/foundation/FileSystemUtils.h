#pragma once
// Static file operations on FileSystemPath values, the platform-neutral group
// (the Mac group is FileSystemUtilsMac, declared in FileSystemUtilsMac.h and
// included here). Every operation returns true for success and delivers its
// results through reference out-parameters; none logs, none keeps state, and the
// reason of a failure is not passed on. Only path constructors, the volume
// constructor and the restore failures of SwapFiles throw std::runtime_error.
//
// Thread-safety: no shared state; any thread may call. SetWorkingDirectory
// changes the process-wide working folder.

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/FileSystemPath.h"
#include "foundation/FileSystemUtilsMac.h"

class FileSystemUtils {
 public:
  // 0 for a valid absolute path; 2 when longer than 1024 bytes or a component
  // has 256 bytes or more; 3 when empty, not beginning with "/", or holding a
  // zero byte (the OS would act on a shorter path).
  static int ValidateUTF8FullPathString(std::string const& text);
  static int ValidateNativeFullPathString(std::string const& text) {
    return ValidateUTF8FullPathString(text);
  }

  // Something, also a dangling symbolic link, exists at the path (lstat).
  static bool Exists(FileSystemPath const& path);

  // Sets `isRoot` to whether the path is its volume's root; true. Throws
  // "Unable to locate volume for path." when the volume cannot be found.
  static bool IsVolumeRoot(FileSystemPath const& path, bool& isRoot);

  // Not available on this platform: false, the vector untouched.
  static bool GetRemovableDrives(std::vector<std::string>& drives);
  // Not available on this platform: false, the path untouched.
  static bool ExpandInlineFolderTokens(std::string const& text, FileSystemPath& path);

  // True when the status of the path itself can be read; `isDirectory` tells
  // whether it is a folder (a symbolic link to a folder is not one).
  static bool IsDirectory(FileSystemPath const& path, bool& isDirectory);

  // Owner and group ids of the item itself, a symbolic link included (where
  // FileSystemUtilsMac::GetOwnerGroup refuses one); false when its status
  // cannot be read.
  static bool GetItemOwnerGroup(FileSystemPath const& path, unsigned int& owner,
                                unsigned int& group);

  // chdir; true on success.
  static bool SetWorkingDirectory(FileSystemPath const& path);

  // Clears `children` once the folder is open, then appends one path per entry
  // ("." and ".." skipped, hidden names kept) in the file system's order. A read
  // error returns false with the entries listed so far.
  static bool ChildrenForDirectory(FileSystemPath const& folder,
                                   std::vector<FileSystemPath>& children);

  // "/tmp"; always true.
  static bool GetTempDirectory(FileSystemPath& path);

  // remove(3): a file, a symbolic link (not its target) or an empty folder. The
  // flag has no effect.
  static bool DeleteFile(FileSystemPath const& path, bool flag = false);

  // The whole file (links followed). An empty file gives an empty vector without
  // being opened. False when it cannot be read completely (the vector may then
  // be resized).
  static bool LoadFileContents(FileSystemPath const& path, std::vector<unsigned char>& contents);

  // Creates `destination` (its folder must exist; an existing destination makes
  // it fail and is left untouched) with the data, resource fork, Finder
  // information (the "has been initialised" flag cleared), times and mode of
  // `source`. On failure no destination is left behind.
  static bool CopyFile(FileSystemPath const& source, FileSystemPath const& destination);

  // Copies a regular file to a new name ".tempXXXXXX" in "/tmp", created
  // exclusively (mode 0600 until the copy is complete); `copy` is its path.
  static bool CopyFileToTemp(FileSystemPath const& source, FileSystemPath& copy);

  // Moves a regular file to a name where nothing exists; never replaces what
  // appears at the destination meanwhile. Across volumes: copy, then delete the
  // source (when that fails the copy is deleted again and the result is false).
  static bool MoveFile(FileSystemPath const& source, FileSystemPath const& destination);

  // Exchanges two regular files (contents and forks). Throws std::runtime_error
  // ("Unable to restore both files in failed SwapFiles operation.", "Unable to
  // restore file in failed SwapFiles operation." or "Unable to restore first
  // file in failed SwapFiles operation.") only when it cannot put them back.
  static bool SwapFiles(FileSystemPath const& first, FileSystemPath const& second);

  // A name ".tempXXXXXX" (six characters replaced) in `folder` where nothing
  // exists now; nothing is created, so the name is only free at that moment.
  static bool TempFilenameInDirectory(FileSystemPath const& folder, FileSystemPath& name);

  // Writes all `size` bytes to the open descriptor, going on after interrupted
  // and short writes; false on an error or a write that makes no progress.
  static bool WriteAll(int fd, void const* data, std::size_t size);

  // Replaces `content` with the rest of what the open descriptor reads, going
  // on after interrupted reads; false on a read error.
  static bool ReadAll(int fd, std::string& content);
};

// Removes (unlink) the file at a path when it goes out of scope unless Keep()
// was called, so that the file a failed operation created is not left behind.
class CreatedFileGuard {
 public:
  explicit CreatedFileGuard(std::string path) : path_(std::move(path)) {}
  ~CreatedFileGuard();
  CreatedFileGuard(CreatedFileGuard const&) = delete;
  CreatedFileGuard& operator=(CreatedFileGuard const&) = delete;
  std::string const& Path() const { return path_; }
  void Keep() { path_.clear(); }

 private:
  std::string path_;
};

// Test seam of the file layer, so that tests can make any file operation fail
// and walk every point of an install ("fail the k-th operation, and the tree is
// as before"). The installed program never arms it: unarmed, each counted
// operation costs one relaxed atomic increment and one atomic load.
//
// Counted operations (each counts once at its start, before it touches
// anything; operations built on others count those too, so a cross-volume
// MoveFile counts MoveFile, CopyFile and DeleteFile):
//   FileSystemUtils: CopyFile, MoveFile, DeleteFile, LoadFileContents, SwapFiles;
//   FileSystemUtilsMac: CreateDirectory, DeleteDirectory, SetMode,
//   SetOwnerGroup, CreateSymlink.
// Queries (Exists, IsDirectory, GetMode, ...) are not counted.
//
// Use from a test (call Reset, or hold a ResetOnExit, so no setting outlives it):
//   FileSystemFaults::ResetOnExit reset;
//   FileSystemFaults::FailNthOperation(3);   // the third counted operation fails
//   ... run the install ...
//   if (!FileSystemFaults::HasInjectedFailure()) { /* fewer than 3 operations */ }
// To walk an install, run it once unarmed, read OperationCount() (after Reset),
// then run it again for k = 1 .. that count with FailNthOperation(k).
//
// Thread-safety: the settings may be changed from any thread, but a test sets
// them before it starts the work and resets them after the work has ended; the
// hooks run on the thread that performs the operation.
class FileSystemFaults {
 public:
  enum class Operation {
    kCopyFile,
    kMoveFile,
    kDeleteFile,
    kLoadFileContents,
    kSwapFiles,
    kCreateDirectory,
    kDeleteDirectory,
    kSetMode,
    kSetOwnerGroup,
    kCreateSymlink,
  };

  // Counted operations since the last Reset.
  static unsigned long OperationCount();
  // The k-th counted operation from now (1 is the next one) fails, once, as the
  // operation fails when the system refuses it; 0 disarms.
  static void FailNthOperation(unsigned long k);
  // Whether the failure armed by FailNthOperation has been injected.
  static bool HasInjectedFailure();

  // Called at the start of every counted operation (after the failure check,
  // and not for the failed one), with the path it acts on (the source for a
  // copy or move). A test may change the file system here as another process
  // would.
  using OperationHook = std::function<void(Operation operation, std::string const& path)>;
  static void SetOperationHook(OperationHook hook);
  // Called by MoveFile after it has checked that nothing is at the destination
  // and before it renames: a file made here must not be replaced.
  using RenameHook = std::function<void(std::string const& from, std::string const& to)>;
  static void SetBeforeRenameHook(RenameHook hook);
  // Each read of LoadFileContents asks for at most this many bytes (0: no
  // limit), as a file system that delivers short reads does.
  static void SetReadSizeLimit(std::size_t bytes);

  // Back to unarmed: no failure, no hooks, no limit, the count 0.
  static void Reset();
  struct ResetOnExit {
    ResetOnExit() = default;
    ~ResetOnExit() { Reset(); }
    ResetOnExit(ResetOnExit const&) = delete;
    ResetOnExit& operator=(ResetOnExit const&) = delete;
  };

  // For the file layer only: counts one operation; false when it must fail.
  static bool Enter(Operation operation, FileSystemPath const& path);
  static void BeforeRename(FileSystemPath const& from, FileSystemPath const& to);
  static std::size_t ReadSizeLimit();
};
