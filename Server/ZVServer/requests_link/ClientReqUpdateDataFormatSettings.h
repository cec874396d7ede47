#pragma once

// Update Data Format Settings (type 78): replaces the client's data format
// settings on the link; the reply is empty.
#include "ClientReq.h"
#include "DataFormatSettings.h"

class SERVER_API ClientReqUpdateDataFormatSettings : public CClientReq {
public:
    static ClientRequestMetadata const g_ReqMetadata_UpdateDataFormatSettings;

    explicit ClientReqUpdateDataFormatSettings(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;

private:
    CDataFormatSettings m_DataFormatSettings;
};
