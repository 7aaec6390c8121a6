#pragma once
// What the silent-mode tests share about the medium they run on.

#include <string>

#include "foundation/FileSystemPath.h"
#include "payload/PayloadProxyFileConstants.h"
#include "payload/PayloadSessionManager.h"

namespace silenttest {

// The key of the silent session of the medium at `mediumPath`, which holds
// only the payloads that have full proxy files; empty when no session opens.
inline std::string SessionKey(std::string const& mediumPath) {
  FileSystemPath parent(mediumPath);
  if (!PayloadSessionManager::Initialize(parent, PayloadProxyFileConstants::kFullProxyFile))
    return "";
  std::string key = PayloadSessionManager::Instance()->GetSessionKey();
  PayloadSessionManager::Release();
  return key;
}

}  // namespace silenttest
