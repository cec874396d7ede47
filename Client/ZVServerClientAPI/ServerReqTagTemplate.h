#pragma once

// Tag Template (type 79): one template operation on a tag, with an optional
// text; the reply is the success flag and messages.
#include "ServerReqTag.h"

class CLIENT_API ServerReqTagTemplate : public ServerReqTag {
public:
    static constexpr uint16_t Type = 79;

    ServerReqTagTemplate(std::string tagName, uint8_t operation, std::string text = std::string())
        : ServerReqTag(0, std::move(tagName)), m_Operation(operation), m_Text(std::move(text))
    {
    }

    uint16_t GetType() const override { return Type; }
    char const* GetTypeName() const override { return "Tag Template"; }
    bool SaveRequest(uint16_t linkVersion, CBinaryOutput& out) override;
    bool LoadReply(uint16_t linkVersion, uint32_t length, CBinaryInput& in) override;

private:
    uint8_t m_Operation;
    std::string m_Text;
};
