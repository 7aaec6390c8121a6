/*
 * Each function here checks its argument count first, turns the arguments into paths or text, asks
 * the file system or a version reader, and writes the answer into `result`. Where a function finds
 * no answer it still returns kSuccess and leaves `result` as it came, so the script must look at
 * the value and not only at the absence of an error. Only the two version readers use the globals,
 * and just to log what they found.
 */
#include <fnmatch.h>

#include <boost/format.hpp>
#include <vector>

#include "actions/QIMFunctions.h"
#include "actions/QIMZvUtils.h"
#include "foundation/FileSystemUtils.h"
#include "foundation/FileSystemVolume.h"
#include "foundation/FileVersion.h"
#include "foundation/VersionPlist.h"

// Queries about the target machine; none builds a command.

namespace QIMFunctions {

int QIMPathExists(QIMGlobalsLC&, ZvCore::Array const& args, ZvCore::Variant& result) {
  if (args.getCount() != 1) return QIMGlobalsLC::kWrongArgumentCount;
  FileSystemPath path = QIMGlobalsLC::PathArgument(args[0]);
  result.setBool(FileSystemUtils::Exists(path));
  return QIMGlobalsLC::kSuccess;
}

// Gives the children's names, not their full paths. A folder that cannot be listed leaves `result`
// unset, while an empty folder gives an empty array, so a script can tell the two apart.
int QIMGetPathChildren(QIMGlobalsLC&, ZvCore::Array const& args, ZvCore::Variant& result) {
  if (args.getCount() != 1) return QIMGlobalsLC::kWrongArgumentCount;
  FileSystemPath folder = QIMGlobalsLC::PathArgument(args[0]);
  std::vector<FileSystemPath> children;
  if (!FileSystemUtils::ChildrenForDirectory(folder, children)) return QIMGlobalsLC::kSuccess;
  ZvCore::Array names;
  for (FileSystemPath const& child : children)
    names.append(QIMZvUtils::UTF8StdStringToZvCoreString(child.NameAsUTF8String()));
  result.setArray(names);
  return QIMGlobalsLC::kSuccess;
}

int QIMGetVolumePathForPath(QIMGlobalsLC&, ZvCore::Array const& args, ZvCore::Variant& result) {
  if (args.getCount() != 1) return QIMGlobalsLC::kWrongArgumentCount;
  FileSystemPath path = QIMGlobalsLC::PathArgument(args[0]);
  // Throws for a path on no mounted volume; the frame makes that -29.
  FileSystemVolume volume(path);
  // RootPath fills in a path object handed to it, so one has to exist first; "/" is only its
  // starting value.
  FileSystemPath root("/");
  volume.RootPath(root);
  result.setString(QIMZvUtils::UTF8StdStringToZvCoreString(root.AsUTF8String()));
  return QIMGlobalsLC::kSuccess;
}

// The answer is set only when the length could be read. A missing or unreadable file therefore
// gives neither true nor false.
int QIMIsFileEmpty(QIMGlobalsLC&, ZvCore::Array const& args, ZvCore::Variant& result) {
  if (args.getCount() != 1) return QIMGlobalsLC::kWrongArgumentCount;
  FileSystemPath path = QIMGlobalsLC::PathArgument(args[0]);
  unsigned long long length = 0;
  if (FileSystemUtilsMac::GetDataLength(path, length)) result.setBool(length == 0);
  return QIMGlobalsLC::kSuccess;
}

int QIMGlobTest(QIMGlobalsLC&, ZvCore::Array const& args, ZvCore::Variant& result) {
  if (args.getCount() != 2) return QIMGlobalsLC::kWrongArgumentCount;
  std::string text = QIMGlobalsLC::TextArgument(args[0]);
  std::string pattern = QIMGlobalsLC::TextArgument(args[1]);
  // The script passes the text first and the pattern second, the reverse of fnmatch. Case is
  // ignored, and without FNM_PATHNAME a `*` also matches slashes: "*.app" matches
  // "/Applications/Tool.APP". An error from fnmatch is nonzero too, so it reads as no match.
  result.setBool(::fnmatch(pattern.c_str(), text.c_str(), FNM_CASEFOLD) == 0);
  return QIMGlobalsLC::kSuccess;
}

// The answer is nested: the file type, then an array of the four version parts, as in [type, [3,
// 1, -1, -1]] for a file that gives only 3.1.
int QIMGetVeltoFileVersion(QIMGlobalsLC& globals, ZvCore::Array const& args,
                           ZvCore::Variant& result) {
  if (args.getCount() != 1) return QIMGlobalsLC::kWrongArgumentCount;
  std::string path = QIMGlobalsLC::TextArgument(args[0]);
  VFV_FileVersion version{
      {kVFVNoVersionPart, kVFVNoVersionPart, kVFVNoVersionPart, kVFVNoVersionPart}};
  VFV_FileType type = VFV_FileTypeUnknown;
  if (VFV_GetFileVersion(path.c_str(), &version, &type) != kVFVFound) return QIMGlobalsLC::kSuccess;
  ZvCore::Array parts;
  for (uint32_t part : version.parts) {
    ZvCore::Variant number;
    // A part the file does not give reads -1.
    number.setInteger(static_cast<int32_t>(part));
    parts.append(number);
  }
  ZvCore::Variant typeNumber;
  typeNumber.setInteger(static_cast<int32_t>(type));
  ZvCore::Array answer;
  answer.append(typeNumber);
  answer.append(parts);
  result.setArray(answer);
  globals.Log().AppendToLog(
      LogAppender::kLogDebug,
      (boost::format("Retrieved file version of %1%.%2%.%3%.%4% and type %5% for file \"%6%\"") %
       static_cast<int32_t>(version.parts[0]) % static_cast<int32_t>(version.parts[1]) %
       static_cast<int32_t>(version.parts[2]) % static_cast<int32_t>(version.parts[3]) %
       static_cast<int32_t>(type) % path)
          .str());
  return QIMGlobalsLC::kSuccess;
}

int QIMGetVersionPlistVersion(QIMGlobalsLC& globals, ZvCore::Array const& args,
                              ZvCore::Variant& result) {
  if (args.getCount() != 1) return QIMGlobalsLC::kWrongArgumentCount;
  std::string path = QIMGlobalsLC::TextArgument(args[0]);
  std::vector<int> numbers;
  if (!VersionPlist::GetVersion(path, numbers)) return QIMGlobalsLC::kSuccess;
  // Exactly five numbers are needed by the indexing and the format below. Shorter versions are
  // padded with zeros and longer ones cut: 10, 4 becomes 10, 4, 0, 0, 0, and a sixth number is
  // dropped.
  numbers.resize(5, 0);
  globals.Log().AppendToLog(
      LogAppender::kLogDebug,
      (boost::format("Retrieved version.plist file version of %1%.%2%.%3%.%4%.%5% for file "
                     "\"%6%\"") %
       numbers[0] % numbers[1] % numbers[2] % numbers[3] % numbers[4] % path)
          .str());
  ZvCore::Array answer;
  for (int number : numbers) {
    ZvCore::Variant value;
    value.setInteger(static_cast<int32_t>(number));
    answer.append(value);
  }
  result.setArray(answer);
  return QIMGlobalsLC::kSuccess;
}

}  // namespace QIMFunctions
