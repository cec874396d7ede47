#pragma once

// What the three DF1 links share: a DF1 decoder that cuts frames out of the
// received bytes (each frame starts with DLE), the receive loop that feeds it
// and hands every complete frame to the link, and the two-byte control frames
// (DLE ACK, DLE NAK, DLE ENQ, DLE EOT) sent through one buffer. One frame is
// handed to the port at a time: a link sends only while no send is in
// progress, and IOSendDataComplete sends what it has queued next.
#include "CommProtocol.h"
#include "IOTxFrameBuffer.h"

class CMessageDecoderDF1;

class COMMPROTOCOLS_API CommProtocolDF1 : public CommProtocol {
public:
    ~CommProtocolDF1() override;

    // Buffers the bytes and hands each complete frame to ProcessRxFrame.
    bool IOReceiveData(unsigned int addressLength, void const* address, unsigned int count,
                       unsigned char const* bytes) override;
    // Clears the send in progress and sends what is queued next.
    void IOSendDataComplete() override;

protected:
    // The decoder is owned.
    CommProtocolDF1(CFullDuplexIO* io, CCommMessageHandler* handler, int protocolId, std::string const& name,
                    bool verbose, CMessageDecoderDF1* decoder);

    // One decoded frame: result is the decoder's (anything but DF1Incomplete),
    // the frame is the first consumed bytes of the receive buffer, which the
    // link discards.
    virtual void ProcessRxFrame(int result, unsigned int consumed) = 0;
    // Sends whatever is due when no send is in progress.
    virtual void SendNextFrame() = 0;
    // Sends DLE c with the given send flag and marks a send in progress.
    void SendControl(unsigned char c, unsigned char sendFlag);

    CMessageDecoderDF1* m_pDecoder;
    bool m_bSendInProgress = false;

private:
    void ProcessRxBuffer();

    IOTxFrameBuffer m_ControlFrame;
};
