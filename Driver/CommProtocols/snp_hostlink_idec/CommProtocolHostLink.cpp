// Omron Host Link: frames out of a message and back, with their checks.
#include "CommProtocolHostLink.h"

#include "ASCIIDecoder.h"
#include "IORxFrameByteArray.h"
#include "OmronHostLinkFCS.h"

// Cuts an outgoing message into checked frames and joins incoming frames into one message. Sending
// is paced by the other end: after an intermediate frame the receive state waits for a CR, and
// that CR triggers SendNextFrame. Received bytes pass one by one through ProcessRxChar, and a
// completed frame is checked and appended to m_RxMessage, then either acknowledged with a CR or,
// if it was the last, forwarded to the handler. Both directions share m_RxState and m_TxFrame, so
// the link carries one message at a time.
CommProtocolHostLink::CommProtocolHostLink(CFullDuplexIO* io, CCommMessageHandler* handler, std::string const& name,
                                           int maxTextPerFrame, bool verbose)
    : CommProtocol(io, handler, 0, name, verbose), m_MaxTextPerFrame(maxTextPerFrame)
{
}

void CommProtocolHostLink::SendDataMessage(IOTxFrameBuffer const& frame, MessageHintsSend const&)
{
    // Also returns m_RxState to its start. A message still being sent is abandoned, since the
    // pointer and offset are replaced next.
    DiscardRxMessage();
    m_pTxMessage = &frame;
    m_TxOffset = 0;
    SendNextFrame();
}

void CommProtocolHostLink::SendNextFrame()
{
    if (m_pTxMessage == nullptr)
        return;
    unsigned int const total = m_pTxMessage->GetLength();
    unsigned int const left = total > m_TxOffset ? total - m_TxOffset : 0;
    unsigned int const limit = m_MaxTextPerFrame > 0 ? static_cast<unsigned int>(m_MaxTextPerFrame) : 0;
    // With a limit of 256, 600 characters go as 256, 256 and 88. A message of exactly 256 goes as
    // a single last frame.
    bool const last = left <= limit;
    unsigned int const count = last ? left : limit;
    OmronHostLinkFCS fcs;
    m_TxFrame.ResetTxFrame();
    for (unsigned int i = 0; i < count; ++i) {
        unsigned char const c = m_pTxMessage->GetByte(m_TxOffset + i);
        fcs.AddByte(c);
        m_TxFrame.PutUint8(c);
    }
    // The check covers this frame's characters alone; the sum starts anew for each frame.
    m_TxFrame.Put2HexDigits(fcs.GetFCS());
    if (last) {
        m_TxFrame.PutUint8('*');
        m_TxFrame.PutUint8(CR);
        // Sending state is finished before SendData is called, so an answer finds the receiver
        // waiting for a start character and nothing is left to send.
        m_pTxMessage = nullptr;
        m_TxOffset = 0;
        m_RxState = RxWaitStart;
        GetIO()->SendData(1, &m_TxFrame);
    } else {
        m_TxFrame.PutUint8(CR);
        m_TxOffset += count;
        m_RxState = RxWaitNextFrameRequest;
        GetIO()->SendData(2, &m_TxFrame);
    }
}

bool CommProtocolHostLink::IOReceiveData(unsigned int, void const*, unsigned int count, unsigned char const* bytes)
{
    // The result covers the bytes of this call: false means that some were reported as discarded.
    m_bRxDropped = false;
    for (unsigned int i = 0; i < count; ++i)
        ProcessRxChar(bytes[i]);
    return !m_bRxDropped;
}

void CommProtocolHostLink::ProcessRxChar(unsigned char byte)
{
    switch (m_RxState) {
    case RxWaitStart:
        if (byte == StartCharacter) {
            m_CurrentFrameLength = 0;
            // The start character is stored too, because the check sequence includes it.
            AddCharToCurrentFrame(byte);
            m_RxState = RxInFrame;
        } else {
            GetMessageHandler()->ReportDiscardedBytes(1);
            m_bRxDropped = true;
        }
        break;
    case RxInFrame:
        if (byte == '*') {
            m_RxState = RxAfterTerminator;
        } else if (byte == CR) {
            // A status-read response ("@xxMS...") carries a CR in its text
            // once the fixed part of eleven characters has been read.
            bool const statusRead = m_CurrentFrameLength >= 11 && m_CurrentFrame[0] == StartCharacter &&
                                    m_CurrentFrame[3] == 'M' && m_CurrentFrame[4] == 'S';
            // Such a response can therefore end just with "*" and CR. At ten characters or fewer,
            // a CR still closes an intermediate frame.
            if (statusRead)
                AddCharToCurrentFrame(byte);
            else
                AddCurrentFrameToRxMessage(false);
        } else {
            AddCharToCurrentFrame(byte);
        }
        break;
    case RxAfterTerminator:
        if (byte == CR) {
            // Set before the frame is processed, because the handler may send its next message
            // from within the call and that changes the state again.
            m_RxState = RxWaitStart;
            AddCurrentFrameToRxMessage(true);
        } else {
            PrintLog("**** Framing error (CR missing)");
            GetMessageHandler()->ReportCommunicationError(CommunicationErrorFraming);
            DiscardRxMessage();
        }
        break;
    case RxWaitNextFrameRequest:
        // Bytes other than CR are ignored here. SendNextFrame sets the state that follows.
        if (byte == CR)
            SendNextFrame();
        break;
    }
}

void CommProtocolHostLink::AddCharToCurrentFrame(unsigned char byte)
{
    if (m_CurrentFrameLength >= MaxFrameLength) {
        PrintLog("**** Maximum frame length %d exceeded", static_cast<int>(MaxFrameLength));
        GetMessageHandler()->ReportCommunicationError(CommunicationErrorFraming);
        // This also goes back to waiting for a start character, so the rest of an overlong frame
        // is reported byte by byte as discarded until the next "@".
        DiscardRxMessage();
        return;
    }
    m_CurrentFrame[m_CurrentFrameLength++] = byte;
}

void CommProtocolHostLink::AddCurrentFrameToRxMessage(bool last)
{
    // A frame needs at least one character of text before its two check digits.
    if (m_CurrentFrameLength <= 2) {
        PrintLog("**** Frame length %d too short to be valid", static_cast<int>(m_CurrentFrameLength));
        GetMessageHandler()->ReportCommunicationError(CommunicationErrorFraming);
        DiscardRxMessage();
        return;
    }
    // For "@0040" the text is "@00", and 0x40 ^ 0x30 ^ 0x30 = 0x40 matches the digits "40".
    unsigned int const textLength = m_CurrentFrameLength - 2;
    OmronHostLinkFCS fcs;
    for (unsigned int i = 0; i < textLength; ++i)
        fcs.AddByte(m_CurrentFrame[i]);
    unsigned char const received = CASCIIDecoder::DecodeTwoHexDigits(m_CurrentFrame + textLength);
    if (received != fcs.GetFCS()) {
        PrintLog("**** Rx frame CRC error ExpectedFCS 0x%02X, RxFCS 0x%02X", fcs.GetFCS(), received);
        GetMessageHandler()->ReportCommunicationError(CommunicationErrorChecksum);
        DiscardRxMessage();
        return;
    }
    // Fails when the joined text no longer fits the message buffer; the frames already accepted
    // are then lost as well.
    if (!m_RxMessage.AddOctets(m_CurrentFrame, textLength)) {
        PrintLog("**** Rx message overflow");
        GetMessageHandler()->ReportCommunicationError(CommunicationErrorFraming);
        DiscardRxMessage();
        return;
    }
    // The text now counts in m_RxMessage, so leaving the length would make a later discard count
    // it twice.
    m_CurrentFrameLength = 0;
    if (last) {
        // Keeps DiscardRxMessage from reporting a delivered message as discarded when the handler
        // calls SendDataMessage from the callback.
        m_RxMessage.MarkAsProcessed();
        MessageHintsReceive& hints = *GetReceiveMessageHints();
        hints.ResetHints();
        ForwardRxMessageToMessageHandler(hints, m_RxMessage);
        m_RxMessage.ResetBuffer();
    } else {
        m_TxFrame.ResetTxFrame();
        m_TxFrame.PutUint8(CR);
        // The next frame has no start character of its own, so its first byte must be taken as
        // text.
        m_RxState = RxInFrame;
        GetIO()->SendData(0, &m_TxFrame);
    }
}

void CommProtocolHostLink::DiscardRxMessage()
{
    // Counts the unfinished frame together with the texts of the frames already joined. An
    // outgoing message is not affected.
    unsigned int const count = m_CurrentFrameLength + m_RxMessage.GetUnprocessedOctetCount();
    if (count > 0) {
        GetMessageHandler()->ReportDiscardedBytes(static_cast<int>(count));
        m_bRxDropped = true;
    }
    m_CurrentFrameLength = 0;
    m_RxMessage.ResetBuffer();
    m_RxState = RxWaitStart;
}

// Unlike DiscardRxMessage, this reports nothing and also abandons the message being sent.
void CommProtocolHostLink::IOLinkFailed()
{
    m_RxState = RxWaitStart;
    m_CurrentFrameLength = 0;
    m_RxMessage.ResetBuffer();
    m_TxFrame.ResetTxFrame();
    m_pTxMessage = nullptr;
    m_TxOffset = 0;
}
