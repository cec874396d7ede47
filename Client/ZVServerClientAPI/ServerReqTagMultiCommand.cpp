/*
 * Collects tag commands in a list and runs them either as one request or one by one over a link.
 * Both ways store the results in the same list entries, so callers read them through GetCommands
 * in either case.
 */
#include "ServerReqTagMultiCommand.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "ServerLink.h"
#include "ServerReqTagCommand.h"

bool ServerReqTagMultiCommand::SaveRequest(uint16_t linkVersion, CBinaryOutput& out)
{
    m_Commands.SaveTagCommandListRequest(linkVersion, out);
    return true;
}

bool ServerReqTagMultiCommand::LoadReply(uint16_t, uint32_t, CBinaryInput& in)
{
    m_Commands.LoadTagCommandListReply(in);
    m_bComplete = true;
    return true;
}

bool ServerReqTagMultiCommand::AddTagCommand(uint32_t callerValue, std::string const& tagName,
                                             std::string const& commandName, unsigned argumentCount,
                                             CValue const* arguments)
{
    if (argumentCount > CTagCommandList::MaxArguments)
        return false;
    // Stands in when there are no arguments, so the caller's pointer isn't used and may be null.
    CValue none;
    m_Commands.AddTagCommand(tagName, commandName.c_str(), argumentCount > 0 ? arguments : &none);
    // The new entry is the last one; caller value, count and arguments are filled in afterwards.
    CTagCommandList::TagCommand& command = m_Commands.GetTagCommand(m_Commands.GetCount() - 1);
    command.m_CallerWord = callerValue;
    command.m_ArgumentCount = static_cast<uint8_t>(argumentCount);
    for (unsigned i = 0; i < argumentCount; ++i)
        command.m_Arguments[i] = arguments[i];
    return true;
}

bool ServerReqTagMultiCommand::SyncExecuteAsSeparateTagCommands(CServerLink* link)
{
    for (unsigned i = 0; i < m_Commands.GetCount(); ++i) {
        CTagCommandList::TagCommand& command = m_Commands.GetTagCommand(i);
        ServerReqTagCommand request(command.m_TagName, command.m_CommandName, command.m_ArgumentCount,
                                    command.m_Arguments, command.m_CallerWord);
        // Stops at the first failure: earlier entries keep their new results, later ones aren't
        // run. A command that completes with a nonzero result code doesn't stop the loop.
        if (!link->ProcessRequest(&request) || !request.IsComplete())
            return false;
        command.m_Result = request.GetResultCode();
        command.m_Message = request.GetErrorText();
    }
    return true;
}
