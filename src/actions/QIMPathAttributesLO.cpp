/*
 * A script object that reports file attributes of one path as read-only properties. The
 * constructor connects the name table, initialize stores the path, and get maps a property's id to
 * a file system query. Nothing is cached, so each read shows the item as it is at that moment.
 */
#include "actions/QIMPathAttributesLO.h"

#include <exception>

#include "actions/QIMGlobalsLC.h"
#include "actions/QIMZvUtils.h"
#include "foundation/FileSystemUtils.h"

namespace {

using ZvCore::fourCharId;

// These ids link a table entry to its case in get, so a new attribute needs an id, a table entry
// and a case.
constexpr uint32_t kIsDirectory = fourCharId("dir?");
constexpr uint32_t kIsRegularFile = fourCharId("fil?");
constexpr uint32_t kIsSymlink = fourCharId("sym?");
constexpr uint32_t kGroup = fourCharId("grp?");
constexpr uint32_t kOwner = fourCharId("own?");
constexpr uint32_t kPermissions = fourCharId("prm?");
constexpr uint32_t kVersion = fourCharId("vers");

// The record with the null name ends the table and must stay last.
constexpr ZvCore::LivePropertyInfo kAttributeTable[] = {
    {"isDirectory", kIsDirectory, ZvCore::kPropReadOnlyValue, 0},
    {"isRegularFile", kIsRegularFile, ZvCore::kPropReadOnlyValue, 0},
    {"isSymlink", kIsSymlink, ZvCore::kPropReadOnlyValue, 0},
    {"group", kGroup, ZvCore::kPropReadOnlyValue, 0},
    {"owner", kOwner, ZvCore::kPropReadOnlyValue, 0},
    {"permissions", kPermissions, ZvCore::kPropReadOnlyValue, 0},
    {"VERSION", kVersion, ZvCore::kPropReadOnlyValue, 0},
    {nullptr, 0, 0, 0},
};

void MakeUndefined(ZvCore::Variant& result) {
  if (!result.isUndefined()) result.doErase();
}

}  // namespace

QIMPathAttributesLO::QIMPathAttributesLO()
    : LiveObject(QIMZvUtils::UTF8StdStringToZvCoreString("QIMPathAttributes"), true),
      manager_(kAttributeTable) {
  setPropertyManager(&manager_);
}

QIMPathAttributesLO::~QIMPathAttributesLO() = default;

ZvCore::LivePropertyInfo const* QIMPathAttributesLO::AttributeTable() { return kAttributeTable; }

// The new object does not take over path_; until its own initialize succeeds, it can answer only
// VERSION.
int QIMPathAttributesLO::clone(ZvCore::LiveObject** result, bool) {
  *result = new QIMPathAttributesLO();
  return 0;
}

// path_ is assigned only after the conversion succeeds, so a refused argument leaves it as it was.
int QIMPathAttributesLO::initialize(ZvCore::Array const& args, ZvCore::Error*) {
  if (args.getCount() != 1) return QIMGlobalsLC::kWrongArgumentCount;
  // A text that is not a full path ends the construction as `call` ends a
  // function: with -29, no exception leaving for the library.
  try {
    path_ = std::make_shared<FileSystemPath>(QIMGlobalsLC::PathArgument(args[0]));
  } catch (...) {
    return QIMGlobalsLC::kExceptionCaught;
  }
  return 0;
}

int QIMPathAttributesLO::get(int id, ZvCore::Variant& result, ZvCore::Error* error) const {
  int code = 0;
  try {
    MakeUndefined(result);
    // Answered before path_ is checked, so it works on an object that was never given a path.
    if (uint32_t(id) == kVersion) {
      result.setDouble(0.1);
    } else if (path_) {
      FileSystemPath const& path = *path_;
      // Owner and group come from the item itself, so a link shows its own.
      bool flag = false;
      unsigned int owner = 0, group = 0;
      unsigned short mode = 0;
      switch (uint32_t(id)) {
        case kIsDirectory:
          // The result is set only if the query succeeds: false means "not a directory", while
          // undefined means it could not be found out. The other attributes follow the same rule.
          if (FileSystemUtils::IsDirectory(path, flag)) result.setBool(flag);
          break;
        case kIsRegularFile:
          if (FileSystemUtilsMac::IsRegularFile(path, flag)) result.setBool(flag);
          break;
        case kIsSymlink:
          if (FileSystemUtilsMac::IsSymlink(path, flag)) result.setBool(flag);
          break;
        case kOwner:
          // One query gives both ids; only the one asked for is passed on.
          if (FileSystemUtils::GetItemOwnerGroup(path, owner, group))
            result.setInteger(uint32_t(owner));
          break;
        case kGroup:
          if (FileSystemUtils::GetItemOwnerGroup(path, owner, group))
            result.setInteger(uint32_t(group));
          break;
        case kPermissions:
          // The script gets a plain number: a mode of octal 0644 reads as 420.
          if (FileSystemUtilsMac::GetMode(path, mode)) result.setInteger(int32_t(mode));
          break;
        // An unknown id is no error: the result stays undefined and the code 0.
        default:
          break;
      }
    }
  } catch (...) {
    code = QIMGlobalsLC::kExceptionCaught;
  }
  return setError(code, id, error, false);
}

// The object has properties but no functions, so any call ends with code 24 and an undefined
// result.
int QIMPathAttributesLO::call(int id, ZvCore::Array const&, ZvCore::Variant& result,
                              ZvCore::Error* error) {
  MakeUndefined(result);
  return setError(QIMGlobalsLC::kNoSuchFunction, id, error, false);
}
