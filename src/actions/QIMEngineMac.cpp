/*
 * Installs, repairs or removes one payload on the Mac by running JavaScript in a fixed order and
 * then committing or rolling back the commands performed on the way. Install and repair mount the
 * payload image, set the determined properties and run scripts from the application bundle and
 * from the image. Removal instead runs a script saved earlier under the payload's identifier. An
 * operation evaluates its scripts in one shared script engine, created on first use, and the
 * mount, the proxy data and the identifier are likewise obtained once and kept. Instructions for a
 * later removal collect on a stack, and the script saved from them can be put back if the
 * operation fails.
 */
#include "actions/QIMEngineMac.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/format.hpp>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "actions/QIMGlobalsLC.h"
#include "actions/QIMPathAttributesLO.h"
#include "actions/QIMStoreRelocationDataCommand.h"
#include "actions/QIMZvUtils.h"
#include "database/VUSKSessionPtr.h"
#include "foundation/FileSystemUtils.h"
#include "foundation/FileSystemUtilsMac.h"
#include "foundation/FolderResolver.h"
#include "foundation/MacUtils.h"
#include "foundation/OwnerProcess.h"
#include "payload/VUSKQueryUtilities.h"
#include "platform/FolderLookup.h"
#include "platform/MainBundle.h"
#include "platform/SystemRoot.h"
#include "platform/TextConversion.h"
#include "platform/UniqueFd.h"
#include "scripting/ZSInitManager.h"

namespace {

char const kInstallSetupScript[] = "InstallSetup.js";
char const kConditionsPrefixScript[] = "InstallConditionsPrefix.js";
char const kConditionsSuffixScript[] = "InstallConditionsSuffix.js";
char const kConditionsScript[] = "Conditions.js";
char const kInstructionsScript[] = "Instructions.js";

// LoadDeterminedProperties turns each of these tokens into a property of the same name. One that
// cannot be resolved to a folder ends the operation before any script runs, so adding a token here
// makes its folder a requirement.
char const* const kFolderTokens[] = {
    "VeltoCommon",         "VeltoProgramFiles",     "Common",
    "ProgramFiles",        "SharedApplicationData", "SharedDocuments",
    "Utilities",           "FontsFolder",           "Library",
    "ScriptingAdditions",  "InternetPlugins",       "ColorSyncProfiles",
    "UserInternetPlugins", "UserPreferences",
};

// The bundle's shared-support folder: "Contents/SharedSupport" of the main
// bundle, or "SharedSupport" of a bundle without "Contents".
bool GetSharedSupportPath(FileSystemPath& path) {
  std::string bundle = platform::MainBundle::Path();
  if (bundle.empty()) return false;
  std::string contents = bundle + "/Contents";
  struct stat info {};
  std::string folder = (::stat(contents.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
                           ? contents + "/SharedSupport"
                           : bundle + "/SharedSupport";
  // The platform answered into a buffer of 1024 bytes.
  if (folder.size() >= 1024) return false;
  // Building the path may throw, and callers expect a plain false. The output is assigned only
  // when construction succeeds.
  try {
    path = FileSystemPath(folder);
  } catch (std::exception const&) {
    return false;
  }
  return true;
}

// False covers both an unknown support folder and a script that is not there. In the second case
// `path` has already been set to the place that was searched, so a caller must go by the result
// and not by the path.
bool GetBrelinScriptPath(std::string const& name, FileSystemPath& path) {
  FileSystemPath folder;
  if (!GetSharedSupportPath(folder)) return false;
  folder.AppendUTF8Segment(name);
  path = folder;
  return FileSystemUtils::Exists(path);
}

bool GetPayloadScriptPath(FileSystemPath const& folder, std::string const& name,
                          FileSystemPath& path) {
  path = folder;
  path.AppendUTF8Segment(name);
  return FileSystemUtils::Exists(path);
}

// A name that stays one entry of the "Uninstall" folder.
bool IsSingleFileName(std::string const& name) {
  // The explicit length 2 is needed to put the NUL byte into the search set, since a plain C
  // string would end before it. "abc" passes, while "", "..", "a/b" and a name with an embedded
  // NUL are refused.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

// Builds "Velto/Uninstall/<identifier><extension>" below the local domain's Application Support
// folder. The identifier is checked first because it becomes a file name: with a slash in it, the
// result could lie outside "Uninstall". `path` is left alone on failure, and success does not mean
// that the file exists.
bool UninstallFilePath(std::string const& identifier, char const* extension, FileSystemPath& path) {
  if (!IsSingleFileName(identifier)) return false;
  std::string support;
  if (!MacUtils::StdStringFindFolder(platform::kLocalDomain,
                                     platform::kApplicationSupportFolderType, 1, support))
    return false;
  try {
    FileSystemPath file(support);
    file.AppendUTF8Segment("Velto");
    file.AppendUTF8Segment("Uninstall");
    file.AppendUTF8Segment(identifier + extension);
    path = file;
  } catch (std::exception const&) {
    return false;
  }
  return true;
}

// The format must use exactly one argument, %1%, because boost::format by default throws when the
// number of arguments fed does not match the number expected.
std::string Format(char const* format, std::string const& argument) {
  return (boost::format(format) % argument).str();
}

// The framing call that opens a payload's scripts in `mode`.
std::string PayloadPrefixCall(std::string const& identifier, char const* mode) {
  // With the identifier abc and the mode install this gives PayloadPrefix('abc', 'install'); and a
  // newline. The identifier comes from payload data or properties and is escaped. The mode is
  // pasted in as it is, so it must stay one of the plain words passed in this file.
  return "PayloadPrefix(" + QIMEngineMac::ScriptStringLiteral(identifier) + ", '" + mode + "');\n";
}

}  // namespace

QIMEngineMac::ScriptLibraryGuard::ScriptLibraryGuard() {
  // The process-wide start-up, done once; a failure shows later as a script
  // engine that cannot be made.
  try {
    ZSInitManager libraries;
  } catch (std::exception const&) {
  }
}

// This form owns a mounter for the image but does not mount it yet. AttachImage does that when the
// image is first needed.
QIMEngineMac::QIMEngineMac(QIMController& controller, LogAppender& log,
                           FileSystemPath const& payloadImage,
                           std::map<std::string, std::string> const& properties)
    : QIMEngine(controller, log, payloadImage, properties),
      mounter_(std::make_shared<DiskImageMounter>(payloadImage)) {}

// Without an image `mounter_` stays null, so AttachImage fails and no proxy data is available. The
// operation then depends on the identifier given here.
QIMEngineMac::QIMEngineMac(QIMController& controller, LogAppender& log,
                           std::string const& identifier,
                           std::map<std::string, std::string> const& properties)
    : QIMEngine(controller, log, identifier, properties) {}

QIMEngineMac::~QIMEngineMac() {
  // The script globals refer to this engine, and the proxy data to the image:
  // both go before the mounter detaches it.
  scriptEngine_.reset();
  proxyData_.reset();
}

// The engine lives for this one call. Its script engine, cached proxy data and mount are therefore
// not shared with a later operation, and they are released on return, after the result has been
// worked out.
bool QIMEngine::InstallPayload(QIMController& controller, LogAppender& log,
                               FileSystemPath const& payloadImage,
                               std::map<std::string, std::string> const& properties) {
  QIMEngineMac engine(controller, log, payloadImage, properties);
  return engine.InstallQIMPayload();
}

bool QIMEngine::RepairPayload(QIMController& controller, LogAppender& log,
                              FileSystemPath const& payloadImage,
                              std::map<std::string, std::string> const& properties) {
  QIMEngineMac engine(controller, log, payloadImage, properties);
  return engine.RepairQIMPayload();
}

bool QIMEngine::UninstallPayload(QIMController& controller, LogAppender& log,
                                 std::string const& identifier,
                                 std::map<std::string, std::string> const& properties) {
  QIMEngineMac engine(controller, log, identifier, properties);
  return engine.UninstallQIMPayload();
}

// ---------------------------------------------------------------------------
// Scripts

std::shared_ptr<ZvScript::Engine> QIMEngineMac::GetJavaScriptEngine() {
  // One engine serves all the script texts of an operation. The member is set only at the very
  // end, so an engine whose setup failed halfway is dropped and the next call starts again with a
  // new one.
  if (scriptEngine_) return scriptEngine_;
  std::shared_ptr<ZvScript::Engine> engine(
      ZvScript::Engine::createEngine(ZvScript::Engine::kTypeJavaScript));
  if (!engine) return {};
  ZvScript::LiveObjectAPI* live = engine->getInterface(ZvScript::kLiveInterface);
  if (!live) return {};
  ZvCore::LiveObject* global = live->getGlobalObject();
  if (!global) return {};
  // Scripts make QIMPathAttributes objects as clones of this prototype.
  auto* pathAttributes = new QIMPathAttributesLO();
  int registered = global->addFactory(pathAttributes, 65536);
  // The reference from `new` is given up before the result is checked, so the error return needs
  // no cleanup of its own. The same order is used for the globals below.
  pathAttributes->release();
  if (registered != 0) return {};
  auto* globals = new QIMGlobalsLC(*this, controller_, logFilter_);
  int added = global->addComponent(globals);
  globals->release();
  if (added != 0) return {};
  scriptEngine_ = engine;
  return scriptEngine_;
}

// Evaluates text in the shared engine and reports failure through the log and the result. Text
// from files should come through ProcessInstructionsText, which checks for NUL bytes first. The
// short framing calls built in this file come here directly.
bool QIMEngineMac::ProcessUTF8JavaScriptInstructions(std::string const& text) {
  ZvCore::String script = QIMZvUtils::UTF8StdStringToZvCoreString(text);
  ZvCore::Variant result;
  std::shared_ptr<ZvScript::Engine> engine = GetJavaScriptEngine();
  if (!engine) {
    log_->AppendToLog(LogAppender::kLogError,
                      "Unable to initialize JavaScript engine for processing commands.");
    return false;
  }
  engine->eval(script, result, -1, 1, 0, 0, 0);
  if (engine->isSuccess()) return true;
  std::string error = QIMZvUtils::ZvCoreStringToUTF8StdString(engine->getError().getFullText());
  log_->AppendToLog(LogAppender::kLogFatal, "JavaScript processing failed with error:");
  log_->AppendToLog(LogAppender::kLogFatal, error);
  // The engine is used again after a failure, so the error is cleared once its text has been
  // logged. Left in place, it could be taken for the outcome of a later script.
  engine->clearError();
  return false;
}

bool QIMEngineMac::ProcessJavaScriptInstructionsFile(FileSystemPath const& file) {
  log_->AppendToLog(LogAppender::kLogInfo, "Reading instructions from " + file.AsUTF8String());
  std::vector<unsigned char> contents;
  if (!FileSystemUtils::LoadFileContents(file, contents)) {
    log_->AppendToLog(LogAppender::kLogError,
                      "Unable to read instructions from " + file.AsUTF8String());
    return false;
  }
  return ProcessInstructionsText(file, std::string(contents.begin(), contents.end()));
}

bool QIMEngineMac::ProcessInstructionsText(FileSystemPath const& file, std::string const& text) {
  // Text such as a(); followed by a NUL and b(); is refused with offset 4, before a() has run.
  // Checking the whole text first means that no part of a damaged script takes effect.
  std::size_t const zero = text.find('\0');
  if (zero != std::string::npos) {
    // The engine would run the text only up to that byte and call it done.
    log_->AppendToLog(LogAppender::kLogError,
                      (boost::format("Instructions at %1% hold a NUL byte at offset %2% and "
                                     "cannot be run") %
                       file.AsUTF8String() % zero)
                          .str());
    return false;
  }
  return ProcessUTF8JavaScriptInstructions(text);
}

bool QIMEngineMac::ProcessPayloadScript(FileSystemPath const& folder, std::string const& name) {
  FileSystemPath path;
  if (!GetPayloadScriptPath(folder, name, path)) {
    log_->AppendToLog(LogAppender::kLogError, "Unable to locate payload script " + name);
    return false;
  }
  return ProcessJavaScriptInstructionsFile(path);
}

bool QIMEngineMac::ProcessBrelinScript(std::string const& name) {
  FileSystemPath path;
  if (!GetBrelinScriptPath(name, path)) {
    log_->AppendToLog(LogAppender::kLogError, "Unable to locate Brelin script " + name);
    return false;
  }
  return ProcessJavaScriptInstructionsFile(path);
}

// Turns any byte string into a single-quoted literal that can be pasted into script text.
// Well-formed multi-byte UTF-8 is copied as it is, apart from two line separators. Quotes,
// backslashes, control characters and malformed bytes are escaped. For example, it's becomes
// 'it\'s', and a NUL byte becomes \x00, so the literal cannot cut the script short.
std::string QIMEngineMac::ScriptStringLiteral(std::string const& text) {
  std::string literal = "'";
  auto escapeByte = [&literal](unsigned char c) {
    // An escape is four characters, such as \x1b, plus the terminator, so it fits in the buffer.
    // Taking the byte as unsigned keeps values from 0x80 up from being sign-extended into a longer
    // number.
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
    literal += escaped;
  };
  for (std::string::size_type at = 0; at < text.size();) {
    unsigned char const c = static_cast<unsigned char>(text[at]);
    std::size_t const length = platform::Utf8SequenceLength(std::string_view(text).substr(at));
    if (length == 0) {
      // The engine would decode a malformed sequence its own way (an overlong
      // form of a quote as a quote): it only ever sees the byte's escape.
      escapeByte(c);
      // Only one byte is consumed, so decoding starts afresh at the next one. The malformed pair
      // C0 A7 comes out as \xc0\xa7, and a valid character after a stray byte is still copied
      // whole.
      ++at;
      continue;
    }
    if (length > 1) {
      // U+2028 and U+2029 end a line inside an ES5 string literal.
      if (length == 3 && c == 0xE2 && text[at + 1] == '\x80' &&
          (text[at + 2] == '\xA8' || text[at + 2] == '\xA9')) {
        literal += text[at + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      } else {
        literal.append(text, at, length);
      }
      at += length;
      continue;
    }
    ++at;
    switch (c) {
      case '\\':
        literal += "\\\\";
        break;
      case '\'':
        literal += "\\'";
        break;
      case '"':
        literal += "\\\"";
        break;
      case '\n':
        literal += "\\n";
        break;
      case '\r':
        literal += "\\r";
        break;
      case '\t':
        literal += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          escapeByte(c);
        } else {
          literal += static_cast<char>(c);
        }
    }
  }
  return literal + "'";
}

// ---------------------------------------------------------------------------
// Image, identifier, proxy data and upgrades

bool QIMEngineMac::AttachImage(FileSystemPath& mountPoint) {
  // Can be called repeatedly: an image that is already mounted is not mounted again, and only its
  // mount point is looked up. An engine made from an identifier has no mounter and always gets
  // false here.
  if (!mounter_) return false;
  if (!mounter_->IsMounted() && !mounter_->MountHidden()) return false;
  try {
    return mounter_->GetMountPoint(mountPoint);
  } catch (std::exception const&) {
    return false;
  }
}

std::shared_ptr<PayloadProxy::ProxyFileDataStore> QIMEngineMac::GetPayloadDataStorePtr() {
  // Reads Proxy.xml from the root of the image, mounting it if necessary. The store is kept only
  // after it has loaded, so a failed load returns null and the next call tries again.
  if (!proxyData_ && mounter_) {
    FileSystemPath mountPoint;
    if (!AttachImage(mountPoint)) return {};
    mountPoint.AppendUTF8Segment("Proxy.xml");
    auto store = std::make_shared<PayloadProxy::ProxyFileDataStore>();
    if (store->Load(mountPoint.AsNative())) proxyData_ = store;
  }
  return proxyData_;
}

// A known identifier is returned at once, which lets a removal work without an image. Otherwise
// the "VeltoCode" installer property is read from the proxy data and cached in `identifier_`, so
// later calls do not depend on the proxy data.
bool QIMEngineMac::GetPayloadVeltoCode(std::string& code) {
  if (!identifier_.empty()) {
    code = identifier_;
    return true;
  }
  std::shared_ptr<PayloadProxy::ProxyFileDataStore> proxy = GetPayloadDataStorePtr();
  if (!proxy) return false;
  std::map<std::string, std::string> properties;
  if (!proxy->InstallerProperties().Get(properties)) return false;
  auto found = properties.find("VeltoCode");
  if (found == properties.end()) return false;
  identifier_ = found->second;
  code = identifier_;
  return true;
}

bool QIMEngineMac::GetPayloadIdentifier(std::string& identifier) {
  std::string code;
  if (GetPayloadVeltoCode(code)) {
    identifier = code;
    return true;
  }
  // The fallback for a payload without a code is the non-empty "sessionID" property. It is not
  // cached in `identifier_`, so GetPayloadVeltoCode still reports that there is no code. Uninstall
  // files are named after whichever of the two is found.
  std::string session;
  if (GetProperty("sessionID", session) && !session.empty()) {
    identifier = session;
    return true;
  }
  return false;
}

bool QIMEngineMac::GetUninstallInstructionsPathForIdentifier(std::string const& identifier,
                                                             FileSystemPath& path) {
  return UninstallFilePath(identifier, ".js", path);
}

bool QIMEngineMac::GetUninstallDBPathForIdentifier(std::string const& identifier,
                                                   FileSystemPath& path) {
  return UninstallFilePath(identifier, ".db", path);
}

// Tells whether a file is an uninstall database that this operation stored. The keys come from
// ProcessCommand, and each is turned into a path the same way as for the removal list, so
// comparing the path text is enough.
bool QIMEngineMac::WroteUninstallDatabase(FileSystemPath const& file) {
  for (std::string const& key : storedRelocationKeys_) {
    FileSystemPath database;
    if (GetUninstallDBPathForIdentifier(key, database) &&
        database.AsUTF8String() == file.AsUTF8String())
      return true;
  }
  return false;
}

bool QIMEngineMac::UninstallFilesCanBeNamed() {
  std::string identifier;
  FileSystemPath path;
  // With no identifier there is no name to judge, so the check passes. Where NAME_MAX is 255, an
  // identifier of 252 bytes is the longest accepted, because the extension adds three bytes.
  if (!GetPayloadIdentifier(identifier)) return true;
  // The longer of the two names, "<identifier>.js" and "<identifier>.db".
  if (identifier.size() + 3 <= NAME_MAX &&
      GetUninstallInstructionsPathForIdentifier(identifier, path))
    return true;
  // Said before anything runs: otherwise the only sign is the failed save of
  // the uninstall script at the very end.
  log_->AppendToLog(LogAppender::kLogError,
                    "The payload code \"" + identifier +
                        "\" is not one file name, so its uninstall files cannot be kept; the "
                        "payload cannot be installed.");
  return false;
}

bool QIMEngineMac::GetUninstallInstructionsPath(FileSystemPath& path) {
  std::string identifier;
  return GetPayloadIdentifier(identifier) &&
         GetUninstallInstructionsPathForIdentifier(identifier, path);
}

bool QIMEngineMac::GetUninstallDBPath(FileSystemPath& path) {
  std::string identifier;
  return GetPayloadIdentifier(identifier) && GetUninstallDBPathForIdentifier(identifier, path);
}

QIMEngineMac::UpgradeLookup QIMEngineMac::LookUpUpgrades(std::set<std::string>& payloadCodes,
                                                         std::set<std::string>& collectionIds) {
  std::shared_ptr<PayloadProxy::ProxyFileDataStore> proxy = GetPayloadDataStorePtr();
  // The output sets are cleared only after this point, so without proxy data they keep what the
  // caller passed in. They are meaningful only when the answer is kAnswered.
  if (!proxy) return UpgradeLookup::kNoProxyData;
  payloadCodes.clear();
  collectionIds.clear();
  std::set<std::string> upgrades;
  auto into = std::inserter(upgrades, upgrades.end());
  // An unreadable upgrade list counts as having no proxy data, and an installation then carries on
  // without removals. A database failure is reported separately because an installation must stop
  // on it.
  if (!proxy->Upgrades().Get(into)) return UpgradeLookup::kNoProxyData;
  VUSKSessionPtr session;
  if (!session.Open()) return UpgradeLookup::kDatabaseError;
  bool answered = VUSKQueryUtilities::GetAllPayloadsToBePhysicallyUpgraded(
      session.session, upgrades, payloadCodes, collectionIds);
  // Only reads happened.
  session.Rollback();
  session.Close();
  return answered ? UpgradeLookup::kAnswered : UpgradeLookup::kDatabaseError;
}

bool QIMEngineMac::GetUpgradeVeltoCodes(std::set<std::string>& payloadCodes,
                                        std::set<std::string>& collectionIds) {
  return LookUpUpgrades(payloadCodes, collectionIds) == UpgradeLookup::kAnswered;
}

// ---------------------------------------------------------------------------
// Uninstall script

bool QIMEngineMac::AddToUninstallInstructions(std::string const& instruction,
                                              std::string const& condition) {
  // The removal would run the saved script only up to a NUL byte.
  if (instruction.find('\0') != std::string::npos || condition.find('\0') != std::string::npos) {
    log_->AppendToLog(LogAppender::kLogError,
                      "An uninstall instruction holding a NUL byte cannot be saved");
    return false;
  }
  // Instructions go on a stack, so the one added last ends up first in the saved script and a
  // removal undoes the steps in reverse. With the condition x, the instruction f(); is stored as
  // an if (x) block around it. The condition is inserted as script source and is not quoted.
  if (condition.empty())
    uninstallInstructions_.push(instruction + "\n");
  else
    uninstallInstructions_.push("if (" + condition + ")\t{\n\t" + instruction + "\n}\n");
  return true;
}

bool QIMEngineMac::LoadUninstallConditionalData(FileSystemPath const& mountPoint) {
  FileSystemPath conditions = mountPoint;
  conditions.AppendUTF8Segment(kConditionsScript);
  if (!FileSystemUtils::Exists(conditions)) {
    // An image without conditions is not an error here: there is just nothing to store with the
    // uninstall script. RunFramedPayloadScripts does require the file when it comes to run it.
    conditionalData_.clear();
    return true;
  }
  std::vector<unsigned char> body, prefix, suffix;
  FileSystemPath prefixPath, suffixPath;
  bool const loaded = FileSystemUtils::LoadFileContents(conditions, body);
  auto const zero = std::find(body.begin(), body.end(), '\0');
  if (loaded && zero != body.end()) {
    // Saved, it would end the removal at that byte with nothing removed.
    log_->AppendToLog(LogAppender::kLogError,
                      (boost::format("Condition.js file found %1% holds a NUL byte at offset %2% "
                                     "and cannot be added to uninstall script") %
                       conditions.AsUTF8String() % (zero - body.begin()))
                          .str());
    return false;
  }
  // The payload's conditions are stored between the same prefix and suffix scripts that surround
  // them during an installation. All the parts must load before `conditionalData_` is replaced, so
  // a partly joined text is never kept.
  if (loaded && GetBrelinScriptPath(kConditionsPrefixScript, prefixPath) &&
      GetBrelinScriptPath(kConditionsSuffixScript, suffixPath) &&
      FileSystemUtils::LoadFileContents(prefixPath, prefix) &&
      FileSystemUtils::LoadFileContents(suffixPath, suffix)) {
    std::string joined(prefix.begin(), prefix.end());
    joined.append(body.begin(), body.end());
    joined.append(suffix.begin(), suffix.end());
    conditionalData_ = std::move(joined);
    log_->AppendToLog(LogAppender::kLogInfo, "Storing Condition.js for uninstall script");
    return true;
  }
  log_->AppendToLog(LogAppender::kLogError, "Condition.js file found " + conditions.AsUTF8String() +
                                                " but could not be added to uninstall script");
  return false;
}

std::string QIMEngineMac::UninstallTemporaryPattern() {
  return std::string(OwnerProcess::kUninstallTemporaryPrefix) + OwnerProcess::Tag() + ".XXXXXX";
}

platform::UniqueFd QIMEngineMac::OpenUninstallFolder(FileSystemPath const& folder,
                                                     SafeFile::Report& report) {
  // "Velto" and "Uninstall" are ours; "Application Support" above them is the
  // system's and may be open to the admin group.
  return SafeFile::OpenFolder(folder.AsNative(), 2, 0755, report);
}

// Writes the new contents to a temporary file in the same folder, flushes it and renames it over
// the target. A reader therefore finds either the old file or the complete new one. Both names are
// resolved against the open folder descriptor. On failure the temporary file is removed and the
// target is not touched.
bool QIMEngineMac::ReplaceFile(int folder, FileSystemPath const& path, std::string const& contents,
                               SafeFile::Report& report) {
  // A fixed-length name that fits wherever the script's own name does, and
  // names this process for the start-up pass that removes what a kill left.
  std::string name;
  platform::UniqueFd fd =
      SafeFile::CreateUnique(folder, UninstallTemporaryPattern(), 0644, name, report);
  if (!fd) return false;
  bool ok = FileSystemUtils::WriteAll(fd.Get(), contents.data(), contents.size()) &&
            ::fsync(fd.Get()) == 0;
  // A write error may only show up when the file is closed, so a failed close also prevents the
  // rename.
  if (!fd.Close()) ok = false;
  if (ok && ::renameat(folder, name.c_str(), folder, path.NameAsNative().c_str()) == 0) return true;
  report.error = "Unable to save " + path.AsUTF8String() + ": " + std::strerror(errno);
  ::unlinkat(folder, name.c_str(), 0);
  return false;
}

// Empties the instruction stack into the payload's uninstall script, after any text the script
// already holds. The earlier text is read before anything is written, and the first successful
// save remembers it so that RollbackPerformedCommands can put it back.
bool QIMEngineMac::SaveUninstallInstructions() {
  FileSystemPath path;
  if (!GetUninstallInstructionsPath(path)) return false;
  SafeFile::Report report;
  platform::UniqueFd folder = OpenUninstallFolder(path.Parent(), report);
  for (std::string const& warning : report.warnings)
    log_->AppendToLog(LogAppender::kLogWarning, warning);
  if (!folder) {
    log_->AppendToLog(LogAppender::kLogError, report.error);
    return false;
  }

  // What earlier saves wrote stays unless this save completes.
  std::string contents;
  bool existed = false;
  SafeFile::Report reading;
  platform::UniqueFd earlier =
      SafeFile::OpenForReading(folder.Get(), path.NameAsNative(), reading, path.AsUTF8String());
  if (earlier) {
    // A script that exists but cannot be read stops the save. Going on would replace it with the
    // new instructions alone and lose the earlier ones.
    if (!FileSystemUtils::ReadAll(earlier.Get(), contents)) return false;
    existed = true;
  } else if (!reading.error.empty()) {
    // A link or foreign file in the script's place: its text must never
    // become part of a script root runs.
    log_->AppendToLog(LogAppender::kLogError, reading.error);
    return false;
  }
  // The copy is taken before the text may be cleared, so a rollback can restore the old script
  // even when the new one starts from nothing.
  std::string const before = contents;
  if (replaceUninstallScript_) contents.clear();

  // The conditions are pushed last and so come off the stack first, ahead of the instructions that
  // may depend on them.
  if (!conditionalData_.empty()) uninstallInstructions_.push(conditionalData_);
  std::size_t const count = uninstallInstructions_.size();
  // The count is taken before the loop because popping shrinks the stack. If A and then B were
  // added and conditions C are present, the text is C, B, A, followed in turn by
  // SetFractionComplete(1, 3), (2, 3) and (3, 3). An empty stack adds nothing.
  for (std::size_t i = 1; !uninstallInstructions_.empty(); ++i) {
    contents += uninstallInstructions_.top();
    uninstallInstructions_.pop();
    contents += (boost::format("SetFractionComplete(%1%, %2%);\n") % i % count).str();
  }
  SafeFile::Report saving;
  if (!ReplaceFile(folder.Get(), path, contents, saving)) {
    if (!saving.error.empty()) log_->AppendToLog(LogAppender::kLogError, saving.error);
    return false;
  }
  // The request to start afresh holds for one successful save. A further save in the same
  // operation must append to the script just written and not discard it.
  replaceUninstallScript_ = false;
  // Only the first save records the earlier state. A second one would otherwise record text
  // written by this same operation, and a rollback would restore that.
  if (!savedUninstallScript_) {
    savedUninstallScript_ = true;
    uninstallScriptPath_ = path;
    uninstallScriptExisted_ = existed;
    uninstallScriptBefore_ = before;
  }
  return true;
}

QIMEngine::ProcessCommandResult QIMEngineMac::ProcessCommand(std::shared_ptr<QIMCommand> command) {
  auto const* store = dynamic_cast<QIMStoreRelocationDataCommand const*>(command.get());
  // The key is copied before the command is moved away, because the command may no longer exist
  // once the base class returns. After that call `store` is only tested for null and must not be
  // dereferenced.
  std::string const key = store ? store->StorageKey() : std::string();
  ProcessCommandResult result = QIMEngine::ProcessCommand(std::move(command));
  if (store && result == kCommandPerformed) storedRelocationKeys_.insert(key);
  return result;
}

bool QIMEngineMac::RollbackPerformedCommands() {
  // The base class undoes the commands first, and then the uninstall script is returned to its
  // state before the first save. Both steps are attempted even if the first fails, and a failure
  // in either makes the result false.
  bool result = QIMEngine::RollbackPerformedCommands();
  if (savedUninstallScript_) {
    bool restored;
    if (uninstallScriptExisted_) {
      SafeFile::Report report;
      platform::UniqueFd folder = OpenUninstallFolder(uninstallScriptPath_.Parent(), report);
      restored =
          folder && ReplaceFile(folder.Get(), uninstallScriptPath_, uninstallScriptBefore_, report);
    } else {
      // There was no script before this operation, so restoring means deleting the one it created.
      // Left behind, it would describe the removal of a payload that was not installed.
      restored = FileSystemUtils::DeleteFile(uninstallScriptPath_);
    }
    if (!restored) {
      log_->AppendToLog(LogAppender::kLogError, "Unable to restore uninstall instructions at " +
                                                    uninstallScriptPath_.AsUTF8String());
      result = false;
    }
    // Cleared even if restoring failed, so a second rollback does not try again.
    savedUninstallScript_ = false;
  }
  return result;
}

// ---------------------------------------------------------------------------
// Determined properties

void QIMEngineMac::InsertDetermined(std::string const& key, std::string const& value) {
  // Unlike an assignment through operator[], insert does not replace a value already stored under
  // the key, so the first value determined for a property stays.
  determinedProperties_.insert({key, value});
}

bool QIMEngineMac::AddPropertyForPathToken(std::string const& token) {
  FileSystemPath folder;
  if (FolderResolver::ExpandPathKey(token, folder)) {
    InsertDetermined(token, folder.AsUTF8String());
    return true;
  }
  log_->AppendToLog(LogAppender::kLogError, "Unable to locate folder for token " + token + ".");
  return false;
}

bool QIMEngineMac::LoadDeterminedProperties() {
  log_->AppendToLog(LogAppender::kLogDebug, "Setting determined properties...");
  if (hasPayloadPath_) {
    InsertDetermined("QIM_PAYLOAD", payloadPath_.AsUTF8String());
    // The overrides folder sits beside the image: for /a/b/p.dmg the property is /a/b/overrides.
    // It is not checked for existence.
    FileSystemPath overrides = payloadPath_.Parent();
    overrides.AppendUTF8Segment("overrides");
    InsertDetermined("QIM_OVERRIDES", overrides.AsUTF8String());
  }
  if (clientProperties_.find("installLanguage") == clientProperties_.end())
    InsertDetermined("installLanguage", "en_US");
  for (char const* token : kFolderTokens)
    if (!AddPropertyForPathToken(token)) return false;
  return true;
}

// ---------------------------------------------------------------------------
// Sequences

void QIMEngineMac::NotifyFoldersChanged() {
  // Stands in for telling every Finder window that folders changed: the
  // request is recorded for the system root as a whole.
  try {
    MacUtils::RefreshInFinder(FileSystemPath(platform::SystemRoot::Resolve("/")));
  } catch (std::exception const&) {
  }
}

// The common start of install and repair. Properties come first, then the mount, then the values
// that depend on the mount. If this fails no script has run, so the callers skip both the rollback
// and the folder notification.
bool QIMEngineMac::PrepareImageSequence(char const* mode, FileSystemPath& mountPoint) {
  if (!LoadDeterminedProperties()) {
    log_->AppendToLog(LogAppender::kLogError, "Unable to initialize default properties.");
    return false;
  }
  log_->AppendToLog(LogAppender::kLogDebug,
                    "Mounting payload image at " + payloadPath_.AsUTF8String());
  if (!AttachImage(mountPoint)) return false;
  log_->AppendToLog(LogAppender::kLogDebug, "Payload mounted at " + mountPoint.AsUTF8String());
  FileSystemPath assets = mountPoint;
  assets.AppendUTF8Segment("Assets");
  InsertDetermined("QIM_ASSETS", assets.AsUTF8String());
  InsertDetermined("INSTALL_MODE", mode);
  std::string code;
  // A payload without a code is accepted at this point, and the property is then simply not set.
  // The session identifier is not used in its place.
  if (GetPayloadVeltoCode(code)) InsertDetermined("veltoCode", code);
  return true;
}

bool QIMEngineMac::ProcessSavedUninstallScript(FileSystemPath const& script) {
  // Root runs this text: it is read only from the real uninstall folder and
  // only from a file of root's, never through a link someone put there.
  log_->AppendToLog(LogAppender::kLogInfo, "Reading instructions from " + script.AsUTF8String());
  SafeFile::Report report;
  platform::UniqueFd folder = SafeFile::OpenExistingFolder(script.Parent().AsNative(), report);
  platform::UniqueFd fd;
  // If the folder cannot be opened, `fd` stays empty and the check below handles both failures.
  // The file is opened relative to the folder descriptor, so the folder that was checked is also
  // the one read from.
  if (folder)
    fd = SafeFile::OpenForReading(folder.Get(), script.NameAsNative(), report,
                                  script.AsUTF8String());
  std::string text;
  if (!fd || !FileSystemUtils::ReadAll(fd.Get(), text)) {
    if (!report.error.empty()) log_->AppendToLog(LogAppender::kLogError, report.error);
    log_->AppendToLog(LogAppender::kLogError,
                      "Unable to read instructions from " + script.AsUTF8String());
    return false;
  }
  return ProcessInstructionsText(script, text);
}

bool QIMEngineMac::RunSavedUninstallScript(std::string const& identifier,
                                           FileSystemPath const& script) {
  return ProcessUTF8JavaScriptInstructions(PayloadPrefixCall(identifier, "remove")) &&
         ProcessSavedUninstallScript(script) &&
         ProcessUTF8JavaScriptInstructions("PayloadSuffix();\n");
}

// Runs the saved uninstall scripts of the payloads being upgraded, first by payload code and then
// by session identifier. The files found are only listed in `removalList`: deleting them has to
// wait until the operation has committed, because a rollback leaves those payloads installed and
// still in need of them. A missing script is logged and skipped, but one that fails ends the
// upgrade.
bool QIMEngineMac::RunUpgradeRemovals(std::set<std::string> const& payloadCodes,
                                      std::set<std::string> const& collectionIds,
                                      std::vector<FileSystemPath>& removalList) {
  bool anyRan = false;
  struct Group {
    std::set<std::string> const& identifiers;
    char const* uninstalling;
    char const* notFound;
  };
  Group const groups[] = {
      {payloadCodes, "Uninstalling %1% as part of upgrade installation.",
       "Uninstall script for %1% not found, skipping removal."},
      {collectionIds, "Uninstalling sessionID %1% as part of upgrade installation.",
       "Uninstall script for sessionID %1% not found, skipping removal."},
  };
  for (Group const& group : groups) {
    for (std::string const& identifier : group.identifiers) {
      // The failure is held until the payload's database has been looked up, so the list names
      // both of its files before the function returns.
      bool failed = false;
      FileSystemPath script;
      if (GetUninstallInstructionsPathForIdentifier(identifier, script) &&
          FileSystemUtils::Exists(script)) {
        log_->AppendToLog(LogAppender::kLogDebug, Format(group.uninstalling, identifier));
        removalList.push_back(script);
        if (RunSavedUninstallScript(identifier, script))
          anyRan = true;
        else
          failed = true;
      } else {
        log_->AppendToLog(LogAppender::kLogDebug, Format(group.notFound, identifier));
      }
      FileSystemPath database;
      if (GetUninstallDBPathForIdentifier(identifier, database) &&
          FileSystemUtils::Exists(database)) {
        removalList.push_back(database);
      } else {
        log_->AppendToLog(
            LogAppender::kLogDebug,
            Format("Uninstall database for %1% not found, skipping removal.", identifier));
      }
      if (failed) return false;
    }
  }
  // The closing call is made once for all the removals together, and not at all if no script ran.
  if (anyRan && !ProcessUTF8JavaScriptInstructions("UninstallSuffix()\n")) return false;
  return true;
}

bool QIMEngineMac::RunFramedPayloadScripts(FileSystemPath const& mountPoint, char const* mode) {
  std::string identifier;
  // The order matters: the payload is opened, its conditions run between the bundle's prefix and
  // suffix, and only then its instructions. The && chain stops at the first failure, so
  // instructions never run after failed conditions. PayloadSuffix is not called in that case, and
  // the caller rolls back.
  return GetPayloadIdentifier(identifier) &&
         ProcessUTF8JavaScriptInstructions(PayloadPrefixCall(identifier, mode)) &&
         ProcessBrelinScript(kConditionsPrefixScript) &&
         ProcessPayloadScript(mountPoint, kConditionsScript) &&
         ProcessBrelinScript(kConditionsSuffixScript) &&
         ProcessPayloadScript(mountPoint, kInstructionsScript) &&
         ProcessUTF8JavaScriptInstructions("PayloadSuffix();\n");
}

bool QIMEngineMac::InstallQIMPayload() {
  // This return comes before InstallStarted, so the controller is told of neither a start nor an
  // end. After it, each return of this function passes through InstallComplete.
  if (!hasPayloadPath_) return false;
  std::string const image = payloadPath_.AsUTF8String();
  log_->AppendToLog(LogAppender::kLogInfo, "Beginning installation for payload at " + image);
  controller_.InstallStarted();

  bool result = false;
  FileSystemPath mountPoint;
  if (PrepareImageSequence("install", mountPoint)) {
    std::vector<FileSystemPath> removalList;
    // The name check comes before the first script, so a payload whose uninstall files could not
    // be stored is turned away with nothing to undo.
    bool ok = UninstallFilesCanBeNamed() && ProcessBrelinScript(kInstallSetupScript);
    if (ok) {
      std::set<std::string> payloadCodes, collectionIds;
      switch (LookUpUpgrades(payloadCodes, collectionIds)) {
        case UpgradeLookup::kAnswered: {
          ok = RunUpgradeRemovals(payloadCodes, collectionIds, removalList);
          // A reinstall that upgrades its own code has just run its own
          // script as the old version's removal.
          FileSystemPath own;
          // If payload A upgrades A, its old A.js is on the removal list and has already been run.
          // The flag makes the next save start from an empty script, since appending would have a
          // later removal repeat the old version's steps.
          if (GetUninstallInstructionsPath(own)) {
            for (FileSystemPath const& file : removalList)
              if (file.AsUTF8String() == own.AsUTF8String()) replaceUninstallScript_ = true;
          }
          break;
        }
        case UpgradeLookup::kNoProxyData:
          break;
        case UpgradeLookup::kDatabaseError:
          // Going on would leave the upgraded payload installed beside this one.
          log_->AppendToLog(LogAppender::kLogError,
                            "Unable to look up the payloads that this installation upgrades.");
          ok = false;
          break;
      }
    }
    // The conditions are loaded before the payload's scripts run, so that they are in place by the
    // time the uninstall script is saved. Any failure in this chain leads to the rollback below.
    ok = ok && LoadUninstallConditionalData(mountPoint) &&
         RunFramedPayloadScripts(mountPoint, "install") &&
         ProcessUTF8JavaScriptInstructions("InstallSuffix();\n");
    // A failed database commit has rolled every other command back; the
    // rollback then puts the uninstall script back as well.
    if (ok && CommitOperation() == CommitOutcome::kRolledBack) ok = false;
    if (ok) {
      // Reached only after the commit, when the old uninstall files are no longer needed for a
      // rollback. A file that cannot be deleted is logged, but the installation still counts as
      // successful.
      for (FileSystemPath const& file : removalList) {
        // Never the script this operation has just saved, nor an uninstall
        // database it has just written (a reinstall that upgrades its own
        // code).
        if (savedUninstallScript_ && file.AsUTF8String() == uninstallScriptPath_.AsUTF8String())
          continue;
        if (WroteUninstallDatabase(file)) continue;
        if (!FileSystemUtils::DeleteFile(file))
          log_->AppendToLog(LogAppender::kLogError,
                            "Unable to delete uninstall data file at" + file.AsUTF8String());
      }
      result = true;
    } else {
      RollbackPerformedCommands();
    }
    NotifyFoldersChanged();
  }

  log_->AppendToLog(LogAppender::kLogInfo, "Completing installation for payload at " + image);
  controller_.InstallComplete(result);
  return result;
}

bool QIMEngineMac::RepairQIMPayload() {
  if (!hasPayloadPath_) return false;
  std::string const image = payloadPath_.AsUTF8String();
  log_->AppendToLog(LogAppender::kLogInfo, "Beginning repair for payload at " + image);
  controller_.InstallStarted();

  bool result = false;
  FileSystemPath mountPoint;
  if (PrepareImageSequence("repair", mountPoint)) {
    // A repair runs the same framed scripts as an installation, in repair mode. It looks up no
    // upgrades and does not load conditions for the uninstall script.
    bool ok = ProcessBrelinScript(kInstallSetupScript) &&
              RunFramedPayloadScripts(mountPoint, "repair") &&
              ProcessUTF8JavaScriptInstructions("RepairSuffix();\n");
    if (ok && CommitOperation() == CommitOutcome::kRolledBack) ok = false;
    if (ok) {
      result = true;
    } else {
      RollbackPerformedCommands();
    }
    NotifyFoldersChanged();
  }

  log_->AppendToLog(LogAppender::kLogInfo, "Completing repair for payload at " + image);
  controller_.InstallComplete(result);
  return result;
}

bool QIMEngineMac::UninstallQIMPayload() {
  log_->AppendToLog(LogAppender::kLogInfo, "Beginning uninstallation for payload.");
  controller_.InstallStarted();

  bool result = false;
  FileSystemPath script;
  if (!LoadDeterminedProperties()) {
    log_->AppendToLog(LogAppender::kLogError, "Unable to initialize default properties.");
  } else if (!GetUninstallInstructionsPath(script)) {
    log_->AppendToLog(LogAppender::kLogError, "Unable to locate uninstall instructions.");
  } else {
    InsertDetermined("INSTALL_MODE", "remove");
    log_->AppendToLog(LogAppender::kLogInfo, "BEGIN - QIM Uninstall properties");
    for (auto const& [key, value] : GetAllProperties())
      log_->AppendToLog(LogAppender::kLogInfo, (boost::format("%1%=%2%") % key % value).str());
    log_->AppendToLog(LogAppender::kLogInfo, "END - QIM Uninstall properties");

    std::string identifier;
    // The steps come from the saved script, so no payload image is needed. The bundle's setup
    // script and the conditions prefix run before it, and PayloadSuffix closes the payload before
    // UninstallSuffix ends the whole removal.
    bool ok = ProcessBrelinScript(kInstallSetupScript) && GetPayloadIdentifier(identifier) &&
              ProcessUTF8JavaScriptInstructions(PayloadPrefixCall(identifier, "remove")) &&
              ProcessBrelinScript(kConditionsPrefixScript) && ProcessSavedUninstallScript(script) &&
              ProcessUTF8JavaScriptInstructions("PayloadSuffix();\n") &&
              ProcessUTF8JavaScriptInstructions("UninstallSuffix();\n");
    if (ok && CommitOperation() == CommitOutcome::kRolledBack) ok = false;
    if (ok) {
      // The script and database go only after the commit. Deleted earlier, they would be missing
      // for another attempt if the removal were rolled back. A failed deletion is logged and does
      // not change the result.
      if (!FileSystemUtils::DeleteFile(script))
        log_->AppendToLog(LogAppender::kLogError,
                          "Unable to delete uninstall instructions at" + script.AsUTF8String());
      FileSystemPath database;
      if (GetUninstallDBPath(database) && !FileSystemUtils::DeleteFile(database))
        log_->AppendToLog(LogAppender::kLogError,
                          "Unable to delete uninstall db at" + database.AsUTF8String());
      result = true;
    } else {
      RollbackPerformedCommands();
    }
    NotifyFoldersChanged();
  }

  log_->AppendToLog(LogAppender::kLogInfo, "Completing uninstallation for payload.");
  controller_.InstallComplete(result);
  return result;
}
