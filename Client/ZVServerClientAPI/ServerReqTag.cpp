/*
 * Reads the part that tag replies share: the success flag first, then the messages.
 */
#include "ServerReqTag.h"

#include "BinaryInput.h"

void ServerReqTag::ReadSuccessFlagAndErrorLog(CBinaryInput& in)
{
    m_ErrorLog.Clear();
    in >> m_bSuccess >> m_ErrorLog;
}
