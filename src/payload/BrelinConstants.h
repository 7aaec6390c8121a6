#pragma once
// Names of the application's own files and folders, its cross-process lock
// names, its default language and the name of its logger. Compared exactly
// and case-sensitively.

#include <string>

#include "foundation/LogFactory.h"

namespace BrelinConstants {

// The media configuration file in the medium's "payloads" folder.
inline const std::string kConfigurationFileName = "Setup.xml";
// Folder, inside the folder of the token VeltoCommon, holding installed
// bootstrappers, each in a subfolder of the name it is given.
inline const std::string kBootstrapperSubdirPathComponent = "Installers";
// The wizard's pages: their folder beside the application bundle and the
// first page in it.
inline const std::string kResourcesSubdirRelPath = "resources";
inline const std::string kResourcesMainHTMLFilename = "main.html";

inline const std::string kValueDefaultInstallLanguage = "en_US";

// Cross-process lock names: one installer session, one bootstrapper
// installation at a time.
inline const std::string kSetupLockName = "NOLTSetupLock";
inline const std::string kBootstrapperLockName = "NOLTBootstrapperLock";

// The name under which the log factory hands out the application's logger.
inline const std::string kBrelinLog = LogFactory::kApplicationLogName;

}  // namespace BrelinConstants
