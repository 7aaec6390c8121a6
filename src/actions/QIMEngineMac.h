#pragma once
// The engine of one payload operation on this platform: it evaluates, in one
// script engine, the installer's framing scripts (the bundle's SharedSupport
// folder), the payload's scripts from its attached disk image (install and
// repair) or the uninstall script saved at install time (removal), commits
// every performed command when the sequence runs through (CommitOperation)
// and rolls all of them back when a step fails or a database fails to
// commit. It also keeps the uninstall script that an install's scripts build
// and save, the payload's identifier, and the properties it works out itself
// at the start of every sequence.
//
// Built only by the static entry points QIMEngine::InstallPayload,
// RepairPayload and UninstallPayload, for the length of one call.
//
// Threads: the one thread that runs the payload operation (the install thread,
// or the main thread for the wizard's quit clean-up); nothing is locked.

#include <deque>
#include <memory>
#include <set>
#include <stack>
#include <string>

#include "actions/QIMEngine.h"
#include "foundation/DiskImageMounter.h"
#include "foundation/SafeFile.h"
#include "payload/ProxyFileDataStore.h"
#include "scripting/ZvScript.h"

class QIMEngineMac : public QIMEngine {
 public:
  // Initialises the script libraries for this process when they are not yet.
  class ScriptLibraryGuard {
   public:
    ScriptLibraryGuard();
  };

  // For a payload image: a mounter for it, nothing attached yet.
  QIMEngineMac(QIMController& controller, LogAppender& log, FileSystemPath const& payloadImage,
               std::map<std::string, std::string> const& properties);
  // For an installed payload's identifier (may be empty: the property
  // "sessionID" then names the uninstall data); no image.
  QIMEngineMac(QIMController& controller, LogAppender& log, std::string const& identifier,
               std::map<std::string, std::string> const& properties);
  // Releases the script engine, then the proxy data, before the image is
  // detached.
  ~QIMEngineMac() override;

  // Keeps `instruction` for the uninstall script, guarded by `condition` when
  // that is not empty; always true.
  bool AddToUninstallInstructions(std::string const& instruction,
                                  std::string const& condition) override;
  // Appends the conditional block and the kept entries (newest first), each
  // followed by its progress line, to the uninstall script. The file is
  // replaced whole (temporary file and rename), so a failure leaves what
  // earlier saves wrote. True on success; the entries are gone then.
  bool SaveUninstallInstructions() override;
  // Rolls back every performed command and then puts the uninstall script
  // back as it was before this engine's first save: an operation that failed
  // leaves no instructions to remove what it did not install.
  bool RollbackPerformedCommands() override;
  // Also notes the storage keys under which relocation data is stored.
  ProcessCommandResult ProcessCommand(std::shared_ptr<QIMCommand> command) override;

  bool InstallQIMPayload() override;
  virtual bool RepairQIMPayload();
  virtual bool UninstallQIMPayload();

  // The script engine, created on first use; empty when it cannot be created.
  std::shared_ptr<ZvScript::Engine> GetJavaScriptEngine();
  // Evaluates UTF-8 text up to its first NUL; true when it ran without error.
  bool ProcessUTF8JavaScriptInstructions(std::string const& text);
  bool ProcessJavaScriptInstructionsFile(FileSystemPath const& file);
  // Runs the text read from `file`; a text holding a NUL fails, since the
  // engine would run it only up to that byte and call it done.
  bool ProcessInstructionsText(FileSystemPath const& file, std::string const& text);
  // A script of the payload image (`folder` is its mount point).
  bool ProcessPayloadScript(FileSystemPath const& folder, std::string const& name);
  // A framing script of the bundle's SharedSupport folder.
  bool ProcessBrelinScript(std::string const& name);

  // The condition block of the uninstall script from the attached image.
  bool LoadUninstallConditionalData(FileSystemPath const& mountPoint);
  bool GetPayloadIdentifier(std::string& identifier);
  bool GetPayloadVeltoCode(std::string& code);
  bool GetUninstallInstructionsPath(FileSystemPath& path);
  bool GetUninstallDBPath(FileSystemPath& path);
  // False, with an ERROR line, when the payload's identifier cannot name its
  // uninstall files (not one file name: a "/", "." or "..", a NUL, too long).
  bool UninstallFilesCanBeNamed();
  // Whether `file` is the uninstall database of a key this operation stored
  // relocation data under.
  bool WroteUninstallDatabase(FileSystemPath const& file);
  // The two uninstall files of `identifier` in the local Application Support
  // folder's "Velto/Uninstall". False for an identifier that is not a single
  // file name (empty, ".", "..", or holding "/" or NUL).
  // Uninstall scripts are written under a temporary name of this shape
  // (OwnerProcess's prefix and tag, then a random part) and renamed into place.
  static std::string UninstallTemporaryPattern();

  static bool GetUninstallInstructionsPathForIdentifier(std::string const& identifier,
                                                        FileSystemPath& path);
  static bool GetUninstallDBPathForIdentifier(std::string const& identifier, FileSystemPath& path);
  // The proxy file of the attached image, loaded once.
  std::shared_ptr<PayloadProxy::ProxyFileDataStore> GetPayloadDataStorePtr();
  // What an install of this image removes first: the installed payloads to
  // remove physically and the collections whose driver payload is upgraded.
  bool GetUpgradeVeltoCodes(std::set<std::string>& payloadCodes,
                            std::set<std::string>& collectionIds);
  bool LoadDeterminedProperties();
  bool AddPropertyForPathToken(std::string const& token);

  // `text` as a single-quoted script string literal that evaluates to `text`
  // when `text` is UTF-8. Each byte outside a UTF-8 sequence is written as its
  // \xNN escape, so no text can end the literal early.
  static std::string ScriptStringLiteral(std::string const& text);

 private:
  enum class UpgradeLookup { kAnswered, kNoProxyData, kDatabaseError };
  UpgradeLookup LookUpUpgrades(std::set<std::string>& payloadCodes,
                               std::set<std::string>& collectionIds);
  bool AttachImage(FileSystemPath& mountPoint);
  void InsertDetermined(std::string const& key, std::string const& value);
  // Step 3 to 5 of install and repair: properties, image, and the properties
  // that depend on the image.
  bool PrepareImageSequence(char const* mode, FileSystemPath& mountPoint);
  // The payload's own scripts of install and repair, framed by the
  // installer's: PayloadPrefix with the payload's identifier and `mode`, the
  // conditions between their prefix and suffix, the instructions, then
  // PayloadSuffix. Stops at the first that fails.
  bool RunFramedPayloadScripts(FileSystemPath const& mountPoint, char const* mode);
  // Runs the removals of the payloads and sessions that this install
  // upgrades, collecting their uninstall files; false when one fails.
  bool RunUpgradeRemovals(std::set<std::string> const& payloadCodes,
                          std::set<std::string> const& collectionIds,
                          std::vector<FileSystemPath>& removalList);
  bool RunSavedUninstallScript(std::string const& identifier, FileSystemPath const& script);
  // Runs a saved uninstall script, read without following a link and only
  // when it is root's regular file.
  bool ProcessSavedUninstallScript(FileSystemPath const& script);
  void NotifyFoldersChanged();
  // Replaces the file at `path` whole with `contents` (temporary file and
  // rename), mode 0644, in `folder`, the open and checked uninstall folder
  // that holds it; `report` says why not.
  static bool ReplaceFile(int folder, FileSystemPath const& path, std::string const& contents,
                          SafeFile::Report& report);
  static platform::UniqueFd OpenUninstallFolder(FileSystemPath const& folder,
                                                SafeFile::Report& report);

  std::stack<std::string, std::deque<std::string>> uninstallInstructions_;
  std::string conditionalData_;
  std::shared_ptr<DiskImageMounter> mounter_;
  ScriptLibraryGuard scriptLibraries_;
  std::shared_ptr<ZvScript::Engine> scriptEngine_;
  std::shared_ptr<PayloadProxy::ProxyFileDataStore> proxyData_;
  // The uninstall script as it was before this engine first saved it: its
  // path, whether it existed, and its bytes.
  bool savedUninstallScript_ = false;
  FileSystemPath uninstallScriptPath_;
  bool uninstallScriptExisted_ = false;
  std::string uninstallScriptBefore_;
  // This payload's own uninstall script ran as the removal of the version it
  // replaces: the next save starts it afresh instead of adding to it.
  bool replaceUninstallScript_ = false;
  // The storage keys whose uninstall databases this operation wrote.
  std::set<std::string> storedRelocationKeys_;
};
