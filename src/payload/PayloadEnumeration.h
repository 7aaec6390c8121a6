#pragma once
// Finding the payloads of an install medium and loading them: each folder of
// the medium's "payloads" folder holds one proxy file and the payload's image.
//
// Main thread, while the session is built; nothing here keeps state.

#include <memory>
#include <utility>
#include <vector>

#include "foundation/FileSystemPath.h"
#include "payload/ConfigurationDataStore.h"
#include "payload/PayloadAccessor.h"
#include "payload/PayloadIteration.h"
#include "payload/PayloadProxyFileConstants.h"

namespace PayloadIteration {

// (proxy path, image path) per payload.
using ProxyAndPayloadPaths = std::vector<std::pair<FileSystemPath, FileSystemPath>>;

// Empties `pairs`, then adds one pair per folder of `payloadsFolder` (in the
// listing order) that holds a proxy file of the accepted kind; the image is the
// proxy's base name with ".dmg" in the same folder, whether it exists or not.
// False when a folder cannot be listed or tested; the pairs found until then
// stay.
bool EnumerateNoltProxyAndPayloadPaths(FileSystemPath const& payloadsFolder,
                                       PayloadProxyFileConstants::ProxyFileType type,
                                       ProxyAndPayloadPaths& pairs);

// Empties both lists, then loads one accessor per pair of the enumeration; the
// accessor in the folder that `configuration`'s Driver names (when given) is
// marked as the driver. A proxy that cannot be loaded, or whose media source
// cannot be built, lands in `failures` instead. True when nothing failed (also
// when the folder cannot be listed: no accessors then). The accessors are the
// caller's.
bool LoadPayloadAccessors(FileSystemPath const& payloadsFolder,
                          std::shared_ptr<ConfigurationData::ConfigurationDataStore> configuration,
                          PayloadProxyFileConstants::ProxyFileType type,
                          std::vector<std::shared_ptr<PayloadAccessor>>& accessors,
                          ProxyAndPayloadPaths& failures);

}  // namespace PayloadIteration
