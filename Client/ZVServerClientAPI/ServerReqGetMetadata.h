#pragma once

// Get Metadata (type 21): the server's tag metadata through a cache file.
// The request says whether a valid cached copy exists and, if so, its link
// version and timestamp; the server sends new content only when the copy is
// out of date. The cache file (u16 link version, 8-byte timestamp, content)
// is then loaded into the CTagMetadata given.
#include "ClientCachedFile.h"
#include "ServerReq.h"
#include "ZVFilePath.h"

class CTagMetadata;

class CLIENT_API CServerReqGetMetadata : public CServerReq {
public:
    static constexpr uint16_t Type = 21;

    // The metadata is not owned and must outlive the request.
    CServerReqGetMetadata(CZVFilePath const& cacheFile, CTagMetadata& metadata);

    uint16_t GetType() const override { return Type; }
    char const* GetTypeName() const override { return "DBI GetMetadata"; }
    // Fails with error kind 4 and the system error when the cache file's
    // mutex cannot be opened.
    bool SaveRequest(uint16_t linkVersion, CBinaryOutput& out) override;
    // A cache file whose content does not load is removed (the next
    // connection fetches it again) and leaves the metadata empty and the
    // request's error set.
    bool LoadReply(uint16_t linkVersion, uint32_t length, CBinaryInput& in) override;

    // Whether the server sent the content (false: the cached copy was used).
    bool ContentWasSent() const { return m_CachedFile.HasNewContent(); }
    bool IsMetadataLoaded() const { return m_CachedFile.m_bLoaded; }
    CZVFilePath const& GetCacheFile() const { return m_CachedFile.GetPath(); }

private:
    class CachedFile : public CClientCachedFile {
    public:
        CachedFile(CZVFilePath const& path, CTagMetadata& metadata) : CClientCachedFile(path), m_Metadata(metadata) {}
        void OnUpdateCachedFileContent(CBinaryInput& in) override;

        CTagMetadata& m_Metadata;
        bool m_bLoaded = false;
        std::string m_LoadError;
    };

    CachedFile m_CachedFile;
};
