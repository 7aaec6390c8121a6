/*
 * Changes the mode, the owner and group, or the display attributes of one path, and undoes the
 * change from values kept in the command. Each perform reads the present value into a saved field
 * before it writes the new one, and the rollback writes that field back, so a perform must have
 * filled it first. Mode and ownership go through a FileSystemObject opened anew for each step,
 * display attributes through FileSystemUtilsMac by path. User and group names become numeric ids
 * while the owner command is built, and the perform refuses to start without both.
 */
#include "actions/QIMAttributeCommands.h"

#include <grp.h>
#include <pwd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "actions/QIMCommandLines.h"
#include "foundation/FileSystemObject.h"
#include "foundation/FileSystemUtilsMac.h"

using QIMCommandLines::Line;

namespace {

constexpr auto kDebug = LogAppender::kLogDebug;
constexpr auto kError = LogAppender::kLogError;

// The highest id an item can be given: one more means "leave unchanged" to chown.
constexpr unsigned long long kLargestId = 0xFFFFFFFEull;

// Empty text has to be refused here: the loop would pass it, and NumericId would turn it into 0,
// the id of root. A sign or a space also makes the text a name, so "-1" is looked up and not
// converted.
bool IsDigits(std::string const& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Expects digits only, as checked by IsDigits; leading zeros are harmless, so "0020" gives 20.
std::optional<unsigned int> NumericId(std::string const& text) {
  unsigned long long value = 0;
  for (char c : text) {
    value = value * 10 + unsigned(c - '0');
    // Testing after every digit keeps the 64-bit value from overflowing however long the text is.
    // "4294967294" passes; "4294967295" reaches 429496729 * 10 + 5, one above the limit, and gives
    // nothing.
    if (value > kLargestId) return std::nullopt;
  }
  return static_cast<unsigned int>(value);
}

// getpwnam_r and getgrnam_r, with a buffer grown until the entry fits.
template <typename Entry, typename Lookup, typename Id>
std::optional<unsigned int> LookUp(std::string const& name, Lookup lookup, Id id) {
  // The strings of the entry point into this buffer, so it must live until the id has been taken
  // from the entry.
  std::vector<char> buffer(1024);
  for (;;) {
    Entry entry;
    Entry* found = nullptr;
    int error = lookup(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
    // ERANGE means that the buffer was too small. It grows from 1024 bytes by a factor of four up
    // to 1048576; an entry that does not fit even then counts as not found, which ends the loop.
    if (error == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 4);
      continue;
    }
    // An unknown name is reported as error 0 with a null result, so both have to be checked.
    if (error != 0 || !found) return std::nullopt;
    return static_cast<unsigned int>(id(*found));
  }
}

std::optional<unsigned int> ResolveUser(std::string const& user) {
  // Digits are tried first, so an account whose name is all digits is never looked up by that
  // name.
  if (IsDigits(user)) return NumericId(user);
  if (user.empty()) return std::nullopt;
  return LookUp<passwd>(user, ::getpwnam_r, [](passwd const& p) { return p.pw_uid; });
}

std::optional<unsigned int> ResolveGroup(std::string const& group) {
  if (IsDigits(group)) return NumericId(group);
  if (group.empty()) return std::nullopt;
  // The parameter hides the type of the same name, so "struct" is needed here to reach the type.
  return LookUp<struct group>(group, ::getgrnam_r, [](struct group const& g) { return g.gr_gid; });
}

}  // namespace

QIMChmodCommand::QIMChmodCommand(LogAppender& log, FileSystemPath const& path, unsigned short mode)
    : QIMCommand(log), path_(path), mode_(mode) {}

bool QIMChmodCommand::DoPerform() {
  FileSystemObject item;
  // The mode is saved before SetMode runs; a failure up to here leaves the item as it was.
  if (!item.Open(path_) || !item.GetMode(savedMode_)) {
    log_.AppendToLog(kError, Line("Unable to get permissions of \"%1%\"", path_));
    return false;
  }
  log_.AppendToLog(kDebug, Line("Saved permissions of %1$04o", savedMode_));
  log_.AppendToLog(kDebug, Line("Setting permissions to %1$04o", mode_));
  if (!item.SetMode(mode_)) {
    log_.AppendToLog(kError, Line("Unable to set permissions of \"%1%\" to %2$04o", path_, mode_));
    return false;
  }
  log_.AppendToLog(kDebug, "Set");
  return true;
}

bool QIMChmodCommand::DoRollback() {
  log_.AppendToLog(kDebug, Line("Restoring permissions for \"%1%\" to %2$04o", path_, savedMode_));
  // The object used by the perform was local to it, so the path is opened again.
  FileSystemObject item;
  if (!item.Open(path_) || !item.SetMode(savedMode_)) {
    log_.AppendToLog(kError,
                     Line("Unable to restore permissions of \"%1%\" to %2$04o", path_, savedMode_));
    return false;
  }
  log_.AppendToLog(kDebug, "Restored");
  return true;
}

// Both lookups run in the initializer list, before the body logs their results. A name that did
// not resolve is not logged here; the perform reports it, as a constructor has no result to
// return.
QIMChownCommand::QIMChownCommand(LogAppender& log, FileSystemPath const& path,
                                 std::string const& user, std::string const& group)
    : QIMCommand(log),
      path_(path),
      user_(user),
      group_(group),
      owner_(ResolveUser(user)),
      groupId_(ResolveGroup(group)) {
  if (owner_)
    log_.AppendToLog(
        kDebug, Line("User \"%1%\" resolved to uid %2% for path \"%3%\"", user_, *owner_, path_));
  if (groupId_)
    log_.AppendToLog(kDebug, Line("Group \"%1%\" resolved to gid %2% for path \"%3%\"", group_,
                                  *groupId_, path_));
}

bool QIMChownCommand::DoPerform() {
  // The two checks come before the item is opened, and the later uses of *owner_ and *groupId_
  // depend on them.
  if (!owner_) {
    log_.AppendToLog(kError, Line("Unable to resolve user \"%1%\" for path \"%2%\"", user_, path_));
    return false;
  }
  if (!groupId_) {
    log_.AppendToLog(kError,
                     Line("Unable to resolve group \"%1%\" for path \"%2%\"", group_, path_));
    return false;
  }
  FileSystemObject item;
  // Owner and group are read together before either changes, so the rollback has a matching pair.
  if (!item.Open(path_) || !item.GetOwnerGroup(savedOwner_, savedGroup_)) {
    log_.AppendToLog(kError, Line("Unable to preserve owner and group of \"%1%\"", path_));
    return false;
  }
  log_.AppendToLog(
      kDebug, Line("Saved owner %1% and group %2% for \"%3%\"", savedOwner_, savedGroup_, path_));
  log_.AppendToLog(kDebug, Line("Setting owner to %1% and group to %2%", *owner_, *groupId_));
  if (!item.SetOwnerGroup(*owner_, *groupId_)) {
    log_.AppendToLog(kError, Line("Unable to set owner and group of \"%1%\" to %2% and %3%", path_,
                                  *owner_, *groupId_));
    return false;
  }
  log_.AppendToLog(kDebug, "Set");
  return true;
}

bool QIMChownCommand::DoRollback() {
  log_.AppendToLog(kDebug, Line("Restoring owner to %1% and group to %2% for \"%3%\"", savedOwner_,
                                savedGroup_, path_));
  FileSystemObject item;
  // Restores the saved numbers without a name lookup, so it also works for ids that have no
  // account.
  if (!item.Open(path_) || !item.SetOwnerGroup(savedOwner_, savedGroup_)) {
    log_.AppendToLog(kError, Line("Unable to restore owner %1% and group %2% for \"%3%\"",
                                  savedOwner_, savedGroup_, path_));
    return false;
  }
  log_.AppendToLog(kDebug, "Restored");
  return true;
}

QIMSetDisplayAttributesCommand::QIMSetDisplayAttributesCommand(LogAppender& log,
                                                               FileSystemPath const& path,
                                                               unsigned long attributes,
                                                               unsigned long mask)
    : QIMCommand(log), path_(path), attributes_(attributes), mask_(mask) {}

bool QIMSetDisplayAttributesCommand::DoPerform() {
  // All attribute bits are saved, not just those under the mask; the mask is applied when they are
  // written back.
  if (!FileSystemUtilsMac::GetDisplayAttributes(path_, savedAttributes_)) {
    log_.AppendToLog(kError, Line("Unable to read display attributes of \"%1%\"", path_));
    return false;
  }
  log_.AppendToLog(kDebug,
                   Line("Saved display attributes of %1$08x for \"%2%\"", savedAttributes_, path_));
  if (!FileSystemUtilsMac::SetDisplayAttributes(path_, attributes_, mask_)) {
    log_.AppendToLog(kError, Line("Unable to set display attributes of \"%1%\" to %2$08x with mask "
                                  "%3$08x",
                                  path_, attributes_, mask_));
    return false;
  }
  return true;
}

bool QIMSetDisplayAttributesCommand::DoRollback() {
  log_.AppendToLog(
      kDebug, Line("Restoring display attributes for \"%1%\" to %2$08x with mask %3$08x", path_,
                   savedAttributes_, mask_));
  // The same mask as in the perform limits the write, so bits outside it that changed in the
  // meantime keep their newer value.
  if (!FileSystemUtilsMac::SetDisplayAttributes(path_, savedAttributes_, mask_)) {
    log_.AppendToLog(
        kError, Line("Unable to restore display attributes of \"%1%\" to %2$08x with mask %3$08x",
                     path_, savedAttributes_, mask_));
    return false;
  }
  return true;
}
