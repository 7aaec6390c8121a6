#pragma once
// One payload of the session: the proxy file it was loaded from, the loaded
// proxy, whether "Setup.xml" names it as the driver, and where it is read from.
// Always held by std::shared_ptr: the session's code map, the script bridge and
// the payload operations share one object. The fields are read directly; after
// the session is built they are only read (main thread and install thread).

#include <memory>
#include <vector>

#include "database/VuskSession.h"
#include "foundation/FileSystemPath.h"
#include "payload/ConfigurationDataStore.h"
#include "payload/PayloadMediaSource.h"
#include "payload/ProxyFileDataStore.h"

class PayloadAccessor {
 public:
  // Keeps the proxy path and the store and builds the media source from the
  // rest; the media source's exceptions leave no accessor.
  PayloadAccessor(FileSystemPath const& mediaRoot, FileSystemPath const& proxyPath,
                  FileSystemPath const& imagePath,
                  std::shared_ptr<PayloadProxy::ProxyFileDataStore> store,
                  std::vector<ConfigurationData::VolumeInfo>& volumes);
  // The same over an installed-products session that the caller holds open
  // (see PayloadMediaSource).
  PayloadAccessor(FileSystemPath const& mediaRoot, FileSystemPath const& proxyPath,
                  FileSystemPath const& imagePath,
                  std::shared_ptr<PayloadProxy::ProxyFileDataStore> store,
                  std::vector<ConfigurationData::VolumeInfo>& volumes, vuskiSession* session);

  // The same over what a session load read once (see PayloadMediaSource).
  PayloadAccessor(FileSystemPath const& mediaRoot, FileSystemPath const& proxyPath,
                  FileSystemPath const& imagePath,
                  std::shared_ptr<PayloadProxy::ProxyFileDataStore> store,
                  std::vector<ConfigurationData::VolumeInfo>& volumes,
                  PayloadMediaSource::DatabaseView const& view);

  FileSystemPath proxyPath;
  std::shared_ptr<PayloadProxy::ProxyFileDataStore> proxyStore;
  bool isDriver;
  PayloadMediaSource mediaSource;
};
