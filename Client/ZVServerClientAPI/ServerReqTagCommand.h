#pragma once

// DBI TagCommand (type 12): runs one command with up to four arguments on a
// tag. The reply gives the command's description, a result code (0 success),
// from link version 65 the command's output value, and the error text.
#include <string>

#include "ServerReqTag.h"
#include "Value.h"

class CLIENT_API ServerReqTagCommand : public ServerReqTag {
public:
    static constexpr uint16_t Type = 12;
    static constexpr unsigned MaxArguments = 4;
    // Link versions from which the reply carries the description, and above
    // which it carries the output value.
    static constexpr uint16_t DescriptionVersion = 48;
    static constexpr uint16_t OutputValueAbove = 64;

    // More than MaxArguments arguments make the request fail to save.
    ServerReqTagCommand(std::string tagName, std::string commandName, unsigned argumentCount,
                        CValue const* arguments, uint32_t callerValue = 0);

    uint16_t GetType() const override { return Type; }
    char const* GetTypeName() const override { return "DBI TagCommand"; }
    bool SaveRequest(uint16_t linkVersion, CBinaryOutput& out) override;
    bool LoadReply(uint16_t linkVersion, uint32_t length, CBinaryInput& in) override;
    // Message 263 when the error text is empty, else 264 and 265 and the
    // error text line by line.
    void LogResult(CErrorLog& log) const override;

    // "<command>( <literal>, ... )", or "<command>()" without arguments.
    void GetTagCommandSummary(std::string& text) const;
    bool RequestSucceeded() const { return m_ResultCode == 0; }
    uint8_t GetResultCode() const { return m_ResultCode; }
    std::string const& GetErrorText() const { return m_ErrorText; }
    std::string const& GetDescription() const { return m_Description; }
    CValue const& GetOutputValue() const { return m_Output; }

private:
    std::string m_CommandName;
    unsigned m_ArgumentCount;
    CValue m_Arguments[MaxArguments];
    std::string m_Description;
    uint8_t m_ResultCode = 1;
    CValue m_Output;
    std::string m_ErrorText;
};
