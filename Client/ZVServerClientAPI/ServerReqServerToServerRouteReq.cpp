/*
 * Wraps a client's request for the main server and splits the answer into an outcome and a reply
 * body. SetTimeLeft must come before SaveRequest, or zeros are sent for the times.
 */
#include "ServerReqServerToServerRouteReq.h"

#include "BinaryInput.h"

ServerReqServerToServerRouteReq::ServerReqServerToServerRouteReq(uint32_t clientLinkId,
                                                                 CClientAccessContext const& context,
                                                                 uint16_t requestType, CBinaryInput& body)
    : m_ClientLinkId(clientLinkId),
      m_Context(context),
      m_RequestType(requestType),
      m_Body(body.GetStringLengthMode()),
      m_Reply(BinaryStringLength7Bit)
{
    unsigned const start = body.Tell();
    unsigned const length = body.GetLength();
    // At position 20 of 120, 100 bytes are copied. At the end nothing is, and the test keeps the
    // unsigned difference from wrapping.
    if (length > start)
        m_Body.ReadDataFromBinaryInput(length - start, body);
}

bool ServerReqServerToServerRouteReq::SaveRequest(uint16_t linkVersion, CBinaryOutput& out)
{
    if (!m_Context.SaveAccessContext(linkVersion, out))
        return false;
    out << m_RequestType << static_cast<uint32_t>(m_Body.GetTotalDataSize());
    m_Body.CopyAllDataToBinaryOutput(out);
    out.WriteInt64(m_TimeLeft);
    out.WriteInt64(m_MainClockReading);
    out.WriteInt64(m_SinceReading);
    return true;
}

bool ServerReqServerToServerRouteReq::LoadReply(uint16_t, uint32_t length, CBinaryInput& in)
{
    m_Reply.Clear();
    m_Reply.SetStringLengthMode(in.GetStringLengthMode());
    m_Outcome = RouteNotRunUnknown;
    // An empty reply is valid and completes with the unknown outcome.
    if (length > 0) {
        uint8_t outcome = RouteNotRunUnknown;
        in >> outcome;
        // Codes above 3 also become unknown. The outcome byte is not part of the body, hence
        // length - 1 below.
        m_Outcome = outcome <= RouteNotRunNotConfirming ? static_cast<RouteOutcome>(outcome) : RouteNotRunUnknown;
        if (!m_Reply.ReadDataFromBinaryInput(length - 1, in))
            return false;
    }
    m_bComplete = true;
    return true;
}
