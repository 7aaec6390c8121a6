/*
 * Builds, splits, extends and compares absolute paths. Construction from text validates it,
 * whereas appending does not, so a path can hold text the constructor would refuse. Comparison
 * reads the disk: ResolveSide splits each path into its deepest existing ancestor and the missing
 * rest, then operator== compares the ancestors by identity and the rests as text. It can therefore
 * throw, and its answer can change as files come and go.
 */
#include "foundation/FileSystemPath.h"

#include <libgen.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

#include "foundation/FileSystemUtils.h"
#include "foundation/MacUtils.h"
#include "platform/FileIdentity.h"
#include "platform/TextConversion.h"
#include "platform/Volumes.h"

namespace {

// The deepest existing ancestor of a path and the text that follows it.
struct ResolvedSide {
  platform::FileIdentity identity;
  std::string ancestor;
  std::string remainder;
};

}  // namespace

FileSystemPath::FileSystemPath() {
  std::vector<char> buffer(1025);
  if (!::getcwd(buffer.data(), buffer.size()))
    throw std::runtime_error("Unable to get current working directory.");
  path_ = buffer.data();
}

FileSystemPath::FileSystemPath(std::string const& text) : path_(text) {
  // Validation sees the text as given; trimming follows and stops at one character, so "/a//"
  // becomes "/a" and "//" becomes "/".
  if (FileSystemUtils::ValidateUTF8FullPathString(path_) != 0)
    throw std::runtime_error("Invalid path passed to FileSystemPath constructor.");
  while (path_.size() >= 2 && path_.back() == '/') path_.pop_back();
}

std::string FileSystemPath::NameAsUTF8String() const {
  // basename may modify its argument: give it a copy.
  std::vector<char> copy(path_.c_str(),
                         path_.c_str() + std::char_traits<char>::length(path_.c_str()) + 1);
  // The result may point into the local copy, so it has to become a string before that buffer
  // goes.
  const char* name = ::basename(copy.data());
  if (!name) throw std::runtime_error("Unable to get path base name.");
  return name;
}

FileSystemPath FileSystemPath::Parent() const {
  std::vector<char> copy(path_.c_str(),
                         path_.c_str() + std::char_traits<char>::length(path_.c_str()) + 1);
  const char* parent = ::dirname(copy.data());
  if (!parent) throw std::runtime_error("Unable to get path parent.");
  // The validating constructor runs again here, so an appended path whose parent is not valid text
  // throws.
  return FileSystemPath(std::string(parent));
}

FileSystemPath& FileSystemPath::AppendUTF8Segment(std::string const& segment) {
  size_t start = segment.find_first_not_of('/');
  // A segment of slashes alone, or an empty one, then appends nothing; passing npos as the start
  // would make append throw. "/a" with "//b/c" gives "/a/b/c", and "/a" with "//" gives "/a/".
  if (start == std::string::npos) start = segment.size();
  if (path_.empty() || path_.back() != '/') path_ += '/';
  path_.append(segment, start, std::string::npos);
  return *this;
}

FileSystemPath FileSystemPath::PathFromUTF8(std::string const& text) {
  if (!text.empty() && text[0] == '/') return FileSystemPath(text);
  FileSystemPath path;
  path.AppendUTF8Segment(text);
  return path;
}

namespace {

// Climbs from the full path towards the root until something exists, leaving that item's identity
// in side.identity.
bool ResolveSide(FileSystemPath const& path, ResolvedSide& side) {
  FileSystemPath current = path;
  for (;;) {
    platform::OSStatus status = platform::IdentifyFile(current.AsUTF8String(), side.identity);
    if (status == platform::kNoErr) break;
    // Only "not found" allows a step up; after any other error the ancestor is unknown and the
    // side counts as invalid.
    if (status != platform::kFnfErr) return false;
    FileSystemPath parent = current.Parent();
    // The parent of "/" is "/" itself, so this ends the climb. The texts are compared because
    // operator== calls this function and would recurse.
    if (parent.AsUTF8String() == current.AsUTF8String()) return false;
    current = parent;
  }
  side.ancestor = current.AsUTF8String();
  const std::string text = path.AsUTF8String();
  if (side.ancestor == text) {
    side.remainder.clear();
  } else {
    // For "/Users/x/new" with ancestor "/Users/x" the start is 8, the slash there is skipped and
    // "new" remains. The root already ends in its slash, so its rest starts at 1.
    size_t start = side.ancestor == "/" ? 1 : side.ancestor.size();
    if (start < text.size() && text[start] == '/' && side.ancestor != "/") ++start;
    side.remainder = start < text.size() ? text.substr(start) : std::string();
  }
  return true;
}

}  // namespace

bool FileSystemPath::operator==(FileSystemPath const& other) const {
  ResolvedSide left, right;
  if (!ResolveSide(*this, left))
    throw std::runtime_error(
        "Comparison of paths cannot succeed because the left-hand-side is invalid.");
  if (!ResolveSide(other, right))
    throw std::runtime_error(
        "Comparison of paths cannot succeed because the right-hand-side is invalid.");
  if (!(left.identity == right.identity)) return false;
  // Both paths exist in full and name the same object, so their spelling does not matter.
  if (left.remainder.empty() && right.remainder.empty()) return true;
  // Both rests are converted before the check for an empty one, so a rest that is not UTF-8 throws
  // even when the other side exists in full.
  std::u16string leftTail = MacUtils::UTF8StdStringCreateCFStringRef(left.remainder);
  std::u16string rightTail = MacUtils::UTF8StdStringCreateCFStringRef(right.remainder);
  // One path exists and the other names something missing below it, as with "/Users/x" and
  // "/Users/x/new".
  if (left.remainder.empty() || right.remainder.empty()) return false;
  platform::VolumeFacts facts;
  // Reading the left volume is enough, since both ancestors are the same object by now.
  if (platform::ReadVolumeFacts(left.ancestor, facts) != 0)
    throw std::runtime_error("Comparison of paths cannot succeed due to FSGetCatalogInfo errors.");
  return platform::TextEqual(leftTail, rightTail, !facts.caseSensitive);
}
