/*
 * Decodes each value of the body into m_Values and encodes it again for the reply, both at the
 * link version, so a client can compare what comes back with what it sent. All the work is in
 * reading and replying; ProcessRequest has nothing to do.
 */
#include "ClientReqLoopbackVMValue.h"

#include <stdexcept>

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "TextOutputString.h"

ClientRequestMetadata const CClientReqLoopbackVMValue::g_ReqMetadata_LoopbackVMValue = {
    "Loopback VM Values", 59, 1048576, &CClientReqLoopbackVMValue::Create};

namespace {

constexpr int ValueLogLevel = 4;

} // namespace

CClientReqLoopbackVMValue::CClientReqLoopbackVMValue(CClientLink* link)
    : CClientReq(g_ReqMetadata_LoopbackVMValue, link)
{
}

CClientReq* CClientReqLoopbackVMValue::Create(CClientLink* link, uint16_t)
{
    return new CClientReqLoopbackVMValue(link);
}

void CClientReqLoopbackVMValue::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    uint32_t count = 0;
    in >> count;
    // Tested before the resize, so a huge count allocates nothing; 65535 values still pass.
    if (count >= MaxValues)
        throw std::length_error("too many values");
    m_Values.clear();
    m_Values.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        // The first value that does not load ends the read with an exception.
        if (!m_Values[i].LoadValue(m_LinkVersion, in))
            throw std::runtime_error("invalid value encoding");
        // The text is built only at log level 4 or above, as there may be thousands of values.
        if (m_LogLevel >= ValueLogLevel) {
            CTextOutputString text;
            m_Values[i].GetDeclaration(text);
            PrintInfo(ValueLogLevel, "Value[%d] = %s", static_cast<int>(i), text.GetCStr());
        }
    }
}

ClientRequestResult CClientReqLoopbackVMValue::ProcessRequest()
{
    return ClientRequestComplete;
}

bool CClientReqLoopbackVMValue::BuildClientReply(CBinaryOutput& out)
{
    out << static_cast<uint32_t>(m_Values.size());
    for (CValue const& value : m_Values)
        value.SaveValue(m_LinkVersion, out);
    return true;
}
