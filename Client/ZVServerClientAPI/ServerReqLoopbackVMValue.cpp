/*
 * Checks that a list of values survives the trip to the server and back: the copies taken at
 * construction are both the request body and what LoadReply compares against.
 */
#include "ServerReqLoopbackVMValue.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"

CServerReqLoopbackVMValue::CServerReqLoopbackVMValue(uint32_t count, CValue const* values)
    : m_Values(values, values + count)
{
}

bool CServerReqLoopbackVMValue::SaveRequest(uint16_t linkVersion, CBinaryOutput& out)
{
    out << static_cast<uint32_t>(m_Values.size());
    for (CValue const& value : m_Values)
        value.SaveValue(linkVersion, out);
    return true;
}

bool CServerReqLoopbackVMValue::LoadReply(uint16_t linkVersion, uint32_t, CBinaryInput& in)
{
    uint32_t count = 0;
    in >> count;
    m_EqualCount = 0;
    // With 3 sent and 2 equal ones returned, the equal count is 2 but this stays false.
    m_bAllEqual = count == m_Values.size();
    for (uint32_t i = 0; i < count; ++i) {
        CValue value;
        if (!value.LoadValue(linkVersion, in))
            return false;
        if (i >= m_Values.size() || !value.IsEqual(m_Values[i])) {
            m_bAllEqual = false;
            break;
        }
        ++m_EqualCount;
    }
    m_bComplete = true;
    return true;
}
