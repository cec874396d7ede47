/*
 * Sends a template operation code with its text, which is written even when empty, and reads the
 * common reply.
 */
#include "ServerReqTagTemplate.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"

bool ServerReqTagTemplate::SaveRequest(uint16_t, CBinaryOutput& out)
{
    out << m_TagName << m_Operation << m_Text;
    return true;
}

bool ServerReqTagTemplate::LoadReply(uint16_t, uint32_t, CBinaryInput& in)
{
    ReadSuccessFlagAndErrorLog(in);
    m_bComplete = true;
    return true;
}
