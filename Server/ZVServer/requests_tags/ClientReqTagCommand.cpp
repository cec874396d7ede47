/*
 * Runs one command on a tag for two request types that differ in how their arguments are read.
 * ProcessRequest hands the command to the database and returns incomplete; SetAsyncReply later
 * stores the outcome and builds the reply from it. Without a database the request completes at
 * once with a not-running code. BuildClientReply only writes out members, so the outcome must be
 * stored before it runs.
 */
#include "ClientReqTagCommand.h"

#include <stdexcept>

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "Database.h"
#include "TagCompletionCodes.h"
#include "TaskQueueReq.h"
#include "TextOutputString.h"

ClientRequestMetadata const ClientReqTagCommand::g_ReqMetadata_TagFunction = {"Tag Function", 9, MaxBodySize,
                                                                            &ClientReqTagCommand::CreateFunction};
ClientRequestMetadata const ClientReqTagCommand::g_ReqMetadata_TagCommand = {"Tag Command", 12, MaxBodySize,
                                                                           &ClientReqTagCommand::CreateCommand};

ClientReqTagCommand::ClientReqTagCommand(CClientLink* link, bool isCommand)
    : CClientReqAsync(isCommand ? g_ReqMetadata_TagCommand : g_ReqMetadata_TagFunction, link),
      m_bIsCommand(isCommand)
{
}

CClientReq* ClientReqTagCommand::CreateFunction(CClientLink* link, uint16_t)
{
    return new ClientReqTagCommand(link, false);
}

CClientReq* ClientReqTagCommand::CreateCommand(CClientLink* link, uint16_t)
{
    return new ClientReqTagCommand(link, true);
}

void ClientReqTagCommand::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    in.ReadWString(MaxTagNameLength, m_TagName);
    in.ReadWString(MaxCommandNameLength, m_CommandName);
    if (m_bIsCommand) {
        in >> m_ArgumentCount;
        // m_Arguments is a fixed array of four, so the count is checked before the loop fills it:
        // 4 passes, 5 throws.
        if (m_ArgumentCount > MaxArguments)
            throw std::length_error("too many arguments");
        for (unsigned i = 0; i < m_ArgumentCount; ++i)
            if (!m_Arguments[i].LoadValue(m_LinkVersion, in))
                throw std::invalid_argument("invalid value encoding");
        return;
    }
    if (!m_Arguments[0].LoadValue(m_LinkVersion, in))
        throw std::invalid_argument("invalid value encoding");
    m_ArgumentCount = m_Arguments[0].GetType() == ET_UNDEFINED ? 0 : 1;
}

ClientRequestResult ClientReqTagCommand::ProcessRequest()
{
    if (m_LogLevel >= ExecuteLogLevel) {
        // The argument text is built only when the line will be logged; two arguments are joined
        // as "a, b".
        CTextOutputString arguments;
        for (unsigned i = 0; i < m_ArgumentCount; ++i) {
            if (i > 0)
                arguments.WriteString(", ");
            m_Arguments[i].GetDeclaration(arguments);
        }
        PrintInfo(ExecuteLogLevel, "Execute: %s.%s( %s )...", m_TagName.c_str(), m_CommandName.c_str(),
                  arguments.GetCStr());
    }
    if (m_pTagDatabase == nullptr) {
        // Nothing can run the command: answered at once as not running.
        m_Summary = "Tag command '" + m_CommandName + "'";
        m_CompletionCode = TagCompletionNotRunning;
        return ClientRequestComplete;
    }
    // The completion reaches this handler as a message to its link.
    m_pTagDatabase->ExecuteTagCommand(m_ClientAccessContext, m_TagName, m_CommandName, m_ArgumentCount, m_Arguments,
                                      m_pTagRequestCallback, {m_pTcpServer, m_LinkId, m_RequestId});
    return ClientRequestIncomplete;
}

bool ClientReqTagCommand::SetAsyncReply(std::string const& summary, uint8_t completionCode,
                                        std::string const& errorText, TaskQueueReq* request)
{
    m_Summary = summary;
    m_CompletionCode = completionCode;
    m_ErrorText = errorText;
    // A null request, or one of another type, makes the cast null and leaves m_Output untouched.
    if (auto* command = dynamic_cast<TaskQueueReqTagCommand*>(request))
        command->MoveOutputArg(m_Output);
    // A command that ended with any other code is not noted as a change.
    if (completionCode == TagCompletionSuccess)
        NoteChangeMade();
    return BuildClientReply(m_ReplyBuffer);
}

bool ClientReqTagCommand::BuildClientReply(CBinaryOutput& out)
{
    // A link at version 47 gets the code and error text, versions 48 to 64 get the summary in
    // front as well, and from 65 the output value stands between code and error text. Nothing in
    // the reply marks an omitted field, so the client has to apply the same limits.
    if (m_LinkVersion > SummaryAbove)
        out << m_Summary;
    out << m_CompletionCode;
    if (m_LinkVersion > OutputValueAbove)
        m_Output.SaveValue(m_LinkVersion, out);
    out << m_ErrorText;
    return true;
}

bool ClientReqTagCommand::BuildUnansweredRoutedReply(uint8_t completionCode, std::string const& text)
{
    m_CompletionCode = completionCode;
    m_Summary = text;
    // Links of version 47 or below get no summary, so the text also goes into the error text,
    // which is written for every version.
    m_ErrorText = text;
    // Without this, bytes already in the buffer would stand ahead of the new reply.
    m_ReplyBuffer.Clear();
    return BuildClientReply(m_ReplyBuffer);
}
