#pragma once

// Tag Function (type 9) and Tag Command (type 12): one command run on one
// tag, in the tag's task. The handler posts the command and the reply is
// built when the task reports the end (through the server's tag request
// callback and the tag-complete link message); meanwhile the link sends
// keep-alives.
//
// Request 12: tag name (at most 254), command name (at most 32), u8 argument
// count (at most 4), the values. Request 9: tag name, command name, one
// value, which counts as no argument when its type is undefined.
// Reply: above link version 47 the command summary; the completion code (0
// success); above 64 the output value; the error text.
#include <cstdint>
#include <string>

#include "ClientReq.h"
#include "Value.h"

class SERVER_API ClientReqTagCommand : public CClientReqAsync {
public:
    static ClientRequestMetadata const g_ReqMetadata_TagFunction;
    static ClientRequestMetadata const g_ReqMetadata_TagCommand;
    static constexpr uint32_t MaxBodySize = 65536;
    static constexpr unsigned MaxTagNameLength = 254;
    static constexpr unsigned MaxCommandNameLength = 32;
    static constexpr unsigned MaxArguments = 4;
    // Link versions above which the reply carries the summary and the output.
    static constexpr uint16_t SummaryAbove = 47;
    static constexpr uint16_t OutputValueAbove = 64;
    // Log level of the "Execute" line.
    static constexpr int ExecuteLogLevel = 2;

    ClientReqTagCommand(CClientLink* link, bool isCommand);
    static CClientReq* CreateFunction(CClientLink* link, uint16_t version);
    static CClientReq* CreateCommand(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;
    bool SetAsyncReply(std::string const& summary, uint8_t completionCode, std::string const& errorText,
                       TaskQueueReq* request) override;

private:
    bool m_bIsCommand;
    std::string m_TagName;
    std::string m_CommandName;
    uint8_t m_ArgumentCount = 0;
    CValue m_Arguments[MaxArguments];
    std::string m_Summary;
    uint8_t m_CompletionCode = 2;
    CValue m_Output;
    std::string m_ErrorText;
};
