#pragma once

// DF1 full duplex on a point-to-point line: each message travels as DLE STX,
// the data with every DLE doubled, DLE ETX and a BCC or CRC-16; the receiver
// answers DLE ACK or DLE NAK, a silent receiver is asked again with DLE ENQ
// (after 2000 ms, then every 500 ms), and a repeated reply (same
// destination, command and transaction number as the last accepted one) is
// acknowledged but not delivered.
//
// One message is in flight at a time: the caller sends the next after
// TxMessageComplete(0, 1) or TxMessageFailed (64 refused by NAK on the last
// attempt, 2 no answer after the ENQ retries, 16 a message over 4096 bytes).
// Control frames go out with send flag 1, message frames with 3; an
// acknowledgement always goes before a message of our own.
#include "CommProtocolDF1.h"
#include "DF1FullDuplexConfig.h"
#include "IOTxFrameBuffer.h"

class CMessageDecoderDF1;

class COMMPROTOCOLS_API CommProtocolDF1FullDuplex : public CommProtocolDF1 {
public:
    static constexpr int AckTimeoutMs = 2000;
    static constexpr int EnqTimeoutMs = 500;
    // Bytes 0, 2, 4 and 5 of a received message are its reply key.
    static constexpr unsigned int MinMessageLength = 6;

    // The name gets " DF1 FD" appended; the protocol id is 0. The decoder is
    // owned (null: a full-duplex decoder of 1024 bytes with the config's
    // check).
    CommProtocolDF1FullDuplex(CFullDuplexIO* io, CCommMessageHandler* handler, std::string const& name,
                              CMessageDecoderDF1* decoder, DF1FullDuplexConfig config, bool verbose);

    // Frames the message (the frame's first 4096-byte block; longer frames
    // fail with 16) and sends it when the line is free.
    void SendDataMessage(IOTxFrameBuffer const& frame, MessageHintsSend const& hints) override;
    // Clears the send in progress only.
    void IOLinkFailed() override;
    // No acknowledgement: DLE ENQ while ENQ retries are left, else failure 2.
    void ProcessCommProtocolTimeout() override;

    bool IsMessagePending() const { return m_bMessagePending; }

private:
    void SendNextFrame() override;
    void ProcessRxFrame(int result, unsigned int consumed) override;
    void ProcessRxMessage();

    DF1FullDuplexConfig m_Config;
    bool m_bSendNak = false;
    bool m_bSendAck = false;
    bool m_bSendEnq = false;
    IOTxFrameBuffer m_MessageFrame;
    bool m_bMessagePending = false;
    // A message was handed over and neither acknowledged nor failed yet.
    bool m_bAwaitingAck = false;
    unsigned char m_NakCount = 0;
    unsigned char m_EnqCount = 0;
    unsigned char m_ReplyKey[4] = {0, 0, 0, 0};
    unsigned char m_LastResponse;
};
