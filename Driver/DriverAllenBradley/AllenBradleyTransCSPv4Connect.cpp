/*
 * Sends a fixed connect request and keeps the session id from the reply, for the caller to fetch
 * with GetSessionId once the transaction has succeeded.
 */
#include "AllenBradleyTransCSPv4Connect.h"

#include "IORxFrame.h"
#include "IOTxFrameBuffer.h"

namespace {

constexpr unsigned int SessionIdOffset = 4;

} // namespace

AllenBradleyTransCSPv4Connect::AllenBradleyTransCSPv4Connect(TransactionHost& host, TagIdentification const& tag)
    : CChannelTrans(host, tag, 1)
{
    SetTransactionName("CSPv4 Connect");
}

void AllenBradleyTransCSPv4Connect::BuildRequestFrame(unsigned int, IOTxFrameBuffer& frame, MessageHintsSend&)
{
    frame.PutUint8(0x01);
    frame.PutUint8(0x01);
    frame.PutUint16LE(0);
    frame.PutUint32LE(0);
    frame.PutUint8(0);
    frame.PutUint32LE(0);
    frame.PutUint16LE(4);
    frame.PutUint16LE(5);
    // The fields above take 17 bytes, so 11 zeros bring the request to the 28 of RequestSize.
    for (int i = 0; i < 11; ++i)
        frame.PutUint8(0);
}

bool AllenBradleyTransCSPv4Connect::ProcessReplyFrame(unsigned int, MessageHintsReceive const&, IORxFrame const& frame,
                                                      unsigned int&)
{
    // The id occupies bytes 4 to 7, so at least 8 bytes must be present before it is read.
    // Returning true ends the transaction, here as a failure.
    if (frame.GetLength() < SessionIdOffset + 4) {
        FailTransactionBecauseOfInvalidReplyLength(frame.GetLength(), SessionIdOffset + 4);
        return true;
    }
    m_SessionId = frame.GetUint32LE(SessionIdOffset);
    TransactionPrintLog(DriverLogTransactions, "SessionId = 0x%08X", m_SessionId);
    SetCompletionCodeSuccess();
    return true;
}
