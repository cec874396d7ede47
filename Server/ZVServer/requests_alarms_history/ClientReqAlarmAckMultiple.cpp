/*
 * Works through a list of alarm acknowledgements with one server call in flight at a time.
 * ProcessRequest starts the first item, and each SetAsyncReply call files the result under
 * m_nCurrent, moves the index on and starts the next item, until the last result lets the reply be
 * built. The results are kept in the list items themselves, which the reply is then saved from.
 */
#include "ClientReqAlarmAckMultiple.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "Server.h"
#include "TagCompletionCodes.h"
#include "TaskQueueReq.h"

ClientRequestMetadata const CClientReqAlarmAckMultiple::g_ReqMetadata_AlarmAckMultiple = {
    "Alarm Ack Multiple", 72, MaxBodySize, &CClientReqAlarmAckMultiple::Create};

CClientReqAlarmAckMultiple::CClientReqAlarmAckMultiple(CClientLink* link)
    : CClientReqAsync(g_ReqMetadata_AlarmAckMultiple, link)
{
}

CClientReq* CClientReqAlarmAckMultiple::Create(CClientLink* link, uint16_t)
{
    return new CClientReqAlarmAckMultiple(link);
}

void CClientReqAlarmAckMultiple::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    m_Conditions.LoadAlarmConditionsRequest(in);
}

ClientRequestResult CClientReqAlarmAckMultiple::ProcessRequest()
{
    // This test comes first because AcknowledgeCurrent indexes the list without checking it; an
    // empty list completes even when there is no server.
    if (m_Conditions.GetConditions().empty())
        return ClientRequestComplete;
    if (m_pServer == nullptr)
        return ClientRequestFailure;
    m_nCurrent = 0;
    AcknowledgeCurrent();
    return ClientRequestIncomplete;
}

void CClientReqAlarmAckMultiple::AcknowledgeCurrent()
{
    CAlarmConditionList::AlarmCondition const& item = m_Conditions.GetConditions()[m_nCurrent];
    PrintInfo(RequestLogLevel, "Acknowledge: %s:%s...", item.m_TagName.c_str(), item.m_ConditionName.c_str());
    // Items are acknowledged with an empty comment.
    m_pServer->DoAckCondition(m_ClientAccessContext, item.m_TagName, item.m_ConditionName, item.m_ActiveTime,
                              item.m_Cookie, std::string(), m_ClientAccessContext.GetCurrentUserName(),
                              m_pTagRequestCallback, TagRequestCallbackArg {m_pTcpServer, m_LinkId, 0});
}

bool CClientReqAlarmAckMultiple::SetAsyncReply(std::string const&, uint8_t completionCode,
                                               std::string const& errorText, TaskQueueReq* request)
{
    auto& items = m_Conditions.GetConditions();
    // A result that arrives after the last item has nowhere to go and produces no second reply.
    if (m_nCurrent >= items.size())
        return false;
    items[m_nCurrent].m_Result = completionCode;
    items[m_nCurrent].m_ResultMessage = errorText;
    // Only an acknowledgement that changed an alarm's state is work.
    auto const* ack = dynamic_cast<TaskQueueReqAckAlarm const*>(request);
    if (completionCode == TagCompletionSuccess && ack != nullptr && ack->ChangedAlarm())
        m_bAlarmChanged = true;
    // False means the reply is not ready. With three items, the first two results start items 1
    // and 2 and return false; the third raises the index to 3 and falls through to the reply.
    if (++m_nCurrent < items.size()) {
        AcknowledgeCurrent();
        return false;
    }
    if (m_bAlarmChanged)
        NoteChangeMade();
    return BuildClientReply(m_ReplyBuffer);
}

bool CClientReqAlarmAckMultiple::BuildClientReply(CBinaryOutput& out)
{
    m_Conditions.SaveAlarmConditionsReply(out);
    return true;
}

bool CClientReqAlarmAckMultiple::BuildUnansweredRoutedReply(uint8_t completionCode, std::string const& text)
{
    // Every item gets the same code and text, including those that already had a result of their
    // own.
    for (auto& condition : m_Conditions.GetConditions()) {
        condition.m_Result = completionCode;
        condition.m_ResultMessage = text;
    }
    m_ReplyBuffer.Clear();
    return BuildClientReply(m_ReplyBuffer);
}
