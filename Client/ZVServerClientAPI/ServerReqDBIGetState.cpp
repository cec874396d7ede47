/*
 * Asks for the server state with a one-byte summary flag and reads the reply in that same shape.
 */
#include "ServerReqDBIGetState.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"

bool CServerReqDBIGetState::SaveRequest(uint16_t, CBinaryOutput& out)
{
    out << static_cast<uint8_t>(m_bWithSummary ? 1 : 0);
    return true;
}

bool CServerReqDBIGetState::LoadReply(uint16_t linkVersion, uint32_t, CBinaryInput& in)
{
    m_State.LoadServerState(in);
    // Clearing first keeps a reused request from showing an earlier summary.
    m_Summary.ClearSummary();
    if (m_bWithSummary)
        m_Summary.LoadTagDatabaseSummary(linkVersion, in);
    m_bComplete = true;
    return true;
}
