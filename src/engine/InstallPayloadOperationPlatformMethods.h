#pragma once
// The platform half of the payload operations: how an install, a repair, a
// removal, the bootstrapper's removal and the third party packages reach the
// install-action engine's runners (or, for a CFM application, the system's
// CFM launcher) on this platform. Static functions without state.
//
// Every function runs on the install thread, inside the operator() of the
// operation it is given, and returns 0 for success. A null operation gives 1
// with nothing done. The output maps are not filled on this platform.

#include <map>
#include <string>

#include "database/VuskSession.h"
#include "foundation/FileSystemPath.h"

class ThreadOperation;
class UIThreadOperationManager;

class InstallPayloadOperationPlatformMethods {
 public:
  using StringMap = std::map<std::string, std::string>;

  // Installs the image at `payloadPath` through the engine's installer
  // runner with `properties`; 1 when the runner fails or is cancelled (its
  // status message says which). `installerParentPath` is not used.
  static int InstallPayload(FileSystemPath const& installerParentPath,
                            FileSystemPath const& payloadPath, StringMap const& properties,
                            ThreadOperation* operation, UIThreadOperationManager& prompts,
                            StringMap& out);

  // Removes the bootstrapper of session `sessionID` through the uninstaller
  // runner, which finds the uninstall data by the property "sessionID".
  static int UninstallBootstrapper(std::string const& sessionID, ThreadOperation* operation,
                                   UIThreadOperationManager& prompts);

  // Writes nothing on this platform; true.
  static bool WriteThirdPartyPayloadVUSKData(vuskiSession* session, std::string const& payloadCode,
                                             FileSystemPath const& payloadPath);

  // Repairs the installed payload `effectiveCode` from the image it was
  // installed from (the stored "payloadPath"), or from `sessionPayloadPath`
  // when that image is gone, with its stored install properties. A payload
  // installed by a setup version below 0.0.76.0 is not repaired and counts
  // as success (status 0). Opens and closes its own database session.
  static int RepairPayload(std::string const& effectiveCode, std::string const& sessionKey,
                           ThreadOperation* operation, FileSystemPath& sessionPayloadPath,
                           UIThreadOperationManager& prompts, StringMap& out);

  // Removes the installed payload `effectiveCode` through the uninstaller
  // runner with the properties of its first install.
  static int UninstallPayload(std::string const& effectiveCode, std::string const& sessionKey,
                              ThreadOperation* operation, UIThreadOperationManager& prompts,
                              StringMap& out);

  // Third party packages. Only "cfmApplication" (run through the CFM
  // launcher, `exitCode` its exit status) and "nolt1" (through the engine's
  // runners with "THIRD_PARTY_NOLT" = "1" first, `exitCode` the runner's
  // status) are supported; other types are refused with 1. Prefix,
  // delimiter and arguments are not used on this platform.
  static int InstallThirdPartyPayload(FileSystemPath const& installerParentPath,
                                      FileSystemPath const& payloadPath, std::string const& type,
                                      StringMap const& properties, std::string const& prefix,
                                      std::string const& delimiter, StringMap const& arguments,
                                      ThreadOperation* operation, UIThreadOperationManager& prompts,
                                      unsigned long& exitCode, StringMap& out);
  // "nolt1" only.
  static int RepairThirdPartyPayload(FileSystemPath const& source, std::string const& payloadCode,
                                     std::string const& sessionKey, std::string const& type,
                                     std::string const& prefix, std::string const& delimiter,
                                     StringMap const& arguments, ThreadOperation* operation,
                                     UIThreadOperationManager& prompts, unsigned long& exitCode,
                                     StringMap& out);
  // "nolt1" only.
  static int UninstallThirdPartyPayload(std::string const& payloadCode,
                                        std::string const& sessionKey, std::string const& type,
                                        std::string const& prefix, std::string const& delimiter,
                                        StringMap const& arguments, ThreadOperation* operation,
                                        UIThreadOperationManager& prompts, unsigned long& exitCode,
                                        StringMap& out);
};
