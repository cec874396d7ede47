#pragma once

// Tag Get Status (type 35): the status lines of a run-time tag (its quality,
// timers, errors), or of the server for an empty tag name, with the success
// flag and messages of the tag database.
#include "ServerReqTag.h"
#include "TagStatusReport.h"

class CLIENT_API ServerReqTagGetStatus : public ServerReqTag {
public:
    static constexpr uint16_t Type = 35;

    explicit ServerReqTagGetStatus(std::string tagName, uint32_t callerValue = 0)
        : ServerReqTag(callerValue, std::move(tagName))
    {
    }

    uint16_t GetType() const override { return Type; }
    char const* GetTypeName() const override { return "Tag Get Status"; }
    bool SaveRequest(uint16_t linkVersion, CBinaryOutput& out) override;
    bool LoadReply(uint16_t linkVersion, uint32_t length, CBinaryInput& in) override;

    CTagStatusReport const& GetReport() const { return m_Report; }

private:
    CTagStatusReport m_Report;
};
