/*
 * Sends one typed update packet to the standby and keeps the payload of its answer. The packet is
 * either moved in or filled through GetUpdate, which must be finished before SaveRequest takes its
 * size.
 */
#include "ServerReqServerToServerProcessUpdate.h"

#include "BinaryInput.h"

ServerReqServerToServerProcessUpdate::ServerReqServerToServerProcessUpdate(uint8_t updateType)
    : m_UpdateType(updateType), m_Update(BinaryStringLength7Bit), m_Reply(BinaryStringLength7Bit)
{
}

ServerReqServerToServerProcessUpdate::ServerReqServerToServerProcessUpdate(uint8_t updateType,
                                                                           BinaryOutputBuffer&& update)
    : m_UpdateType(updateType), m_Update(std::move(update)), m_Reply(BinaryStringLength7Bit)
{
    m_Update.SetStringLengthMode(BinaryStringLength7Bit);
}

bool ServerReqServerToServerProcessUpdate::SaveRequest(uint16_t, CBinaryOutput& out)
{
    out << m_UpdateType << static_cast<uint32_t>(m_Update.GetTotalDataSize());
    m_Update.CopyAllDataToBinaryOutput(out);
    return true;
}

bool ServerReqServerToServerProcessUpdate::LoadReply(uint16_t, uint32_t length, CBinaryInput& in)
{
    m_Reply.Clear();
    in >> m_bSuccess;
    // A false flag ends the reply: the request completes with an empty payload. Otherwise a
    // 25-byte body allows at most 20 payload bytes; bodies under 5 are refused first, because the
    // unsigned subtraction would wrap.
    if (m_bSuccess) {
        uint32_t replyLength = 0;
        in >> replyLength;
        // The payload must lie inside the body (flag and length are 5 bytes).
        if (length < 5 || replyLength > length - 5)
            return false;
        if (!m_Reply.ReadDataFromBinaryInput(replyLength, in))
            return false;
    }
    m_bComplete = true;
    return true;
}
