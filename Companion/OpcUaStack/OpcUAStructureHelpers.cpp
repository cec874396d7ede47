// The members of the standard structures beyond their fields.
#include "OpcUAStructures.h"

#include "ZVTimestamp.h"

void OpcUAUserTokenPolicy::SetAnonymous()
{
    *this = OpcUAUserTokenPolicy();
    // The reset above comes first so that no issuer or security policy setting of an earlier use
    // survives.
    m_PolicyId = OpcUAString("anonymous");
    m_TokenType = TokenAnonymous;
}

void OpcUAUserTokenPolicy::SetUsername(OpcUAString const& policyUri)
{
    *this = OpcUAUserTokenPolicy();
    m_PolicyId = OpcUAString("username");
    m_TokenType = TokenUserName;
    m_SecurityPolicyUri = policyUri;
}

// Reads the clock at each call, so the current time is only as fresh as the last call. Build info
// and shutdown fields stay untouched.
void OpcUATypeServerStatus::SetServerStatus(int64_t startTime, int32_t state)
{
    m_StartTime = startTime;
    m_CurrentTime = CZVTimestamp::UTCNow().GetValue();
    m_State = state;
}

OpcUATypeSessionDiagnostics::OpcUATypeSessionDiagnostics(OpcUAString name,
                                                         OpcUATypeApplicationDescription const& clientDescription,
                                                         OpcUAString serverUri, OpcUAString endpointUrl)
{
    m_SessionName = std::move(name);
    m_ClientDescription = clientDescription;
    m_ServerUri = std::move(serverUri);
    m_EndpointUrl = std::move(endpointUrl);
    m_ClientConnectionTime = CZVTimestamp::UTCNow().GetValue();
    // Copied, not read from the clock again, so both times start out equal.
    m_ClientLastContactTime = m_ClientConnectionTime;
}

// Counts in the service's counter and in the session total: two requests, one failing, add 2 and 1
// to both.
void OpcUATypeSessionDiagnostics::Count(OpcUATypeServiceCounter& counter, bool error)
{
    ++counter.m_TotalCount;
    ++m_TotalRequestCount.m_TotalCount;
    if (error) {
        ++counter.m_ErrorCount;
        ++m_TotalRequestCount.m_ErrorCount;
    }
}
