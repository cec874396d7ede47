/*
 * Passes a client's acknowledgement of one alarm condition to the server and replies later, when
 * the outcome comes back. ReadClientRequest fills the members, ProcessRequest hands them to
 * DoAckCondition together with a callback, and SetAsyncReply stores the completion code and error
 * text and writes them to the reply buffer. BuildUnansweredRoutedReply takes a code and text from
 * its caller and writes the same reply layout.
 */
#include "ClientReqAlarmAckCondition.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "Server.h"
#include "TagCompletionCodes.h"
#include "TaskQueueReq.h"

ClientRequestMetadata const CClientReqAlarmAckCondition::g_ReqMetadata_AlarmAckCondition = {
    "Alarm Ack Condition", 13, 65536, &CClientReqAlarmAckCondition::Create};

CClientReqAlarmAckCondition::CClientReqAlarmAckCondition(CClientLink* link)
    : CClientReqAsync(g_ReqMetadata_AlarmAckCondition, link)
{
}

CClientReq* CClientReqAlarmAckCondition::Create(CClientLink* link, uint16_t)
{
    return new CClientReqAlarmAckCondition(link);
}

void CClientReqAlarmAckCondition::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    // The reads follow the order of the fields in the request, so a field added or moved here
    // shifts all those after it.
    in.ReadWString(MaxTagNameLength, m_TagName);
    in.ReadWString(MaxConditionNameLength, m_ConditionName);
    in >> m_ActiveTime >> m_Cookie;
    in.ReadWString(MaxCommentLength, m_Comment);
    // The sender's idea of the user is not trusted: the link's logon is.
    std::string ignoredUserName;
    in.ReadWString(MaxUserNameLength, ignoredUserName);
}

ClientRequestResult CClientReqAlarmAckCondition::ProcessRequest()
{
    if (m_pServer == nullptr)
        return ClientRequestFailure;
    char time[24];
    m_ActiveTime.ToText(time, ' ');
    PrintInfo(RequestLogLevel, "AckCondition: %s.%s( %s, %lu )...", m_TagName.c_str(), m_ConditionName.c_str(), time,
              static_cast<unsigned long>(m_Cookie));
    // The callback argument carries the TCP server and the link id, not a pointer to this request.
    m_pServer->DoAckCondition(m_ClientAccessContext, m_TagName, m_ConditionName, m_ActiveTime, m_Cookie, m_Comment,
                              m_ClientAccessContext.GetCurrentUserName(), m_pTagRequestCallback,
                              TagRequestCallbackArg {m_pTcpServer, m_LinkId, 0});
    // No result exists yet at this point; the reply is written in SetAsyncReply.
    return ClientRequestIncomplete;
}

bool CClientReqAlarmAckCondition::SetAsyncReply(std::string const&, uint8_t completionCode,
                                                std::string const& errorText, TaskQueueReq* request)
{
    m_CompletionCode = completionCode;
    m_ErrorText = errorText;
    // An acknowledgement of an alarm already acknowledged (or inactive and
    // needing none) is answered OK but changes nothing.
    auto const* ack = dynamic_cast<TaskQueueReqAckAlarm const*>(request);
    // The cast gives null when the request is null or of another type, and that counts as no
    // change, just like a failed completion code.
    if (completionCode == TagCompletionSuccess && ack != nullptr && ack->ChangedAlarm())
        NoteChangeMade();
    return BuildClientReply(m_ReplyBuffer);
}

bool CClientReqAlarmAckCondition::BuildClientReply(CBinaryOutput& out)
{
    out << m_CompletionCode << m_ErrorText;
    return true;
}

bool CClientReqAlarmAckCondition::BuildUnansweredRoutedReply(uint8_t completionCode, std::string const& text)
{
    m_CompletionCode = completionCode;
    m_ErrorText = text;
    m_ReplyBuffer.Clear();
    return BuildClientReply(m_ReplyBuffer);
}
