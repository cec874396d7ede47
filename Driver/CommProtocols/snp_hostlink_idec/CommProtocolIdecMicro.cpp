// IDEC MicroSmart serial replies: delimiting by CR and the XOR check.
#include "CommProtocolIdecMicro.h"

// Sends a request in one piece and collects the reply byte by byte until its CR. The start byte
// decides how a message is taken: ACK or NAK opens a reply under protocol 0, ENQ opens a message
// under the other protocols. A complete message must pass a length and an XOR check before it is
// forwarded to the handler. m_RxBuffer holds one message and is emptied after delivery, after an
// error and before each send.
CommProtocolIdecMicro::CommProtocolIdecMicro(CFullDuplexIO* io, CCommMessageHandler* handler,
                                             std::string const& name, IdecMicroProtocol protocol, bool verbose)
    : CommProtocol(io, handler, 0, name, verbose), m_Protocol(protocol)
{
}

void CommProtocolIdecMicro::SendDataMessage(IOTxFrameBuffer const& frame, MessageHintsSend const&)
{
    // Whatever is left of an earlier reply is reported and dropped, so it cannot be joined to the
    // answer to this request.
    GetMessageHandler()->ReportDiscardedBytes(static_cast<int>(m_RxBuffer.GetUnprocessedOctetCount()));
    m_RxBuffer.ResetBuffer();
    m_RxState = RxIdle;
    GetIO()->SendData(&frame);
}

bool CommProtocolIdecMicro::IOReceiveData(unsigned int, void const*, unsigned int count, unsigned char const* bytes)
{
    m_bRxDropped = false;
    for (unsigned int i = 0; i < count; ++i)
        ProcessRxChar(bytes[i]);
    return !m_bRxDropped;
}

void CommProtocolIdecMicro::ProcessRxChar(unsigned char byte)
{
    switch (m_RxState) {
    case RxIdle:
        // A line feed between messages is skipped without being counted as discarded.
        if (byte == LF)
            break;
        if (m_Protocol == 0 && (byte == ACK || byte == NAK)) {
            // The start byte is kept because the XOR check begins with it.
            m_RxBuffer.AddOctet(byte);
            m_RxState = byte == ACK ? RxReplyAfterACK : RxReplyAfterNAK;
        } else if (byte == ENQ) {
            if (m_Protocol == 0) {
                // A request on the line, such as the echo of our own.
                m_RxState = RxSkipToCR;
            } else {
                m_RxBuffer.AddOctet(byte);
                m_RxState = RxMessageAfterENQ;
            }
        } else {
            GetMessageHandler()->ReportDiscardedBytes(1);
            m_bRxDropped = true;
        }
        break;
    case RxSkipToCR:
        // The skipped request is not reported as discarded, and its CR makes the receiver ready
        // for the reply.
        if (byte == CR)
            m_RxState = RxIdle;
        break;
    case RxReplyAfterACK:
    case RxReplyAfterNAK:
    case RxMessageAfterENQ:
        if (!m_RxBuffer.AddOctet(byte)) {
            PrintLog("**** Buffer overrun");
            GetMessageHandler()->ReportCommunicationError(CommunicationErrorFraming);
            // The added 1 is the byte that did not fit.
            GetMessageHandler()->ReportDiscardedBytes(static_cast<int>(m_RxBuffer.GetUnprocessedOctetCount() + 1));
            m_bRxDropped = true;
            m_RxBuffer.ResetBuffer();
            m_RxState = RxIdle;
            break;
        }
        if (byte == CR) {
            // Set before processing, so that the handler can send its next request from within the
            // callback.
            m_RxState = RxIdle;
            ProcessCompleteRxMessage();
        }
        break;
    }
}

void CommProtocolIdecMicro::ProcessCompleteRxMessage()
{
    // If the handler sends from the callback, SendDataMessage then finds no unprocessed octets to
    // report.
    m_RxBuffer.MarkAsProcessed();
    unsigned int const length = m_RxBuffer.GetLength();
    // The shortest message has a start byte, two check digits and the CR.
    if (length < 4) {
        PrintLog("**** Frame length %d too short to be valid", static_cast<int>(length));
        GetMessageHandler()->ReportCommunicationError(CommunicationErrorFraming);
        GetMessageHandler()->ReportDiscardedBytes(static_cast<int>(length));
        m_bRxDropped = true;
        m_RxBuffer.ResetBuffer();
        return;
    }
    unsigned char expected = 0;
    // Leaves out the two check digits and the CR. For 06 30 31 "07" CR the length is 6, bytes 0 to
    // 2 give 0x06 ^ 0x30 ^ 0x31 = 0x07, and the digits are read at offset 3.
    for (unsigned int i = 0; i + 3 < length; ++i)
        expected ^= m_RxBuffer.GetUint8(i);
    unsigned char const received = m_RxBuffer.GetTwoHexDigits(length - 3);
    if (received != expected) {
        PrintLog("**** Rx frame CRC error ExpectedBCC 0x%02X, RxBCC 0x%02X", expected, received);
        GetMessageHandler()->ReportCommunicationError(CommunicationErrorChecksum);
        GetMessageHandler()->ReportDiscardedBytes(static_cast<int>(length));
        m_bRxDropped = true;
        m_RxBuffer.ResetBuffer();
        return;
    }
    MessageHintsReceive& hints = *GetReceiveMessageHints();
    hints.ResetHints();
    // The handler gets the message as received, including start byte, check digits and CR.
    ForwardRxMessageToMessageHandler(hints, m_RxBuffer);
    m_RxBuffer.ResetBuffer();
}

// A partly received message is dropped without a report to the handler.
void CommProtocolIdecMicro::IOLinkFailed()
{
    m_RxState = RxIdle;
    m_RxBuffer.ResetBuffer();
}
