/*
 * Answers with a list of exactly one entry, which the server fills in.
 */
#include "OpcUAServiceFindServers.h"

#include "OpcUAServer.h"

uint32_t OpcUAServiceFindServers::ProcessServiceRequest(OpcUASession*)
{
    m_Response.m_Servers.resize(1);
    GetOpcUAServer()->GetServerApplicationDescription(m_Response.m_Servers[0]);
    return OpcUAServerStatus::Good;
}
