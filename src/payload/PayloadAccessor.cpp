/*
 * Ties one proxy file to its loaded store and to the media source that says where the payload is
 * read from. The three constructors differ only in how the media source reaches the
 * installed-products database: it opens its own session, uses the caller's, or uses a view read
 * beforehand. isDriver starts false, and LoadPayloadAccessors sets it afterwards on at most one
 * accessor per load.
 */
#include "payload/PayloadAccessor.h"

// The store pointer is copied, not moved, because mediaSource needs it as well; both then share
// one store.
PayloadAccessor::PayloadAccessor(FileSystemPath const& mediaRoot, FileSystemPath const& proxyPath,
                                 FileSystemPath const& imagePath,
                                 std::shared_ptr<PayloadProxy::ProxyFileDataStore> store,
                                 std::vector<ConfigurationData::VolumeInfo>& volumes)
    : proxyPath(proxyPath),
      proxyStore(store),
      isDriver(false),
      mediaSource(mediaRoot, imagePath, store, volumes) {}

PayloadAccessor::PayloadAccessor(FileSystemPath const& mediaRoot, FileSystemPath const& proxyPath,
                                 FileSystemPath const& imagePath,
                                 std::shared_ptr<PayloadProxy::ProxyFileDataStore> store,
                                 std::vector<ConfigurationData::VolumeInfo>& volumes,
                                 vuskiSession* session)
    : proxyPath(proxyPath),
      proxyStore(store),
      isDriver(false),
      mediaSource(mediaRoot, imagePath, store, volumes, session) {}

PayloadAccessor::PayloadAccessor(FileSystemPath const& mediaRoot, FileSystemPath const& proxyPath,
                                 FileSystemPath const& imagePath,
                                 std::shared_ptr<PayloadProxy::ProxyFileDataStore> store,
                                 std::vector<ConfigurationData::VolumeInfo>& volumes,
                                 PayloadMediaSource::DatabaseView const& view)
    : proxyPath(proxyPath),
      proxyStore(store),
      isDriver(false),
      mediaSource(mediaRoot, imagePath, store, volumes, view) {}
