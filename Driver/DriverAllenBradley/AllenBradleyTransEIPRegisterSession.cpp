/*
 * Performs the RegisterSession exchange: one request with an encapsulation header and four data
 * bytes, and one reply that yields the session handle. The reply's length and status are checked
 * before the handle is stored, so GetSessionHandle stays 0 after a failure.
 */
#include "AllenBradleyTransEIPRegisterSession.h"

#include "AllenBradleyProtocolEthernetIP.h"
#include "IORxFrame.h"
#include "IOTxFrameBuffer.h"
#include "ZVTimestamp.h"

#include <cstdio>

namespace {

constexpr unsigned int RegisterSessionReplySize = 24;
constexpr uint16_t EIPProtocolVersion = 1;

// Reaches the protected header writer of the encapsulation.
struct EIPHeaderWriter : AllenBradleyProtocolEthernetIP {
    using AllenBradleyProtocolEthernetIP::PutEncapsulationHeader;
};

} // namespace

// Delegates to the constructor below with the current UTC time as sender context, which leaves
// that one usable with a fixed, repeatable value.
AllenBradleyTransEIPRegisterSession::AllenBradleyTransEIPRegisterSession(TransactionHost& host,
                                                                         TagIdentification const& tag)
    : AllenBradleyTransEIPRegisterSession(host, tag, static_cast<uint64_t>(CZVTimestamp::UTCNow().GetValue()))
{
}

AllenBradleyTransEIPRegisterSession::AllenBradleyTransEIPRegisterSession(TransactionHost& host,
                                                                         TagIdentification const& tag,
                                                                         uint64_t senderContext)
    : CChannelTrans(host, tag, 1), m_SenderContext(senderContext)
{
    SetTransactionName("EIP Register Session");
}

void AllenBradleyTransEIPRegisterSession::BuildRequestFrame(unsigned int, IOTxFrameBuffer& frame, MessageHintsSend&)
{
    // No session exists yet, so the header goes out with session handle 0. The returned start
    // position is needed to fill in the length afterwards.
    unsigned int const start = EIPHeaderWriter::PutEncapsulationHeader(
        frame, AllenBradleyProtocolEthernetIP::RegisterSessionCommand, 0, m_SenderContext);
    frame.PutUint16LE(EIPProtocolVersion);
    frame.PutUint16LE(0);
    // The length field follows the two-byte command. It counts only the data after the header: the
    // version and the option flags, two bytes each.
    frame.PutUint16LEAtOffset(start + 2, 4);
}

bool AllenBradleyTransEIPRegisterSession::ProcessReplyFrame(unsigned int, MessageHintsReceive const&,
                                                            IORxFrame const& frame, unsigned int&)
{
    if (frame.GetLength() < RegisterSessionReplySize) {
        FailTransactionBecauseOfInvalidReplyLength(frame.GetLength(), RegisterSessionReplySize);
        return true;
    }
    // In the encapsulation header the handle is at offset 4 and the status at offset 8. A non-zero
    // status means that no session was opened.
    uint32_t const status = frame.GetUint32LE(8);
    if (status != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "The RegisterSession request returned status code %02Xh", status);
        FailTransaction(TagCompletionDeviceError, text);
        return true;
    }
    m_SessionHandle = frame.GetUint32LE(4);
    TransactionPrintLog(DriverLogTransactions, "SessionHandle = 0x%08X", m_SessionHandle);
    SetCompletionCodeSuccess();
    return true;
}
