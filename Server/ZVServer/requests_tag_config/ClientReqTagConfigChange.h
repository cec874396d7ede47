#pragma once

// Tag Config Change (type 23): one edit of the tag tree. Request: tag name,
// change code (i32), parameter (string). The code picks the operation and
// what tag name and parameter mean:
//   1 add a tag (parent folder, type name)      5 move (tag, destination folder)
//   2 add a folder (parent, new name)           6 set the configuration text
//   3 delete the tag                            7 add a template folder
//   4 rename (tag, new name)                    8 add a folder linked to a template
// Reply: success block, result name and full name (adds), link version above
// 19 the tag files rewritten by a rename or move, from 48 the changes in
// folders linked to templates.
#include <cstdint>
#include <string>

#include "ClientReqTag.h"
#include "LinkedTagChanges.h"
#include "TagFileList.h"

class SERVER_API ClientReqTagConfigChange : public ClientReqTag {
public:
    static ClientRequestMetadata const g_ReqMetadata_TagConfigChange;

    explicit ClientReqTagConfigChange(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;

private:
    int32_t m_ChangeCode = 0;
    std::string m_Parameter;
    std::string m_ResultName;
    std::string m_ResultFullName;
    CTagFileList m_TagFiles;
    LinkedTagChanges m_LinkedChanges;
};
