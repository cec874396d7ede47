#pragma once

// Tag File Write (type 43, one file) and Tag File Write Multiple (type 63,
// a u32 count of at most 16 first). Request: tag name, then the files: from
// link version 54 each file's name (at most 24) and envelope; below 54 first
// every name with its content length (u32), then every content's raw bytes
// in the same order. Reply: success block, the write log (the messages of
// the files written, such as a compilation's).
//
// The files are written while the body is read, so that their contents move
// from the request into the tags without a copy; every file is read before
// the first one is written, so a body that fails to read writes nothing. The
// files are written in order, each under the configuration lock on its own,
// and the first refusal stops the rest. An empty content removes the file.
#include <cstdint>
#include <string>
#include <vector>

#include "ClientReqTag.h"
#include "OutputLog.h"
#include "TagFileContent.h"

class SERVER_API ClientReqTagFileWrite : public ClientReqTag {
public:
    static ClientRequestMetadata const g_ReqMetadata_TagFileWrite;
    static ClientRequestMetadata const g_ReqMetadata_TagFileWriteMultiple;
    // The most files one request may carry.
    static constexpr uint32_t MaxFiles = 16;

    ClientReqTagFileWrite(CClientLink* link, bool multiple);
    static CClientReq* CreateSingle(CClientLink* link, uint16_t version);
    static CClientReq* CreateMultiple(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;

private:
    void ReadFiles(CBinaryInput& in);
    void WriteFiles();

    bool m_bMultiple;
    uint32_t m_FileCount = 0;
    std::vector<std::string> m_FileNames;
    std::vector<TagFileContent> m_Contents;
    std::vector<uint32_t> m_LegacyLengths;
    COutputLogToRawList m_WriteLog;
};
