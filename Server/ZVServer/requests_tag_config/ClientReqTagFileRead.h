#pragma once

// Tag File Read (type 42): one file of a tag, in its stored envelope.
// Request: tag name, file name (at most 24 characters: the extension).
// Reply: success block, file-exists flag, above link version 57 the
// linked-to-template flag, the content (below link version 54 the legacy
// length-and-bytes form, from 54 the envelope), the file's own log.
#include <string>

#include "ClientReqTag.h"
#include "OutputLog.h"
#include "TagFileContent.h"

class SERVER_API ClientReqTagFileRead : public ClientReqTag {
public:
    static ClientRequestMetadata const g_ReqMetadata_TagFileRead;
    // Characters of a file name a client may send.
    static constexpr unsigned MaxFileNameLength = 24;
    // Link versions from which the content goes in its envelope and the
    // linked flag is sent.
    static constexpr uint16_t EnvelopeLinkVersion = 54;
    static constexpr uint16_t LinkedFlagLinkVersion = 58;

    explicit ClientReqTagFileRead(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;

    // The exists and linked flags and the content as the link version wants
    // them (shared with the graphic page read).
    static void SaveFileReply(uint16_t linkVersion, bool exists, bool linked, TagFileContent const& content,
                              CBinaryOutput& out);

private:
    std::string m_FileName;
    bool m_bFileExists = false;
    bool m_bLinkedToTemplate = false;
    TagFileContent m_Content;
    COutputLogToRawList m_FileLog;
};
