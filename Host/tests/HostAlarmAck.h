#pragma once

// The acknowledgement a client sends for an alarm's condition, for the
// host's tests.
#include <cstdint>
#include <string>
#include <utility>

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "ServerReq.h"
#include "ZVTimestamp.h"

namespace host_alarms {

// Alarm Ack Condition (type 13) of the instance that became active at
// activeMs with the cookie given, with a comment; the reply is a completion
// code (0 success) and an error text.
class AckCondition : public CServerReq {
public:
    AckCondition(std::string tag, std::string condition, uint64_t activeMs, uint32_t cookie, std::string comment)
        : m_Tag(std::move(tag)), m_Condition(std::move(condition)), m_ActiveMs(activeMs), m_Cookie(cookie),
          m_Comment(std::move(comment))
    {
    }
    uint16_t GetType() const override { return 13; }
    char const* GetTypeName() const override { return "Alarm Ack Condition"; }
    bool SaveRequest(uint16_t, CBinaryOutput& out) override
    {
        CZVTimestamp active;
        active.SetVMTimeMS(static_cast<int64_t>(m_ActiveMs));
        out << m_Tag << m_Condition << active << m_Cookie << m_Comment << std::string();
        return true;
    }
    bool LoadReply(uint16_t, uint32_t, CBinaryInput& in) override
    {
        in >> m_Code >> m_Text;
        m_bComplete = true;
        return true;
    }
    uint8_t m_Code = 0xff;
    std::string m_Text;

private:
    std::string m_Tag;
    std::string m_Condition;
    uint64_t m_ActiveMs;
    uint32_t m_Cookie;
    std::string m_Comment;
};

}  // namespace host_alarms
