/*
 * Stores the partner's redundancy state from the reply and completes the request.
 */
#include "ServerReqServerToServerQueryStateManager.h"

#include "BinaryInput.h"

bool ServerReqServerToServerQueryStateManager::LoadReply(uint16_t, uint32_t, CBinaryInput& in)
{
    m_RemoteState.LoadServerState(in);
    m_bComplete = true;
    return true;
}
