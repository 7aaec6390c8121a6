#pragma once
// The payload session: everything the installer knows about the medium it runs
// from. The payloads of the medium's "payloads" folder keyed by their codes,
// the driver payload (the product the session installs), the media
// configuration "Setup.xml", the session key that names the session in the
// installed-products database, and the session log.
//
// One process-wide instance, created by Initialize and ended by Release, both
// on the main thread (there is no lock). Holders of a copy of the pointer keep
// the object alive after Release; Instance then answers null. The install
// thread only reads the accessors, key and codes it was handed.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/FileSystemPath.h"
#include "payload/ConfigurationDataStore.h"
#include "payload/PayloadAccessor.h"
#include "payload/PayloadEnumeration.h"
#include "payload/PayloadProxyFileConstants.h"

class ProxyScriptRunner;
class Logger;

class PayloadSessionManager {
 public:
  using PayloadMap = std::map<std::string, std::shared_ptr<PayloadAccessor>>;

  // Builds the session from the folder that holds "payloads" and opens the
  // session log (or, when a proxy cannot be loaded, reports it in
  // "Velto Setup Errors.log"). False, with no session, when a proxy cannot be
  // loaded, has no code, or shares its code with another; false, changing
  // nothing, when a session exists already.
  static bool Initialize(FileSystemPath& installerParent,
                         PayloadProxyFileConstants::ProxyFileType type);
  // The session; null before Initialize succeeds and after Release.
  static std::shared_ptr<PayloadSessionManager> Instance();
  // Writes the closing header to the session log and drops the session; does
  // nothing without one. The log file stays with its logger.
  static void Release();

  virtual ~PayloadSessionManager() = default;
  PayloadSessionManager(PayloadSessionManager const&) = delete;
  PayloadSessionManager& operator=(PayloadSessionManager const&) = delete;

  // Lets every payload, in code order, choose its source for the medium at
  // `mediaPath`; the first payload that cannot stops the walk with false, the
  // later ones keep their records as built. `scripts` and `logger` may be null.
  bool UpdatePayloadMediaData(ProxyScriptRunner* scripts, FileSystemPath const& mediaPath,
                              Logger* logger);

  // The 31-character digest of all codes in ascending byte order, concatenated;
  // empty without payloads.
  std::string GetSessionKey() const;
  // All codes in ascending byte order.
  std::vector<std::string> GetSessionVeltoCodes() const;
  // Empty when the session has no driver.
  std::string GetDriverPayloadVeltoCode() const { return driverCode_; }
  // Null when the session holds no payload of exactly that code.
  std::shared_ptr<PayloadAccessor> GetPayloadAccessorForVeltoCode(std::string const& code) const;
  PayloadMap::const_iterator PayloadsBegin() const { return payloads_.begin(); }
  PayloadMap::const_iterator PayloadsEnd() const { return payloads_.end(); }

  // "<driver product> <driver version>.log", else "<session key>.log". A
  // product name and version that would not make one file name (a "/" in
  // them, or too long a name) give the session key's name. False when empty.
  bool GetLogfileName(std::string& name) const;

  // The accessor's "VeltoCode"; `code` is emptied first. False for a null
  // accessor or store and for a missing or empty code.
  static bool GetVeltoCodeFromAccessor(std::shared_ptr<PayloadAccessor>& accessor,
                                       std::string& code);

  class PayloadSessionManagerPlatformMethods {
   public:
    // The path of `fileName` in "<Library>/Logs/Velto/Installers" (the user's
    // Library, the local one when running as root), making the folders (mode
    // 0755) when needed. False, `path` untouched, when a folder cannot be
    // found or made, or when `fileName` is not exactly one path component.
    static bool GetLogfilePath(std::string const& fileName, std::string& path);
  };

 private:
  PayloadSessionManager() = default;

  // Writes the "Initialization Failures" block of a failed Initialize.
  void WriteFailureReport(Logger* logger, bool malformed) const;

  PayloadMap payloads_;
  PayloadIteration::ProxyAndPayloadPaths failedProxies_;
  std::string driverCode_;
  std::shared_ptr<ConfigurationData::ConfigurationDataStore> configuration_;

  static std::shared_ptr<PayloadSessionManager> instance_;
};
