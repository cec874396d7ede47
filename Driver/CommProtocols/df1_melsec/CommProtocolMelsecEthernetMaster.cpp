// The MELSEC 1E/3E response checks over TCP and UDP.
#include "CommProtocolMelsecEthernetMaster.h"

namespace {

// Checks that a response is complete before the handler sees it. Received bytes end up forwarded,
// discarded with a report, or held in m_Response while m_bGathering is set. Only 3E responses on a
// stream are put together from several calls; everything else must arrive whole in one call.
bool Starts3E(unsigned int count, unsigned char const* bytes)
{
    return count >= 2 ? bytes[0] == 0xD0 && bytes[1] == 0x00 : count == 1 && bytes[0] == 0xD0;
}

} // namespace

CommProtocolMelsecEthernetMaster::CommProtocolMelsecEthernetMaster(CFullDuplexIO* io, CCommMessageHandler* handler,
                                                                   std::string const& name, bool verbose)
    : CommProtocol(io, handler, 0, name, verbose)
{
}

void CommProtocolMelsecEthernetMaster::SendDataMessage(IOTxFrameBuffer const& frame, MessageHintsSend const& hints)
{
    // Drops a half-received answer to the previous request; otherwise the next answer would be
    // appended to it.
    if (m_bGathering) {
        m_bGathering = false;
        Discard(m_Response.GetLength());
    }
    CommProtocol::SendDataMessage(frame, hints);
}

void CommProtocolMelsecEthernetMaster::IOLinkFailed() {}

bool CommProtocolMelsecEthernetMaster::Discard(unsigned int count)
{
    PrintLog("*** Discard %d bytes", static_cast<int>(count));
    GetMessageHandler()->ReportDiscardedBytes(static_cast<int>(count));
    m_Response.ResetBuffer();
    return false;
}

bool CommProtocolMelsecEthernetMaster::Forward()
{
    m_Response.MarkAsProcessed();
    MessageHintsReceive& hints = *GetReceiveMessageHints();
    hints.ResetHints();
    ForwardRxMessageToMessageHandler(hints, m_Response);
    return true;
}

bool CommProtocolMelsecEthernetMaster::IOReceiveData(unsigned int addressLength, void const*, unsigned int count,
                                                     unsigned char const* bytes)
{
    bool const stream = addressLength == 0;
    // A lone D0h can be the first byte of a split 3E response, so on a stream it starts gathering
    // instead of being discarded.
    if (stream && (m_bGathering || Starts3E(count, bytes)))
        return Gather3E(count, bytes);

    m_Response.ResetBuffer();
    if (count < 2)
        return Discard(count);
    if (bytes[0] == 0xD0 && bytes[1] == 0x00) {
        // The length field is low byte first: 0Ch and 01h mean 268 bytes after the header. The
        // header test comes first, so the field is read only when it has arrived.
        if (count < Header3ELength || count != Header3ELength + (bytes[7] | bytes[8] << 8))
            return Discard(count);
    } else if ((bytes[0] == 0x80 && count > 34) || (bytes[0] == 0x81 && count > 514) ||
               ((bytes[0] == 0x82 || bytes[0] == 0x83) && count != 2)) {
        return Discard(count);
    }
    // A response that the buffer cannot hold whole is never forwarded cut.
    if (!m_Response.AddOctets(bytes, count))
        return Discard(count);
    return Forward();
}

bool CommProtocolMelsecEthernetMaster::Gather3E(unsigned int count, unsigned char const* bytes)
{
    if (!m_bGathering)
        m_Response.ResetBuffer();
    if (!m_Response.AddOctets(bytes, count)) {
        m_bGathering = false;
        return Discard(m_Response.GetLength() + count);
    }
    unsigned int const held = m_Response.GetLength();
    // Tested on the joined bytes, because the first piece may have held only D0h.
    if (held >= 2 && m_Response.GetUint8(1) != 0x00) {
        m_bGathering = false;
        return Discard(held);
    }
    if (held < Header3ELength) {
        m_bGathering = true;
        return true;
    }
    unsigned int const expected = Header3ELength + (m_Response.GetUint8(7) | m_Response.GetUint8(8) << 8);
    if (held < expected) {
        m_bGathering = true;
        return true;
    }
    // Cleared before forwarding, so a handler that sends its next request from the callback does
    // not discard the response it is reading.
    m_bGathering = false;
    // Surplus bytes spoil the whole response; they are not kept as the start of another.
    if (held > expected)
        return Discard(held);
    return Forward();
}
