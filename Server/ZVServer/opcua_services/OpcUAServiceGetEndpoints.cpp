/*
 * Returns the server's endpoints if the profile list is empty or names its transport; otherwise
 * the list stays empty, still with Good.
 */
#include "OpcUAServiceGetEndpoints.h"

#include "OpcUAServer.h"

uint32_t OpcUAServiceGetEndpoints::ProcessServiceRequest(OpcUASession*)
{
    bool wanted = m_Request.m_ProfileUris.empty();
    for (OpcUAString const& profile : m_Request.m_ProfileUris)
        if (profile.GetString() == OpcUAServer::TransportProfileUri)
            wanted = true;
    if (wanted)
        GetOpcUAServer()->GetServerEndPoints(m_Response.m_Endpoints);
    return OpcUAServerStatus::Good;
}
