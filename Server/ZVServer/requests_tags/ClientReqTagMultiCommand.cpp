/*
 * Runs a client's list of tag commands as one asynchronous request. ProcessRequest posts the first
 * command and leaves the request open; each completion then comes in through SetAsyncReply, which
 * builds the reply once the last command is done. Results are kept in m_Commands, beside the
 * commands they belong to.
 */
#include "ClientReqTagMultiCommand.h"

#include <stdexcept>

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "Database.h"
#include "TagCompletionCodes.h"

ClientRequestMetadata const ClientReqTagMultiCommand::g_ReqMetadata_TagMultiCommand = {
    "Tag Multi Command", 14, MaxBodySize, &ClientReqTagMultiCommand::Create};

ClientReqTagMultiCommand::ClientReqTagMultiCommand(CClientLink* link)
    : CClientReqAsync(g_ReqMetadata_TagMultiCommand, link)
{
}

CClientReq* ClientReqTagMultiCommand::Create(CClientLink* link, uint16_t)
{
    return new ClientReqTagMultiCommand(link);
}

void ClientReqTagMultiCommand::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    if (!m_Commands.LoadTagCommandListRequest(m_LinkVersion, in))
        throw std::invalid_argument("invalid value encoding");
}

ClientRequestResult ClientReqTagMultiCommand::ProcessRequest()
{
    // An empty list would never get a completion to finish it, so it is answered at once.
    if (m_Commands.GetCount() == 0)
        return ClientRequestComplete;
    if (m_pTagDatabase == nullptr) {
        // Nothing can run the commands: each stays failed as not running.
        for (unsigned i = 0; i < m_Commands.GetCount(); ++i)
            m_Commands.GetTagCommand(i).m_Result = TagCompletionNotRunning;
        return ClientRequestComplete;
    }
    m_Current = 0;
    PostListedTagCommand(m_Commands, m_Current);
    return ClientRequestIncomplete;
}

bool ClientReqTagMultiCommand::SetAsyncReply(std::string const&, uint8_t completionCode,
                                             std::string const& errorText, TaskQueueReq*)
{
    // False means that commands are still outstanding, so the request stays open and no reply is
    // built.
    if (!CompleteListedTagCommand(m_Commands, m_Current, completionCode, errorText))
        return false;
    // One successful command is enough to count as a change, and it is noted once for the whole
    // list, after its last command.
    for (unsigned i = 0; i < m_Commands.GetCount(); ++i)
        if (m_Commands.GetTagCommand(i).m_Result == TagCompletionSuccess) {
            NoteChangeMade();
            break;
        }
    return BuildClientReply(m_ReplyBuffer);
}

bool ClientReqTagMultiCommand::BuildClientReply(CBinaryOutput& out)
{
    m_Commands.SaveTagCommandListReply(out);
    return true;
}

bool ClientReqTagMultiCommand::BuildUnansweredRoutedReply(uint8_t completionCode, std::string const& text)
{
    for (unsigned index = 0; index < m_Commands.GetCount(); ++index) {
        m_Commands.GetTagCommand(index).m_Result = completionCode;
        m_Commands.GetTagCommand(index).m_Message = text;
    }
    // Emptied first so that the buffer holds this reply alone.
    m_ReplyBuffer.Clear();
    return BuildClientReply(m_ReplyBuffer);
}
