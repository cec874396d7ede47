/*
 * Sends the override choice for one property and loads the resulting value.
 */
#include "ServerReqTagTemplateSetPropOverride.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"

bool ServerReqTagTemplateSetPropOverride::SaveRequest(uint16_t, CBinaryOutput& out)
{
    out << m_TagName << m_PropertyName << static_cast<uint8_t>(m_bOverride ? 1 : 0);
    return true;
}

bool ServerReqTagTemplateSetPropOverride::LoadReply(uint16_t linkVersion, uint32_t, CBinaryInput& in)
{
    ReadSuccessFlagAndErrorLog(in);
    // The value is read whatever the success flag says; if it can't be loaded, the request stays
    // incomplete.
    if (!m_Value.LoadValue(linkVersion, in))
        return false;
    m_bComplete = true;
    return true;
}
