/*
 * Reads a tag name, a condition name and a list of attribute ids, then asks the database for that
 * condition's state. The configuration read lock is held around the database call. The reply has
 * the same parts whether or not the call succeeded.
 */
#include "ClientReqTagGetAlarmConditionState.h"

#include <stdexcept>

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "Database.h"
#include "ConfigurationLock.h"
#include "TagManager.h"

ClientRequestMetadata const ClientReqTagGetAlarmConditionState::g_ReqMetadata_TagGetAlarmConditionState = {"Tag Get Alarm Condition State", 38, MaxBodySize, &ClientReqTagGetAlarmConditionState::Create};

ClientReqTagGetAlarmConditionState::ClientReqTagGetAlarmConditionState(CClientLink* link) : ClientReqTag(g_ReqMetadata_TagGetAlarmConditionState, link) {}

CClientReq* ClientReqTagGetAlarmConditionState::Create(CClientLink* link, uint16_t)
{
    return new ClientReqTagGetAlarmConditionState(link);
}

void ClientReqTagGetAlarmConditionState::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    ReadTagName(in);
    in.ReadWString(MaxConditionNameLength, m_ConditionName);
    in >> m_AttributeCount;
    // Tested before the vector is sized: 4095 ids pass, 4096 throw. A count of 0 is accepted and
    // leaves the list empty.
    if (m_AttributeCount >= MaxAttributes)
        throw std::length_error("too many attributes");
    m_AttributeIds.assign(m_AttributeCount, 0);
    for (unsigned int& id : m_AttributeIds) {
        // Read through a uint32_t so that each id takes four bytes of input, whatever the width of
        // unsigned int.
        uint32_t value = 0;
        in >> value;
        id = value;
    }
}

ClientRequestResult ClientReqTagGetAlarmConditionState::ProcessRequest()
{
    CErrorLog errors = MakeErrorLog();
    if (m_pTagDatabase == nullptr) {
        RefuseRequest("The database is not in the Run state.");
        return ClientRequestComplete;
    }
    // Re-entered by the database on this thread; see GetAlarmConditions.
    CConfigurationReadLock lock(m_pTagDatabase->GetTagManager().GetConfigurationLock());
    m_bSuccess = m_pTagDatabase->GetTagAlarmConditionState(m_TagName, m_ConditionName, m_AttributeCount,
                                                           m_AttributeIds.data(), m_State, errors);
    return ClientRequestComplete;
}

bool ClientReqTagGetAlarmConditionState::BuildClientReply(CBinaryOutput& out)
{
    SaveSuccessFlagAndErrorLog(out);
    // Not tied to the success flag: after a refusal the state goes out as it was constructed, so
    // the client must read it in any case.
    m_State.SaveAlarmConditionState(m_LinkVersion, out);
    return true;
}
