/*
 * Sends just the tag name and loads the status report that follows the success flag and messages
 * in the reply.
 */
#include "ServerReqTagGetStatus.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"

bool ServerReqTagGetStatus::SaveRequest(uint16_t, CBinaryOutput& out)
{
    out << m_TagName;
    return true;
}

bool ServerReqTagGetStatus::LoadReply(uint16_t linkVersion, uint32_t, CBinaryInput& in)
{
    ReadSuccessFlagAndErrorLog(in);
    m_Report.LoadTagStatusReport(linkVersion, in);
    m_bComplete = true;
    return true;
}
