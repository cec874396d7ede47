// The DF1 half-duplex slave: poll answers and the kept reply.
#include "CommProtocolDF1HalfDuplexSlave.h"

#include "IORxFrameByteArray.h"
#include "MessageDecoderDF1.h"
#include "detail/DF1FrameDetail.h"

using namespace DF1FrameDetail;

// Speaks only when the master or the handler gives it cause, and starts no timer of its own here.
// SendDataMessage just frames the reply into m_ReplyFrame, whose length doubles as the state:
// above zero means a reply is still unacknowledged. A poll then marks either the reply or DLE EOT
// as due, and SendNextFrame sends it once the line is free. The master's DLE ACK empties the
// frame, and a newer reply overwrites it.
CommProtocolDF1HalfDuplexSlave::CommProtocolDF1HalfDuplexSlave(CFullDuplexIO* io, CCommMessageHandler* handler,
                                                               int protocolId, CMessageDecoderDF1* decoder,
                                                               std::string const& name, bool useCRC, bool verbose)
    : CommProtocolDF1(io, handler, protocolId, name, verbose,
                      decoder != nullptr ? decoder : new CMessageDecoderDF1(useCRC, DF1HalfDuplexStationPoll, 1024)),
      m_bUseCRC(useCRC)
{
}

void CommProtocolDF1HalfDuplexSlave::SetStationOnline(unsigned char station)
{
    PrintLog("Set Station %d online", station);
    // The set has 256 bits, so each station number has a place.
    m_Stations.set(station);
}

void CommProtocolDF1HalfDuplexSlave::SendAck()
{
    // This is a flag and not a counter: two calls while a frame is being sent give one DLE ACK.
    m_bAckDue = true;
    SendNextFrame();
}

void CommProtocolDF1HalfDuplexSlave::SendDataMessage(IOTxFrameBuffer const& frame, MessageHintsSend const&)
{
    m_ReplyFrame.ResetTxFrame();
    m_ReplyFrame.PutUint8(DLE);
    // The opening DLE STX bypasses the writer, so it is neither doubled nor part of the check.
    // Even an empty message therefore leaves a non-empty frame and counts as a reply.
    m_ReplyFrame.PutUint8(STX);
    StuffingWriter writer(m_ReplyFrame);
    unsigned int const length = frame.GetLength();
    for (unsigned int i = 0; i < length; ++i)
        writer.Data(frame.GetByte(i));
    writer.Finish(m_bUseCRC);
}

void CommProtocolDF1HalfDuplexSlave::SendNextFrame()
{
    if (m_bSendInProgress)
        return;
    PrintVerboseLog("SendNextFrame...");
    if (m_bAckDue) {
        m_bAckDue = false;
        SendControl(ACK, 0);
    } else if (m_bEotDue) {
        m_bEotDue = false;
        SendControl(EOT, 0);
    } else if (m_bReplyDue) {
        m_bReplyDue = false;
        if (m_ReplyFrame.GetLength() == 0)
            return; // acknowledged meanwhile
        m_bSendInProgress = true;
        // The frame is kept after sending, so the next poll can repeat the same bytes.
        GetIO()->SendData(static_cast<unsigned char>(2), &m_ReplyFrame);
    }
}

// The reply and the served stations outlast a link failure.
void CommProtocolDF1HalfDuplexSlave::IOLinkFailed() {}

void CommProtocolDF1HalfDuplexSlave::ProcessRxFrame(int result, unsigned int consumed)
{
    CCommMessageHandler* const handler = GetMessageHandler();
    switch (result) {
    case CMessageDecoderDF1::DF1CheckError:
        DiscardRxBytes(consumed, true);
        handler->ReportCommunicationError(CommunicationErrorChecksum);
        break;
    case CMessageDecoderDF1::DF1Unexpected:
        DiscardRxBytes(consumed, true);
        handler->ReportCommunicationError(CommunicationErrorFraming);
        break;
    // A DLE NAK needs no action, as the kept reply goes out again on the next poll.
    case CMessageDecoderDF1::DF1Nak:
    case CMessageDecoderDF1::DF1Eot:
        DiscardRxBytes(consumed, false);
        break;
    case CMessageDecoderDF1::DF1Ack:
        m_ReplyFrame.ResetTxFrame();
        m_bReplyDue = false;
        DiscardRxBytes(consumed, false);
        break;
    case CMessageDecoderDF1::DF1Enq: {
        // Must be read before the bytes are discarded. The poll is DLE ENQ station, so the number
        // is at offset 2, also for station 10h, whose doubled byte starts there.
        unsigned char const station = GetRxBuffer()[2];
        DiscardRxBytes(consumed, false);
        // Silence matters here, since another slave on the line may be answering.
        if (!m_Stations.test(station)) {
            PrintLog("Rx ENQ for offline station %d", station);
            break;
        }
        if (m_ReplyFrame.GetLength() > 0)
            m_bReplyDue = true;
        else
            m_bEotDue = true;
        SendNextFrame();
        break;
    }
    default: {
        // The station set filters polls only; messages are passed on whatever their destination or
        // length.
        DiscardRxBytes(consumed, false);
        MessageHintsReceive& hints = *GetReceiveMessageHints();
        hints.ResetHints();
        IORxFrameByteArray frame(m_pDecoder->GetOutputBuffer(), m_pDecoder->GetOutputLength());
        ForwardRxMessageToMessageHandler(hints, frame);
        break;
    }
    }
}
