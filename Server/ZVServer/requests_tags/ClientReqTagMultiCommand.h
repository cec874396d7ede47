#pragma once

// Tag Multi Command (type 14): a list of tag commands run one after another
// in list order, each posted only when the previous one has completed; a
// failing command does not stop the ones after it. The reply carries each
// command's result code and error text in list order. The link stays
// pending (sending keep-alives) through every command.
#include <cstdint>

#include "ClientReq.h"
#include "TagCommandList.h"

class SERVER_API ClientReqTagMultiCommand : public CClientReqAsync {
public:
    static ClientRequestMetadata const g_ReqMetadata_TagMultiCommand;
    static constexpr uint32_t MaxBodySize = 65536;

    explicit ClientReqTagMultiCommand(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;
    bool SetAsyncReply(std::string const& summary, uint8_t completionCode, std::string const& errorText,
                       TaskQueueReq* request) override;

private:
    CTagCommandList m_Commands;
    unsigned m_Current = 0;
};
