#pragma once

// Auto Detect Start (type 46): starts the link's detection. Scanning serial
// lines and networks needs the Configure right in rights zone 0 (message
// 938 otherwise). Request: the parameters at the link version. Reply: bool
// started; the messages.
#include <cstdint>

#include "ClientReq.h"
#include "AutoDetectParameters.h"
#include "OutputLog.h"

class SERVER_API CClientReqAutoDetectStart : public CClientReq {
public:
    static ClientRequestMetadata const g_ReqMetadata_AutoDetectStart;
    static constexpr uint32_t MaxBodySize = 256;

    explicit CClientReqAutoDetectStart(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;

private:
    CAutoDetectParameters m_Parameters;
    bool m_bStarted = false;
    COutputLogToRawList m_Errors;
};
