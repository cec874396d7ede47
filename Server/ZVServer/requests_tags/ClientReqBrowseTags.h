#pragma once

// Browse Tags (type 66): the tags below a folder (wide string of at most 254
// characters) whose type matches a reference filter. Reply: bool success,
// the messages of the look-up, the tag list.
#include <cstdint>
#include <string>

#include "OutputLog.h"
#include "TagList.h"
#include "ZVTagReferenceFilter.h"
#include "ClientReq.h"

class SERVER_API CClientReqBrowseTags : public CClientReq {
public:
    static ClientRequestMetadata const g_ReqMetadata_BrowseTags;
    // Characters of the folder name a client may send.
    static constexpr unsigned MaxFolderNameLength = 254;

    explicit CClientReqBrowseTags(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;

private:
    std::string m_FolderName;
    CZVTagReferenceFilter m_Filter;
    bool m_bResult = false;
    COutputLogToRawList m_Errors;
    CTagList m_Tags;
};
