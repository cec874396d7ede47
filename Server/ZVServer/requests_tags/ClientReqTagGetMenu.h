#pragma once

// Tag Get Menu (type 25): the menu a client shows for a tag. Request: tag
// name; above link version 63 a flag that takes part in choosing the
// commands; the menu request (the parts wanted). Reply: success block; the
// menu with the parts supplied.
#include <cstdint>

#include "ClientReqTag.h"
#include "TagMenuData.h"

class SERVER_API ClientReqTagGetMenu : public ClientReqTag {
public:
    static ClientRequestMetadata const g_ReqMetadata_TagGetMenu;
    static constexpr uint32_t MaxBodySize = 65536;
    // Link version above which the request carries the flag.
    static constexpr uint16_t FlagAbove = 63;

    explicit ClientReqTagGetMenu(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;

private:
    bool m_bFlag = false;
    CTagMenuData m_Menu;
};
