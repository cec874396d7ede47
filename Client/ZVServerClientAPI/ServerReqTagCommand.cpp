/*
 * Sends one command for a tag and turns the reply into a result code, an output value and an error
 * text. The constructor copies the arguments, SaveRequest writes them after the names, and
 * LoadReply reads the fields back in the order of the wire, leaving out those an older link
 * doesn't carry. LogResult then reports the outcome, using the same one-line summary of the call
 * that GetTagCommandSummary gives to others.
 */
#include "ServerReqTagCommand.h"

#include <algorithm>

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "ClientApiModule.h"
#include "ErrorLog.h"
#include "OutputLog.h"
#include "TextOutputString.h"

ServerReqTagCommand::ServerReqTagCommand(std::string tagName, std::string commandName, unsigned argumentCount,
                                         CValue const* arguments, uint32_t callerValue)
    : ServerReqTag(callerValue, std::move(tagName)), m_CommandName(std::move(commandName)),
      m_ArgumentCount(argumentCount)
{
    // Copies no more than the array holds but keeps the full count, so that SaveRequest can still
    // refuse the request.
    for (unsigned i = 0; i < std::min(argumentCount, MaxArguments); ++i)
        m_Arguments[i] = arguments[i];
}

bool ServerReqTagCommand::SaveRequest(uint16_t linkVersion, CBinaryOutput& out)
{
    // Checked before anything is written, so a refused request leaves the output untouched.
    if (m_ArgumentCount > MaxArguments) {
        SetError(CServerReq::ErrorRequest, m_ArgumentCount, "A tag command takes at most 4 arguments.");
        return false;
    }
    out << m_TagName << m_CommandName << static_cast<uint8_t>(m_ArgumentCount);
    for (unsigned i = 0; i < m_ArgumentCount; ++i)
        m_Arguments[i].SaveValue(linkVersion, out);
    return true;
}

bool ServerReqTagCommand::LoadReply(uint16_t linkVersion, uint32_t, CBinaryInput& in)
{
    // Below version 48 the text is made up here: command Start gives "Tag Command 'Start'".
    if (linkVersion < DescriptionVersion)
        m_Description = "Tag Command '" + m_CommandName + "'";
    else
        in >> m_Description;
    in >> m_ResultCode;
    // Version 65 is the first with this value, which sits between result code and error text.
    if (linkVersion > OutputValueAbove && !m_Output.LoadValue(linkVersion, in))
        return false;
    in >> m_ErrorText;
    // This reply has no success flag of its own, so the base's flag is derived from the code.
    m_bSuccess = m_ResultCode == 0;
    m_bComplete = true;
    return true;
}

void ServerReqTagCommand::GetTagCommandSummary(std::string& text) const
{
    CTextOutputString out;
    out.WriteString(m_CommandName);
    if (m_ArgumentCount == 0) {
        out.WriteString("()");
    } else {
        out.WriteString("( ");
        // The count may exceed the stored arguments, so it is capped here too.
        for (unsigned i = 0; i < std::min(m_ArgumentCount, MaxArguments); ++i) {
            if (i > 0)
                out.WriteString(", ");
            m_Arguments[i].GetAsLiteral(out);
        }
        out.WriteString(" )");
    }
    text = out.MoveString();
}

void ServerReqTagCommand::LogResult(CErrorLog& log) const
{
    std::string summary;
    GetTagCommandSummary(summary);
    if (m_ErrorText.empty()) {
        log.LogInformation(g_ClientApiModule, ZVCLI_MSG_TAG_COMMAND_COMPLETED, summary.c_str(), m_TagName.c_str());
        return;
    }
    log.LogError(g_ClientApiModule, ZVCLI_MSG_TAG_COMMAND_FAILED, summary.c_str(), m_TagName.c_str());
    log.LogError(g_ClientApiModule, ZVCLI_MSG_SERVER_REPORTED_ERRORS, ZVCLI_SERVER_DISPLAY_NAME);
    COutputLog* output = log.GetOutputLog();
    if (output == nullptr)
        return;
    // Prints one message per line: "a\nb" gives "a" and "b", and a final "\n" adds no empty line.
    size_t start = 0;
    while (start < m_ErrorText.size()) {
        size_t end = m_ErrorText.find('\n', start);
        if (end == std::string::npos)
            end = m_ErrorText.size();
        output->PrintError("%.*s", static_cast<int>(end - start), m_ErrorText.c_str() + start);
        start = end + 1;
    }
}
