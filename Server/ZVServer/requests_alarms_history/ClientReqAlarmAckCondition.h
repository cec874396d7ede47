#pragma once

// Alarm Ack Condition (type 13): acknowledges one alarm condition of a tag.
// Request: tag name (at most 254 characters), condition name (at most 64),
// the time of the activation being acknowledged, its u32 cookie, a comment
// (at most 256) and a user name (at most 64). Reply, once the tag's task has
// carried it out: u8 completion code and the error text.
//
// The acknowledgement is recorded in the name of the user logged on to the
// link; the user name a client sends is read and not used, so no client can
// acknowledge in another user's name.
#include <cstdint>
#include <string>

#include "ClientReq.h"
#include "ZVTimestamp.h"

class SERVER_API CClientReqAlarmAckCondition : public CClientReqAsync {
public:
    static ClientRequestMetadata const g_ReqMetadata_AlarmAckCondition;
    static constexpr unsigned MaxTagNameLength = 254;
    static constexpr unsigned MaxConditionNameLength = 64;
    static constexpr unsigned MaxCommentLength = 256;
    static constexpr unsigned MaxUserNameLength = 64;
    // From this link log level the request is logged.
    static constexpr int RequestLogLevel = 3;

    explicit CClientReqAlarmAckCondition(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;
    bool SetAsyncReply(std::string const& tagName, uint8_t completionCode, std::string const& errorText,
                       TaskQueueReq* request) override;

private:
    std::string m_TagName;
    std::string m_ConditionName;
    CZVTimestamp m_ActiveTime;
    uint32_t m_Cookie = 0;
    std::string m_Comment;
    uint8_t m_CompletionCode = 0;
    std::string m_ErrorText;
};
