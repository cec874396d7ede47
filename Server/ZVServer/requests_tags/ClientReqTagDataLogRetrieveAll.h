#pragma once

// Tag Data Log Retrieve All (type 75): a tag's log files, or with an empty
// tag name the server's own log files and its start summary, packed for
// download. Runs on the work-queue thread, as it reads files. The server's
// files need the Configure right in rights zone 0 (message 938 otherwise).
// Request: tag name. Reply: success block; the files (empty on failure).
#include <cstdint>

#include "ClientReqTag.h"
#include "TagLogFiles.h"

class SERVER_API ClientReqTagDataLogRetrieveAll : public ClientReqTag {
public:
    static ClientRequestMetadata const g_ReqMetadata_TagDataLogRetrieveAll;
    static constexpr uint32_t MaxBodySize = 65536;

    explicit ClientReqTagDataLogRetrieveAll(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;
    bool ProcessOnWorkQueue() const override { return true; }

private:
    void AddServerLogFiles();

    // Read on the link's thread: whether the client may have the server's files.
    bool m_bMayReadServerFiles = false;
    TagLogFiles m_Files;
};
