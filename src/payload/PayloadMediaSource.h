#pragma once
// Where one payload of the session physically is: on the folder the session
// treats as its medium, on a removable volume named by "Setup.xml", or, for a
// payload that an installed payload has upgraded, wherever the installed-
// products database says the upgrading payload came from.
//
// Built once per payload while the session loads its medium, then chosen for
// the session once by Update; afterwards only read (by the main thread and the
// install thread, without a lock).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "database/VuskSession.h"
#include "foundation/FileSystemPath.h"
#include "payload/ConfigurationDataStore.h"
#include "payload/ProxyFileDataStore.h"

class ProxyScriptRunner;
class Logger;

class PayloadMediaSource {
 public:
  enum MediaType : uint32_t {
    kMediaTypeLocal = 0,      // read from the folder the session treats as the medium
    kMediaTypeRemovable = 1,  // read from a removable volume under "/Volumes"
  };

  // One place a payload can be read from.
  struct PayloadMediaInfo {
    // Type local, volume order 0, the current working folder, no name.
    PayloadMediaInfo();
    PayloadMediaInfo(PayloadMediaInfo const&) = default;
    PayloadMediaInfo& operator=(PayloadMediaInfo const&) = default;
    ~PayloadMediaInfo() = default;

    // "Type: 1, Volume Order: 2, Media Name: Disc 2, Path: /Volumes/Disc 2/..."
    // (the upgraded flag is not shown).
    std::string Dump() const;

    MediaType type;
    unsigned short volumeOrder;  // 1-based position of the volume in "Setup.xml"
    FileSystemPath path;         // the payload's image for this session
    std::string mediaName;       // the name of that volume
    bool upgraded;               // an installed payload has upgraded this one
  };

  // Works out the payload's codes, its stored record (from the installed-
  // products database, opened and closed here) and its place among the volumes
  // of "Setup.xml". Throws std::runtime_error, naming the payload's folder, for
  // an upgraded payload without a stored record and for a volume entry without
  // its folder or name; the exceptions of FileSystemVolume and FileSystemPath
  // pass through. Main thread.
  PayloadMediaSource(FileSystemPath const& mediaRoot, FileSystemPath const& imagePath,
                     std::shared_ptr<PayloadProxy::ProxyFileDataStore> store,
                     std::vector<ConfigurationData::VolumeInfo>& volumes);
  // The same over an installed-products session that the caller holds open
  // (only read here), so that loading many payloads opens the database once;
  // a null session counts as a database that cannot be opened.
  PayloadMediaSource(FileSystemPath const& mediaRoot, FileSystemPath const& imagePath,
                     std::shared_ptr<PayloadProxy::ProxyFileDataStore> store,
                     std::vector<ConfigurationData::VolumeInfo>& volumes, vuskiSession* session);

  // What the media sources of one session load read from the installed-
  // products database once for all of them: the session, inside a read
  // transaction so that every payload sees one state of the database, and
  // the upgrade pairs (original, upgrading) in the database's order, up to
  // the first pair with a missing member; no pairs when they could not be
  // read, which counts as no upgrade.
  struct DatabaseView {
    vuskiSession* session = nullptr;  // null: the database cannot be opened
    std::vector<std::pair<std::string, std::string>> upgrades;
  };
  // The same over such a view, which the caller keeps for the constructor's
  // length.
  PayloadMediaSource(FileSystemPath const& mediaRoot, FileSystemPath const& imagePath,
                     std::shared_ptr<PayloadProxy::ProxyFileDataStore> store,
                     std::vector<ConfigurationData::VolumeInfo>& volumes, DatabaseView const& view);

  // Copies carry only the current record, the relative and location paths and
  // the proxy store: a copy-constructed source has no codes and no stored
  // record, and assignment keeps the target's codes and stored record.
  PayloadMediaSource(PayloadMediaSource const& other);
  PayloadMediaSource& operator=(PayloadMediaSource const& other);
  ~PayloadMediaSource() = default;

  // The media record that the installed-products database holds for `code`.
  // False, the outputs untouched, when one of the first three entries cannot
  // be read or is missing. Throws as FileSystemPath does for a stored path that
  // is no valid path. The caller owns the session.
  static bool GetVUSKMediaInformation(vuskiSession* session, std::string const& code,
                                      MediaType& type, unsigned short& volumeOrder,
                                      FileSystemPath& path, std::string& mediaName);

  // Chooses the current record for the session whose medium is `mediaPath`.
  // A third party payload is read from its package beside the proxy file, so
  // its relative path becomes "/payloads/<folder>/<package name>" first.
  // `scripts` and `logger` may be null (nothing is logged without a logger;
  // a package name that only a proxy script yields needs a script runner).
  // False when the proxy has no Satisfies entry to tell a third party payload
  // by, when a third party payload's package name cannot be had or is not one
  // path component, when a removable source has no media name (with a script
  // runner and a logger) or when its path cannot be formed; the record then keeps
  // what it had. The exceptions of FileSystemVolume for the media path and of
  // the proxy scripts' engine start-up pass through. Main thread, before the
  // session is used.
  bool Update(ProxyScriptRunner* scripts, std::shared_ptr<PayloadProxy::ProxyFileDataStore>& store,
              FileSystemPath const& mediaPath, Logger* logger);
  // The same for a caller that updates many payloads of one media path:
  // `mediaRemovable` keeps whether the media path's volume is removable once
  // a payload needed to ask, so the volume is examined once per pass.
  bool Update(ProxyScriptRunner* scripts, std::shared_ptr<PayloadProxy::ProxyFileDataStore>& store,
              FileSystemPath const& mediaPath, Logger* logger, std::optional<bool>& mediaRemovable);

  // "/Volumes/<mediaName>" inside the system root, the name appended as one
  // segment; the first and third arguments are not consulted. Always true.
  static bool ImplUpdateRemovableMediaPathInfo(FileSystemPath const& mediaPath,
                                               std::string const& mediaName,
                                               FileSystemPath const& currentPath,
                                               FileSystemPath& newPath);

  // The current record.
  MediaType GetMediaType() const { return current_.type; }
  FileSystemPath GetPath() const { return current_.path; }
  unsigned short GetVolumeOrder() const { return current_.volumeOrder; }
  std::string GetMediaName() const { return current_.mediaName; }

  // The code in the proxy and the code in effect after upgrades.
  std::string const& GetOriginalCode() const { return originalCode_; }
  std::string const& GetEffectiveCode() const { return effectiveCode_; }
  // The image path below the medium, "/payloads/<folder>/<image>"; after
  // Update, a third party payload's package, "/payloads/<folder>/<package>".
  std::string const& GetRelativePath() const { return relativePath_; }

 private:
  void CommonConstruct(PayloadMediaSource const& other);
  // `upgrades` null: the pairs are read from `session`.
  void Build(FileSystemPath const& mediaRoot, FileSystemPath const& imagePath,
             std::vector<ConfigurationData::VolumeInfo>& volumes, vuskiSession* session,
             std::vector<std::pair<std::string, std::string>> const* upgrades);

  std::string originalCode_;
  std::string effectiveCode_;
  std::shared_ptr<PayloadMediaInfo> storedRecord_;
  PayloadMediaInfo current_;
  std::string relativePath_;
  std::string locationPath_;
  std::shared_ptr<PayloadProxy::ProxyFileDataStore> store_;
};
