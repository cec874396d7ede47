#pragma once

// DBI MultiTagCommand (type 14): several tag commands in one request; the
// reply gives each one's result code and message.
#include "ServerReqTag.h"
#include "TagCommandList.h"

class CServerLink;

class CLIENT_API ServerReqTagMultiCommand : public ServerReqTag {
public:
    static constexpr uint16_t Type = 14;

    explicit ServerReqTagMultiCommand(uint32_t callerValue = 0) : ServerReqTag(callerValue, std::string()) {}

    uint16_t GetType() const override { return Type; }
    char const* GetTypeName() const override { return "DBI MultiTagCommand"; }
    bool SaveRequest(uint16_t linkVersion, CBinaryOutput& out) override;
    bool LoadReply(uint16_t linkVersion, uint32_t length, CBinaryInput& in) override;

    // Appends a command; false (nothing appended) above four arguments.
    bool AddTagCommand(uint32_t callerValue, std::string const& tagName, std::string const& commandName,
                       unsigned argumentCount, CValue const* arguments);
    // Runs each entry as its own tag command on the link, storing result code
    // and error text in the entry; false at the first one that could not be
    // completed.
    bool SyncExecuteAsSeparateTagCommands(CServerLink* link);

    CTagCommandList const& GetCommands() const { return m_Commands; }

private:
    CTagCommandList m_Commands;
};
