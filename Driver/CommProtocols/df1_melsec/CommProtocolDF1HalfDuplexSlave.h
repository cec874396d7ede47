#pragma once

// The polled end of DF1 half duplex. It answers a master's polls (DLE ENQ
// station check) for the stations it serves: with the reply the handler
// last handed over, repeated on every poll until the master's DLE ACK, or
// with DLE EOT when there is none. Polls for other stations get no answer.
// The master's messages go to the handler, which acknowledges them itself
// with SendAck. Send flags: 0 for DLE ACK and DLE EOT, 2 for the reply.
#include "CommProtocolDF1.h"
#include "IOTxFrameBuffer.h"

#include <bitset>

class CMessageDecoderDF1;

class COMMPROTOCOLS_API CommProtocolDF1HalfDuplexSlave : public CommProtocolDF1 {
public:
    // The decoder is owned (null: a decoder of station-addressed polls with
    // 1024 bytes and the given check).
    CommProtocolDF1HalfDuplexSlave(CFullDuplexIO* io, CCommMessageHandler* handler, int protocolId,
                                   CMessageDecoderDF1* decoder, std::string const& name, bool useCRC, bool verbose);

    // Serves polls for the station from now on.
    void SetStationOnline(unsigned char station);
    // Sends DLE ACK next.
    void SendAck();

    // Keeps the reply for the next poll.
    void SendDataMessage(IOTxFrameBuffer const& frame, MessageHintsSend const& hints) override;
    void IOLinkFailed() override;

    bool HasReply() const { return m_ReplyFrame.GetLength() > 0; }

private:
    void SendNextFrame() override;
    void ProcessRxFrame(int result, unsigned int consumed) override;

    bool m_bUseCRC;
    std::bitset<256> m_Stations;
    bool m_bAckDue = false;
    bool m_bEotDue = false;
    bool m_bReplyDue = false;
    IOTxFrameBuffer m_ReplyFrame;
};
