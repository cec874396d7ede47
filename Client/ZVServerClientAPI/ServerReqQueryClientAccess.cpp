/*
 * Reads the reply's single string and marks the request complete.
 */
#include "ServerReqQueryClientAccess.h"

#include "BinaryInput.h"

bool CServerReqQueryClientAccess::LoadReply(uint16_t, uint32_t, CBinaryInput& in)
{
    in >> m_ClientAccess;
    m_bComplete = true;
    return true;
}
