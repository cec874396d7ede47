/*
 * Answers a client's request for the names of one tag's alarm conditions. ReadClientRequest keeps
 * the tag name, ProcessRequest fills m_Names from the running database under the configuration
 * read lock, and BuildClientReply writes what the members then hold. A refused lookup takes the
 * same way out as an answered one.
 */
#include "ClientReqTagGetAlarmConditions.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "Database.h"
#include "ConfigurationLock.h"
#include "TagManager.h"

ClientRequestMetadata const ClientReqTagGetAlarmConditions::g_ReqMetadata_TagGetAlarmConditions = {"Tag Get Alarm Conditions", 37, MaxBodySize, &ClientReqTagGetAlarmConditions::Create};

ClientReqTagGetAlarmConditions::ClientReqTagGetAlarmConditions(CClientLink* link) : ClientReqTag(g_ReqMetadata_TagGetAlarmConditions, link) {}

CClientReq* ClientReqTagGetAlarmConditions::Create(CClientLink* link, uint16_t)
{
    return new ClientReqTagGetAlarmConditions(link);
}

void ClientReqTagGetAlarmConditions::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    ReadTagName(in);
}

ClientRequestResult ClientReqTagGetAlarmConditions::ProcessRequest()
{
    CErrorLog errors = MakeErrorLog();
    // Tested before the lock is taken, because the lock itself is reached through the database
    // pointer.
    if (m_pTagDatabase == nullptr) {
        RefuseRequest("The database is not in the Run state.");
        return ClientRequestComplete;
    }
    // The database takes the read lock again inside: the lock lets a reader
    // re-enter even while a writer waits.
    CConfigurationReadLock lock(m_pTagDatabase->GetTagManager().GetConfigurationLock());
    m_bSuccess = m_pTagDatabase->GetTagAlarmConditions(m_TagName, m_Names, errors);
    return ClientRequestComplete;
}

bool ClientReqTagGetAlarmConditions::BuildClientReply(CBinaryOutput& out)
{
    SaveSuccessFlagAndErrorLog(out);
    // Written after a failure too, so the reply has one layout whether or not m_bSuccess is set.
    out << static_cast<uint32_t>(m_Names.size());
    for (std::string const& name : m_Names)
        out << name;
    return true;
}
