#include "bridge/BrelinDataAccess.h"

#include <memory>
#include <stdexcept>

#include "database/VUSKSessionPtr.h"
#include "database/VuskInterface.h"
#include "engine/DefaultSessionProperties.h"
#include "engine/InstallerEngine.h"
#include "foundation/LocalizationUtilities.h"
#include "payload/NOLTConstants.h"
#include "payload/PayloadProxyFileConstants.h"
#include "payload/PayloadSessionManager.h"

namespace {}  // namespace

BrelinDataAccess::BrelinDataAccess(InstallerEngine* engine, Logger* logger)
    : logger_(logger), engine_(engine) {
  if (!engine_)
    throw std::runtime_error("InstallerEngine instance not provided to BrelinDataAccess ctor");
}

BrelinDataAccess::~BrelinDataAccess() = default;

bool BrelinDataAccess::GetDefaultPropertiesMap(InstallerEngine* engine,
                                               std::map<std::string, std::string>& properties) {
  return DefaultSessionProperties::Get(engine, properties);
}
