#pragma once

// An asynchronous server link for configuration clients: on every
// connection it first fetches the server's tag metadata (Get Metadata),
// through a cache file "<server>_<port>.zvmet" in the cache folder, and only
// then tells the application that it is connected, followed by the metadata.
//
// The cache file's name comes from the server name and port the user typed:
// every character outside [A-Za-z0-9._-], and every leading dot, becomes "_",
// so that no name leads outside the cache folder.
#include <string>

#include "AsyncServerLinkThread.h"
#include "TagMetadata.h"
#include "ZVFilePath.h"

class CDataFormatSettings;

class CLIENT_API ClientAsyncServerLinkWithMetadata : public AsyncServerLinkThread {
public:
    static constexpr char const* CacheFileExtension = ".zvmet";

    explicit ClientAsyncServerLinkWithMetadata(AsyncServerLinkCallback* callback);

    void SetCacheFolder(CZVFilePath const& folder) { m_CacheFolder = folder; }
    CZVFilePath const& GetCacheFolder() const { return m_CacheFolder; }
    // The cache file name of the parameters (no folder).
    static std::string GetCacheFileName(CLinkParameters const& parameters);
    CTagMetadata const& GetTagMetadata() const { return m_Metadata; }

    // Queues Update Data Format Settings when connected to a server that
    // takes it (link version above 43); otherwise does nothing. True when
    // queued.
    bool UpdateDataFormatSettings(CDataFormatSettings const& settings);

    void OnAppConnectionStateChange(ConnectionState state) override;
    void OnAppRequestComplete(CServerReq* req) override;

    // The application's side, on its own thread.
    virtual void OnConnectionStateChange(ConnectionState state, std::string const& statusText) = 0;
    virtual void OnMetadataAvailable() = 0;
    virtual void OnRequestComplete(CServerReq* req) = 0;

private:
    CZVFilePath m_CacheFolder;
    CTagMetadata m_Metadata;
};
