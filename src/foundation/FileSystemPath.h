#pragma once
// An absolute file-system path held as one UTF-8 string: the value through which
// every subsystem names files. Text is validated when a path is built from it
// (FileSystemUtils::ValidateUTF8FullPathString) and loses its trailing "/"
// (the root "/" apart); "." and ".." and symbolic links stay as written.
//
// Equality is not a text comparison: two paths are equal when they name the
// same file-system object; the not yet existing tail of each side is compared
// with or without regard to case as the volume of its deepest existing ancestor
// demands. So /Users/x/new equals /Users/x/NEW on a case-insensitive volume when
// /Users/x exists and holds nothing named "new". Existing folders are looked
// up by the kernel, case-sensitively, also on a volume declared insensitive.
//
// Thread-safety: a value; any thread may use its own copies. The current-
// directory constructor and PathFromUTF8 read the process-wide working folder.
// Failures throw std::runtime_error with the fixed messages named below.

#include <string>

class FileSystemPath {
 public:
  // The process's current working folder. Throws "Unable to get current working
  // directory." when it cannot be read or is longer than 1024 bytes.
  FileSystemPath();

  // Validated path. Throws "Invalid path passed to FileSystemPath constructor."
  // for text that is empty, relative, too long or holds a zero byte.
  explicit FileSystemPath(std::string const& text);

  FileSystemPath(FileSystemPath const&) = default;
  FileSystemPath& operator=(FileSystemPath const&) = default;
  ~FileSystemPath() = default;

  // The text; the reference stays valid while the path lives unchanged.
  std::string const& AsUTF8String() const { return path_; }
  std::string const& AsNative() const { return path_; }

  // The last component as basename(3) gives it ("/" for the root). Throws
  // "Unable to get path base name." when basename fails.
  std::string NameAsUTF8String() const;
  std::string NameAsNative() const { return NameAsUTF8String(); }

  // The dirname(3) of the text, validated ("/" for the root and for a path of
  // one component). Throws "Unable to get path parent." when dirname fails.
  FileSystemPath Parent() const;

  // Skips every "/" at the start of `segment`, adds one "/" unless the path
  // already ends with one, and appends the rest unchanged (inner and trailing
  // "/" kept). Not validated.
  FileSystemPath& AppendUTF8Segment(std::string const& segment);
  FileSystemPath& AppendNativeSegment(std::string const& segment) {
    return AppendUTF8Segment(segment);
  }

  // Absolute text (non-empty, beginning with "/") goes through the validating
  // constructor; anything else is appended to the current working folder
  // without validation (the empty text gives the folder followed by "/").
  static FileSystemPath PathFromUTF8(std::string const& text);
  static FileSystemPath PathFromNative(std::string const& text) { return PathFromUTF8(text); }

  // File-system equality (see above). Throws "Comparison of paths cannot succeed
  // because the left-hand-side is invalid." (or "...right-hand-side...") when a
  // side has no existing ancestor that can be examined, "Comparison of paths
  // cannot succeed due to FSGetCatalogInfo errors." when the volume of the left
  // ancestor cannot be read, and "Unable to convert std::string to CFString."
  // when a missing tail is not UTF-8.
  bool operator==(FileSystemPath const& other) const;
  bool operator!=(FileSystemPath const& other) const { return !(*this == other); }

 private:
  struct Unchecked {};
  FileSystemPath(Unchecked, std::string text) : path_(std::move(text)) {}

  std::string path_;
};
