// The DF1 full-duplex link: framing, acknowledgements, ENQ retries and
// duplicate detection.
#include "CommProtocolDF1FullDuplex.h"

#include "IORxFrameByteArray.h"
#include "MessageDecoderDF1.h"
#include "detail/DF1FrameDetail.h"

using namespace DF1FrameDetail;

// A decoder passed in and one created here are both deleted by the base class. Starting with NAK
// as the last response means an ENQ that arrives before any message is answered with NAK.
CommProtocolDF1FullDuplex::CommProtocolDF1FullDuplex(CFullDuplexIO* io, CCommMessageHandler* handler,
                                                     std::string const& name, CMessageDecoderDF1* decoder,
                                                     DF1FullDuplexConfig config, bool verbose)
    : CommProtocolDF1(io, handler, 0, name + " DF1 FD", verbose,
                      decoder != nullptr ? decoder : new CMessageDecoderDF1(config.useCRC != 0, DF1FullDuplex, 1024)),
      m_Config(config), m_LastResponse(NAK)
{
}

void CommProtocolDF1FullDuplex::SendDataMessage(IOTxFrameBuffer const& frame, MessageHintsSend const&)
{
    unsigned int const length = frame.GetLength();
    // The data is read through the pointer to the first buffer only, so a message must fit in one
    // block.
    if (length > IOTxFrameBuffer::BlockSize) {
        PrintLog("*** Message length %u exceeds %u bytes, not sent", length, IOTxFrameBuffer::BlockSize);
        GetMessageHandler()->TxMessageFailed(TxMessageFailedFraming);
        return;
    }
    unsigned char const* const data = frame.GetFirstBuffer();
    m_MessageFrame.ResetTxFrame();
    m_MessageFrame.PutUint8(DLE);
    m_MessageFrame.PutUint8(STX);
    // Data 01 10 with the BCC becomes 10 02 01 10 10 10 03 EF: the sum 0x11 leaves out the
    // doubling, and its two's complement is 0xEF. The finished frame stays in m_MessageFrame so
    // that a NAK can have it sent again unchanged.
    StuffingWriter writer(m_MessageFrame);
    for (unsigned int i = 0; i < length; ++i)
        writer.Data(data[i]);
    writer.Finish(m_Config.useCRC != 0);
    m_NakCount = 0;
    m_EnqCount = 0;
    // Pending means the frame still has to be handed to the port; awaiting lasts from here until
    // an ACK or a failure.
    m_bMessagePending = true;
    m_bAwaitingAck = true;
    SendNextFrame();
}

// Hands over at most one item per call; the others keep their flags and follow from
// IOSendDataComplete. Answers to the partner go first, then an ENQ, then the message.
void CommProtocolDF1FullDuplex::SendNextFrame()
{
    if (m_bSendInProgress)
        return;
    PrintVerboseLog("SendNextFrame...");
    if (m_bSendNak) {
        m_bSendNak = false;
        SendControl(NAK, 1);
    } else if (m_bSendAck) {
        m_bSendAck = false;
        SendControl(ACK, 1);
    } else if (m_bSendEnq) {
        m_bSendEnq = false;
        SendControl(ENQ, 1);
    } else if (m_bMessagePending) {
        m_bMessagePending = false;
        m_bSendInProgress = true;
        SetCommProtocolTimer(AckTimeoutMs);
        GetIO()->SendData(static_cast<unsigned char>(3), &m_MessageFrame);
    }
}

void CommProtocolDF1FullDuplex::IOLinkFailed()
{
    // The interrupted send may never report completion, and a flag left set would block every
    // later send.
    m_bSendInProgress = false;
}

void CommProtocolDF1FullDuplex::ProcessCommProtocolTimeout()
{
    PrintLog("Timeout");
    if (!m_bAwaitingAck)
        return;
    ++m_EnqCount;
    // The count is raised first, so enqRetries = 3 sends an ENQ on the first and second timeout
    // and fails the message on the third. An ENQ asks the partner to repeat its last response, so
    // a lost ACK does not cause the message to be sent twice.
    if (m_EnqCount < m_Config.enqRetries) {
        m_bSendEnq = true;
        SendNextFrame();
        SetCommProtocolTimer(EnqTimeoutMs);
        return;
    }
    // The state is settled before the handler is told, so a new message sent from that callback
    // keeps its own flags and timer.
    m_bAwaitingAck = false;
    m_bMessagePending = false;
    CancelCommProtocolTimer();
    GetMessageHandler()->TxMessageFailed(TxMessageFailedReplyTimeout);
}

void CommProtocolDF1FullDuplex::ProcessRxFrame(int result, unsigned int consumed)
{
    CCommMessageHandler* const handler = GetMessageHandler();
    switch (result) {
    case CMessageDecoderDF1::DF1CheckError:
        handler->ReportCommunicationError(CommunicationErrorChecksum);
        // Remembered so that a later ENQ gets the same answer again.
        m_LastResponse = NAK;
        m_bSendNak = true;
        SendNextFrame();
        DiscardRxBytes(consumed, true);
        break;
    case CMessageDecoderDF1::DF1Unexpected:
        handler->ReportCommunicationError(CommunicationErrorFraming);
        DiscardRxBytes(consumed, true);
        break;
    case CMessageDecoderDF1::DF1Nak:
        PrintLog("Rx NAK");
        DiscardRxBytes(consumed, false);
        if (!m_bAwaitingAck)
            break; // nothing of ours to send again
        ++m_NakCount;
        // With nakRetries = 3 the first two NAKs send the stored frame again and the third fails
        // the message. If a send is in progress, the repeat waits for its completion.
        if (m_NakCount < m_Config.nakRetries) {
            m_bMessagePending = true;
            SendNextFrame();
        } else {
            m_bAwaitingAck = false;
            m_bMessagePending = false;
            CancelCommProtocolTimer();
            handler->TxMessageFailed(TxMessageFailedRefused);
        }
        break;
    case CMessageDecoderDF1::DF1Ack:
        PrintVerboseLog("Rx ACK");
        DiscardRxBytes(consumed, false);
        if (!m_bAwaitingAck)
            break; // a late or repeated ACK completes nothing
        m_bAwaitingAck = false;
        m_bMessagePending = false;
        CancelCommProtocolTimer();
        handler->TxMessageComplete(GetProtocolId(), 1);
        break;
    case CMessageDecoderDF1::DF1Enq:
        PrintLog("Rx ENQ");
        DiscardRxBytes(consumed, false);
        if (m_LastResponse == ACK)
            m_bSendAck = true;
        else
            m_bSendNak = true;
        SendNextFrame();
        break;
    case CMessageDecoderDF1::DF1Eot:
        DiscardRxBytes(consumed, false);
        break;
    default:
        // The bytes can go first because ProcessRxMessage reads the decoder's output buffer, not
        // the receive buffer.
        DiscardRxBytes(consumed, false);
        ProcessRxMessage();
        break;
    }
}

void CommProtocolDF1FullDuplex::ProcessRxMessage()
{
    // The ACK confirms an intact frame, whatever its content, so it precedes the length and
    // duplicate checks. A message repeated because its ACK was lost must be acknowledged again, or
    // the partner would go on repeating it.
    m_LastResponse = ACK;
    m_bSendAck = true;
    SendNextFrame();
    unsigned char const* const message = m_pDecoder->GetOutputBuffer();
    unsigned int const length = m_pDecoder->GetOutputLength();
    // ReplyKey reads up to byte 5, so the minimum must be at least 6.
    if (length < MinMessageLength) {
        PrintLog("*** Rx message of %u bytes is too short, ignoring", length);
        GetMessageHandler()->ReportCommunicationError(CommunicationErrorInvalidMessage);
        return;
    }
    unsigned char key[4];
    ReplyKey(message, key);
    // Only the previous message's key is kept. Bytes 1 and 3 are not compared, so a message that
    // differs from the last one only there, or after byte 5, is also dropped as a duplicate.
    if (key[0] == m_ReplyKey[0] && key[1] == m_ReplyKey[1] && key[2] == m_ReplyKey[2] && key[3] == m_ReplyKey[3]) {
        PrintLog("Rx Reply.  Received duplicate reply, ignoring");
        return;
    }
    for (int i = 0; i < 4; ++i)
        m_ReplyKey[i] = key[i];
    MessageHintsReceive& hints = *GetReceiveMessageHints();
    hints.ResetHints();
    IORxFrameByteArray frame(message, length);
    ForwardRxMessageToMessageHandler(hints, frame);
}
