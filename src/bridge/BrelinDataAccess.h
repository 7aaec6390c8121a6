#pragma once
// The publisher of the installer's read-only script methods: queries of the
// session and its payloads, the command line and the deployment file, texts
// and files that pages load, the installed-products database and the machine,
// never a change to the installation. Pages, the silent workflow and the
// scripts that third party proxy files carry reach the installer's data
// through it. Every method answers JSON text (see JSONUtilities.h: scalars
// quoted, a single quote escaped as \'), or the shared error object with the
// codes of BrelinJSPublisherUtilities.h.
//
// What a publisher leaves behind: its stream cache and the stream files it
// extracted (in a private temporary folder of its own, kept on disk after the
// publisher is gone, since pages may still show them), and the volume icons of
// its last fixed-volume listing (deleted with the next listing or the
// publisher).
//
// Ownership: the engine and the logger are not owned; both must outlive the
// publisher. Threads: one thread at a time (the main thread, or the thread that
// runs a third party script with its own instance); no locks.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bridge/JSMethodPublisher.h"
#include "foundation/FileSystemPath.h"

class InstallerEngine;
class Logger;
class PayloadAccessor;

namespace JSONUtilities {
class JSONObject;
}

class BrelinDataAccess : public JSMethodPublisher<BrelinDataAccess> {
 public:
  // One local volume of a fixed-volume listing, with the icon file made for
  // it. The object that owns the icon deletes it when destroyed; a copy takes
  // the ownership over from its source, so exactly one copy deletes the file.
  class FixedVolumeInfo {
   public:
    FixedVolumeInfo(std::string friendlyName, bool systemVolume, FileSystemPath imagePath,
                    bool ownsImage);
    FixedVolumeInfo(FixedVolumeInfo const& other);
    FixedVolumeInfo& operator=(FixedVolumeInfo const& other);
    ~FixedVolumeInfo();

    std::string const& FriendlyName() const { return friendlyName_; }
    // The icon (a TIFF file); the current folder when none could be written.
    FileSystemPath const& ImagePath() const { return imagePath_; }
    bool IsSystemVolume() const { return systemVolume_; }
    bool OwnsImage() const { return ownsImage_; }

   private:
    void DeleteOwnedImage();

    std::string friendlyName_;
    bool systemVolume_;
    FileSystemPath imagePath_;
    mutable bool ownsImage_;
  };

  enum NetworkProtocol { TCP = 1 };

  // Throws std::runtime_error "InstallerEngine instance not provided to
  // BrelinDataAccess ctor" for a null engine. `logger` may be null; nothing
  // is logged then.
  BrelinDataAccess(InstallerEngine* engine, Logger* logger);
  ~BrelinDataAccess() override;
  BrelinDataAccess(BrelinDataAccess const&) = delete;
  BrelinDataAccess& operator=(BrelinDataAccess const&) = delete;

  // Replaces `properties` with the session's default properties: "sessionID"
  // (the session key, empty without a payload session), "setupVersion",
  // "installSourcePath" (the installer parent), "platform", "defaultLanguage"
  // (when the interface language is known), then the install properties
  // stored for the session's collection, which never replace those defaults.
  // False only for a null engine (the map is then left as it was). Opens and
  // closes its own installed-products session; a database that cannot be read
  // only leaves the stored properties out. Main thread, or the thread that
  // owns the engine's session at the time.
  static bool GetDefaultPropertiesMap(InstallerEngine* engine,
                                      std::map<std::string, std::string>& properties);

  // Script methods, in the order of the method table (the id is the position).
  // Session, payloads, files.
  std::string GetNOLTBuildInfo(std::vector<std::string> const& args);
  std::string GetDefaultProperties(std::vector<std::string> const& args);
  std::string GetSessionData(std::vector<std::string> const& args);
  std::string GetEULASForVeltoCode(std::vector<std::string> const& args);
  std::string LoadFile(std::vector<std::string> const& args);
  std::string GetCommandLineArguments(std::vector<std::string> const& args);
  std::string GetStreamsForVeltoCode(std::vector<std::string> const& args);
  std::string GetStringsForLanguage(std::vector<std::string> const& args);
  std::string SetSessionInitialized(std::vector<std::string> const& args);
  // Installed state.
  std::string GetVUSK(std::vector<std::string> const& args);
  std::string GetPayloadPhysicalInstallState(std::vector<std::string> const& args);
  // The machine.
  std::string GetRunningApplications(std::vector<std::string> const& args);
  std::string GetSystemInfo(std::vector<std::string> const& args);
  std::string GetFixedDriveInfo(std::vector<std::string> const& args);
  std::string GetVolumeStatisticsFromPath(std::vector<std::string> const& args);
  std::string GetPathInformation(std::vector<std::string> const& args);
  std::string GetDirectoryTokenMap(std::vector<std::string> const& args);
  std::string GetUserInfo(std::vector<std::string> const& args);
  std::string IsRestartNeeded(std::vector<std::string> const& args);
  std::string IsPortForProtocolAvailable(std::vector<std::string> const& args);
  std::string GetApplicationsForFileExtension(std::vector<std::string> const& args);
  std::string GetApplicationInfo(std::vector<std::string> const& args);
  std::string GetApplicationInfoFromIdentifier(std::vector<std::string> const& args);

  // The database half of GetPayloadPhysicalInstallState: whether `code` is
  // recorded as installed (or upgraded an installed original), whether its
  // own files are in effect, the code in effect, and the installed payloads
  // that upgrade it or that it upgraded. The caller passes both sets empty.
  // False for an empty code, when no session opens or a lookup fails. Opens,
  // rolls back and closes its own session.
  bool GetNOLTPayloadInstallState(std::string const& code, bool& logicallyInstalled,
                                  bool& physicallyInstalled, std::string& effectiveCode,
                                  std::set<std::string>& upgradingMe,
                                  std::set<std::string>& upgradedByMe);
  // The third party half: runs the proxy's IsInstalledScript in a fresh
  // script engine; `installed` only when it yields exactly "1". True without
  // a script (not installed); false for a null engine, an empty code, no
  // accessor or store, or a script that fails.
  static bool ImplIsThirdPartyPayloadInstalled(InstallerEngine* engine, std::string const& code,
                                               std::shared_ptr<PayloadAccessor>& accessor,
                                               bool& installed);

  // The platform members of the machine queries; true for success.
  static bool ImplGetDisplayWidthAndHeight(unsigned int& width, unsigned int& height);
  static bool ImplGetTotalSystemRAM(unsigned long long& megabytes);
  static bool ImplGetSupportedCPUAttributes(unsigned int& flags);
  static bool ImplGetCPUArchitectureFlags(unsigned int& flags);
  static bool ImplAppendOSJSONObject(JSONUtilities::JSONObject& result);
  static bool ImplGetFixedVolumeInfo(std::map<std::string, FixedVolumeInfo>& volumes);
  static bool ImplGetPathFromDirectoryToken(std::string const& token, std::string& path);
  static bool ImplDoesUserHaveSufficientCredentials(bool& has);
  static bool ImplIsRestartNeeded(bool& needed);
  static bool ImplIsPortForProtocolAvailable(unsigned int port, NetworkProtocol protocol,
                                             bool& available);
  static bool ImplGetRunningApplicationNamePairs(
      std::vector<std::pair<std::string, std::string>>& apps);
  static bool ImplGetApplicationsForFileExtension(std::string extension,
                                                  std::vector<FileSystemPath>& apps);
  static bool ImplGetApplicationInfo(FileSystemPath const& app,
                                     std::map<std::string, std::string>& info);
  static bool ImplGetApplicationInfoFromID(std::string const& id,
                                           std::map<std::string, std::string>& info);

  // Writes `data` to a new file at `path`, created exclusively (an existing
  // name, a symbolic link included, makes it fail) with mode 0600. False for
  // empty data or a short write; a partial file is removed.
  static bool ImplSaveBinaryStream(FileSystemPath const& path,
                                   std::vector<unsigned char> const& data);
  // Nothing to do on this platform.
  static void ImplOnSessionInitializedUpdate(bool previous, bool current, Logger* logger);

 private:
  void LogError(std::string const& text) const;
  // The publisher's private folder for stream files, made on first use.
  bool StreamFolder(FileSystemPath& folder);

  Logger* logger_;
  InstallerEngine* engine_;
  std::vector<FileSystemPath> streamFiles_;
  std::map<std::string, FixedVolumeInfo> fixedVolumes_;
  std::map<std::string, std::string> streamResults_;
  std::unique_ptr<FileSystemPath> streamFolder_;
};
