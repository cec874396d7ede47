/*
 * Tests the link by sending random bytes and comparing the echo with the copy kept in m_Data.
 */
#include "ServerReqLoopback.h"

#include <cstdlib>

#include "BinaryInput.h"
#include "BinaryOutput.h"

CServerReqLoopback::CServerReqLoopback(uint32_t size) : m_Data(size)
{
    for (uint8_t& byte : m_Data)
        byte = static_cast<uint8_t>(std::rand());
}

bool CServerReqLoopback::SaveRequest(uint16_t, CBinaryOutput& out)
{
    // A size of zero is valid and writes nothing.
    return m_Data.empty() || out.Write(m_Data.data(), static_cast<unsigned>(m_Data.size()));
}

bool CServerReqLoopback::LoadReply(uint16_t, uint32_t length, CBinaryInput& in)
{
    // Checked before reading, so a reply of the wrong length fails without a comparison.
    if (length != m_Data.size())
        return false;
    uint8_t chunk[1024];
    for (size_t offset = 0; offset < m_Data.size();) {
        // Compares through a fixed buffer: 2500 bytes are read as 1024, 1024 and 452.
        unsigned const n = static_cast<unsigned>(std::min(sizeof chunk, m_Data.size() - offset));
        in.Read(chunk, n);
        for (unsigned i = 0; i < n; ++i)
            if (chunk[i] != m_Data[offset + i])
                return false;
        offset += n;
    }
    m_bComplete = true;
    return true;
}
