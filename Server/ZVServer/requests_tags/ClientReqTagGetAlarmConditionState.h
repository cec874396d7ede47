#pragma once

// Tag Get Alarm Condition State (type 38): the state of one alarm condition
// with the values of the attributes asked for. Request: tag name; condition
// name; u32 count (below MaxAttributes); count u32 attribute ids. Reply:
// success block; the condition state.
#include <cstdint>

#include "ClientReqTag.h"
#include "TagAlarmConditionState.h"
#include <string>
#include <vector>

class SERVER_API ClientReqTagGetAlarmConditionState : public ClientReqTag {
public:
    static ClientRequestMetadata const g_ReqMetadata_TagGetAlarmConditionState;
    static constexpr uint32_t MaxBodySize = 65536;

    explicit ClientReqTagGetAlarmConditionState(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;
    // Attribute ids a request may hold: the count is below this.
    static constexpr uint32_t MaxAttributes = 4096;
    // Characters of a condition name.
    static constexpr unsigned MaxConditionNameLength = 64;

private:
    std::string m_ConditionName;
    uint32_t m_AttributeCount = 0;
    std::vector<unsigned int> m_AttributeIds;
    CTagAlarmConditionState m_State;
};
